// A fixture that starts the desktop test host in isolated user folders, with
// stand-ins for the system's opener and speech program on PATH, and reads
// its reports.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/private_display.h"
#include "support/spawned_program.h"
#include "support/temp_files.h"

namespace orvanel::testing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One process as /proc shows it.
struct ProcessInfo {
  pid_t pid = 0;
  char state = 0;
  std::string name;
};

// The processes whose parent is `parent`.
inline std::vector<ProcessInfo> children_of(pid_t parent) {
  std::vector<ProcessInfo> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string pid_text = entry.path().filename().string();
    if (pid_text.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat;
    try {
      stat = read_file(entry.path() / "stat");
    } catch (const std::ios_base::failure&) {
      continue;  // it ended between the listing and the read
    }
    auto open = stat.find('(');
    auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    ProcessInfo info;
    long ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &info.state, &ppid) != 2 || ppid != parent)
      continue;
    info.pid = std::stoi(pid_text);
    info.name = stat.substr(open + 1, close - open - 1);
    children.push_back(info);
  }
  return children;
}

inline bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

class DesktopClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // A display of its own: window tests running beside this one neither take
    // its focus nor meet the window manager that one of these tests starts.
    m_display = std::make_unique<PrivateDisplay>();
    ASSERT_TRUE(m_display->started()) << "Xvfb did not start";
    fs::create_directories(state());
    fs::create_directories(bin());
    write_program("xdg-open", "printf '%s\\n' \"$*\" >> \"$E2E_STATE_DIR/opened\"\n");
    write_program(
        "say",
        "mkdir -p \"$E2E_STATE_DIR/speech\"\n: > \"$E2E_STATE_DIR/speech/$$\"\nexec sleep 600\n");
    if (const char* path = std::getenv("PATH")) m_saved_path = path;
    ::setenv("PATH", (bin().string() + ":" + m_saved_path).c_str(), 1);
    ::setenv("E2E_STATE_DIR", state().c_str(), 1);
    // No session bus is started for the client (GLib would launch one for a
    // fresh display): what it leaves behind is then its own.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (m_root / "no-bus").string()).c_str(), 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
  }

  void TearDown() override {
    m_display.reset();
    ::setenv("PATH", m_saved_path.c_str(), 1);
    ::unsetenv("E2E_STATE_DIR");
  }

  pid_t display_pid() const { return m_display->server_pid(); }
  fs::path state() const { return m_root / "state"; }
  fs::path bin() const { return m_root / "bin"; }
  fs::path data_home() const { return m_root / "data"; }
  fs::path cache_home() const { return m_root / "cache"; }

  std::unique_ptr<SpawnedProgram> start(std::vector<std::string> args,
                                        std::string executable = DESKTOP_HOST_PATH) {
    args.insert(args.begin(), executable);
    auto client = std::make_unique<SpawnedProgram>(args);
    EXPECT_TRUE(client->started());
    return client;
  }

  // Reads reports until the one named `name` (true) or the deadline.
  bool await_report(SpawnedProgram& client, const std::string& name, int seconds = 60) {
    auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (auto line = client.read_line(deadline)) {
      if (!line->starts_with("E2E ")) continue;
      std::istringstream fields(line->substr(4));
      std::string report, outcome, detail;
      fields >> report >> outcome;
      std::getline(fields, detail);
      if (!detail.empty() && detail.front() == ' ') detail.erase(0, 1);
      m_reports[report] = {outcome == "ok", detail};
      if (report == name) return true;
    }
    return false;
  }

  struct Report {
    bool ok = false;
    std::string detail;
  };
  // Each expected report is there and passed.
  void expect_passed(const std::vector<std::string>& names) {
    for (const auto& name : names) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(m_reports.contains(name)) << "no report";
      EXPECT_TRUE(m_reports[name].ok) << m_reports[name].detail;
    }
  }
  const Report& report(const std::string& name) { return m_reports[name]; }

  std::string log_text() const {
    return read_file(data_home() / "com.orvanel.nuvell/logs/Orvanel.log");
  }

  void set_flag(const std::string& name) const { std::ofstream(state() / name) << "go"; }

  // Waits for the client's end; true when it exited with status 0.
  static bool exits_cleanly(SpawnedProgram& client) {
    auto status = client.wait_exit(30);
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
  }

 private:
  void write_program(const std::string& name, const std::string& body) const {
    fs::path path = bin() / name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
  }

  std::unique_ptr<PrivateDisplay> m_display;
  TempDir m_home = isolate_user_folders("orvanel-desktop");
  fs::path m_root = m_home.path();
  std::string m_saved_path;
  std::map<std::string, Report> m_reports;
};

}  // namespace orvanel::testing
