#include "report.hpp"

#include "platform.hpp"

#include <charconv>

namespace liczarka {

namespace {
void append_number(std::string& out, std::int32_t n) {
  char digits[16];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, end);
}
}  // namespace

std::string format_report(const Tally& tally, std::string_view line_break) {
  std::string out = "b)\t";
  append_number(out, tally.pdpnktb);
  out += line_break;
  out += "c)\t";
  append_number(out, tally.pdpnktc);
  return out;
}

int write_report(const char* name, const Tally& tally) {
  return platform::replace_file(name, format_report(tally, platform::line_break()));
}

}  // namespace liczarka
