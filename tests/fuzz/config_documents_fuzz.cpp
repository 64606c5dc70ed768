// The configuration documents (app.conf.json and deployment.json) and the
// development URL, as a packager might hand-edit them: a clear error or a
// usable configuration, never a crash or an exception.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "context/config/app_config.h"
#include "context/config/deployment.h"
#include "fuzz/support/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvanel;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto hosts = context::parse_deployment(text);
  if (hosts) {
    for (const auto& [name, host] : hosts->by_name())
      fuzz::check(!host.empty() && host.find_first_of(" /:\t\r\n") == std::string::npos,
                  "a deployment host is a bare host name");
  } else {
    fuzz::check(!hosts.error().empty(), "a refusal says why");
  }

  auto config = context::parse_config(text, context::deployment_hosts());
  if (!config) fuzz::check(!config.error().empty(), "a refusal says why");

  auto url = context::parse_dev_url(text);
  if (url)
    fuzz::check(url->find_first_of(std::string_view("\0\r\n ", 4)) == std::string::npos,
                "a normalised URL is one token");
  return 0;
}
