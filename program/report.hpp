// The report file: "b)\t<count>", a line break, "c)\t<count>", and nothing
// after the second count.
#pragma once

#include "batch_tally.hpp"
#include "fixed_text.hpp"

#include <string_view>

namespace liczarka {

// Room for the longest report: two labels, two counts of up to 4 digits
// (or 11 for any 32-bit value), a CR LF.
using ReportText = FixedText<64>;

// The report's text, with `line_break` between its two lines.
ReportText format_report(const Tally& tally, std::string_view line_break) noexcept;

// Writes the tally's report as the file `name` (platform::write_report_file);
// returns a platform error code, or 0.
int write_report(const char* name, const Tally& tally) noexcept;

}  // namespace liczarka
