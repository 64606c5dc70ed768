// A folder served over plain HTTP on a free loopback port (Python's
// http.server), for tests whose pages visit an outside site.
#pragma once

#include <chrono>
#include <optional>
#include <regex>
#include <string>

#include "support/spawned_program.h"

namespace orvanel::testing {

class StaticFileServer {
 public:
  explicit StaticFileServer(const std::string& folder)
      : m_server({"python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
                  folder}) {
    // "Serving HTTP on 127.0.0.1 port 43210 ...", once it listens.
    auto banner = m_server.read_line(std::chrono::steady_clock::now() + std::chrono::seconds(20));
    std::smatch port;
    if (banner && std::regex_search(*banner, port, std::regex("port (\\d+)")))
      m_base_url = "http://127.0.0.1:" + port[1].str() + "/";
  }

  // "http://127.0.0.1:<port>/", or nothing when the server did not start.
  const std::optional<std::string>& base_url() const { return m_base_url; }

 private:
  SpawnedProgram m_server;
  std::optional<std::string> m_base_url;
};

}  // namespace orvanel::testing
