// The report file: "b)\t<count>", a line break, "c)\t<count>", and nothing
// after the second count.
#pragma once

#include "batch_tally.hpp"

#include <string>
#include <string_view>

namespace liczarka {

// The report's text, with `line_break` between its two lines.
std::string format_report(const Tally& tally, std::string_view line_break);

// Replaces the report file `name` with the tally's report in one step;
// returns a platform error code, or 0.
int write_report(const char* name, const Tally& tally);

}  // namespace liczarka
