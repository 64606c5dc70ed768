// A line "<PREFIX> <name> <ok|FAIL> <detail>" that a test host prints for each
// check its page reports.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <map>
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

// Every report a host prints until it ends or `deadline` passes: name to
// outcome. `Program` reads lines as SpawnedProgram does.
template <typename Program>
std::map<std::string, std::string> collect_reports(Program& program, std::string_view prefix,
                                                   std::chrono::steady_clock::time_point deadline) {
  std::map<std::string, std::string> reports;
  while (auto line = program.read_line(deadline))
    if (auto report = parse_report_line(*line, prefix)) reports[report->name] = report->outcome;
  return reports;
}

// Each named check was reported, and passed.
inline void expect_all_ok(const std::map<std::string, std::string>& reports,
                          std::initializer_list<const char*> names) {
  for (const char* name : names) {
    SCOPED_TRACE(name);
    auto found = reports.find(name);
    ASSERT_NE(found, reports.end()) << "no report";
    EXPECT_TRUE(found->second.starts_with("ok")) << found->second;
  }
}

}  // namespace orvanel::testing
