/*
 * Builds the whole report in a fixed buffer, then passes it to the platform layer in one call.
 */
#include "report.hpp"

#include "platform.hpp"

#include <charconv>

namespace liczarka {

namespace {
void append_number(ReportText& out, std::int32_t n) noexcept {
  // The longest value, -2147483648, takes 11 characters, so to_chars cannot run out of room.
  char digits[16];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  out.append({digits, static_cast<std::size_t>(end - digits)});
}
}  // namespace

ReportText format_report(const Tally& tally, std::string_view line_break) noexcept {
  ReportText out;
  out.append("b)\t");
  append_number(out, tally.pdpnktb);
  out.append(line_break);
  out.append("c)\t");
  append_number(out, tally.pdpnktc);
  return out;
}

int write_report(const char* name, const Tally& tally) noexcept {
  // The temporary text outlives the call, so the view into it stays valid throughout.
  return platform::write_report_file(name, format_report(tally, platform::line_break()).view());
}

}  // namespace liczarka
