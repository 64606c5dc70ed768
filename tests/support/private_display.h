// A display of the test's own: an Xvfb server, and a window manager when the
// test needs one. Window tests running side by side neither share focus nor
// meet another test's manager. DISPLAY points at it until destruction.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "support/spawned_program.h"

namespace orvanel::testing {

class PrivateDisplay {
 public:
  enum class Manager { none, openbox };

  explicit PrivateDisplay(Manager manager = Manager::none,
                          const std::string& screen = "1920x1080x24")
      : m_server({"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"}) {
    if (const char* display = std::getenv("DISPLAY")) m_saved = display;
    // Printed once the server accepts clients.
    auto number = m_server.read_line(std::chrono::steady_clock::now() + std::chrono::seconds(20));
    if (!number) return;
    ::setenv("DISPLAY", (":" + *number).c_str(), 1);
    m_started = true;
    if (manager == Manager::openbox)
      m_manager =
          std::make_unique<SpawnedProgram>(std::vector<std::string>{"openbox", "--sm-disable"});
  }
  ~PrivateDisplay() {
    if (m_saved)
      ::setenv("DISPLAY", m_saved->c_str(), 1);
    else
      ::unsetenv("DISPLAY");
  }
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  bool started() const { return m_started && (!m_manager || m_manager->started()); }
  pid_t server_pid() const { return m_server.pid(); }

 private:
  SpawnedProgram m_server;
  std::unique_ptr<SpawnedProgram> m_manager;
  std::optional<std::string> m_saved;
  bool m_started = false;
};

}  // namespace orvanel::testing
