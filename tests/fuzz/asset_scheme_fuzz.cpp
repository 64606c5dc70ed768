// Requests on the application scheme against the embedded front end: the
// path taken from the URL, the look-up with its fallbacks and their log
// lines, the page policy and the MIME type of the answer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "context/assets/embedded_assets.h"
#include "context/config/app_config.h"
#include "framework/log.h"
#include "framework/scheme/app_scheme.h"
#include "framework/scheme/asset_scheme.h"
#include "fuzz/support/fuzz_check.h"

namespace {

using namespace orvanel;

std::unique_ptr<framework::AssetProvider> g_assets;
framework::ShellSecuritySettings g_security;

// A fallback's line names the request's path; it must stay one short line.
void check_log_line(const framework::LogRecord& record) {
  if (record.target != framework::kManagerLogTarget) return;
  fuzz::check(record.message.size() <= 4096, "a log line about a request stays short");
  for (char c : record.message) {
    const auto byte = static_cast<unsigned char>(c);
    fuzz::check(byte >= 0x20 && byte != 0x7F, "no control character from a request in the log");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_assets = context::make_asset_provider(context::embedded_asset_table());
  g_assets->setup();
  g_security = context::build_config().app.security;
  framework::add_log_listener(check_log_line);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Most inputs are paths; a few are whole URLs as the webview hands them over.
  const std::string url = input.starts_with("app:")
                              ? std::string(input)
                              : std::string(framework::kAppOrigin) + std::string(input);

  const framework::SchemeResponse response =
      framework::serve_asset_request(url, *g_assets, g_security);
  fuzz::check(response.status == 200, "the start page answers every path");
  fuzz::check(!response.body.empty(), "an answer carries a page");
  auto type = response.header("Content-Type");
  fuzz::check(type && !type->empty(), "an answer has a type");
  fuzz::check(response.header("Access-Control-Allow-Origin") == framework::kAppOrigin,
              "the scheme's origin");
  for (const auto& [name, value] : response.headers)
    fuzz::check(value.find_first_of("\r\n") == std::string::npos, "header values are one line");
  return 0;
}
