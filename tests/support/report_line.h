// A line "<PREFIX> <name> <ok|FAIL> <detail>" that a test host prints for each
// check its page reports.
#pragma once

#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace orvanel::testing {

struct ReportLine {
  std::string name;
  std::string outcome;  // "ok" or "FAIL", followed by the detail as printed
};

// Nothing when the line does not start with `prefix` and a space.
inline std::optional<ReportLine> parse_report_line(std::string_view line, std::string_view prefix) {
  if (line.size() <= prefix.size() || !line.starts_with(prefix) || line[prefix.size()] != ' ')
    return std::nullopt;
  std::istringstream fields(std::string(line.substr(prefix.size() + 1)));
  ReportLine report;
  std::string outcome, detail;
  fields >> report.name >> outcome;
  std::getline(fields, detail);
  report.outcome = outcome + detail;
  return report;
}

}  // namespace orvanel::testing
