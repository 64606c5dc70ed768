// Content-Range values of download answers, as a server sends them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/support/fuzz_check.h"
#include "updater/http_client.h"
#include "updater/updater.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvanel;
  const std::string_view value(reinterpret_cast<const char*>(data), size);

  if (auto start = updater::parse_content_range_start(value)) {
    std::string lowered(value.substr(0, 6));
    for (char& c : lowered) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    fuzz::check(lowered == "bytes ", "a start only from a \"bytes\" range");
    fuzz::check(value.find(std::to_string(*start)) != std::string_view::npos,
                "the start is a number written in the value");
  }
  if (auto total = updater::parse_content_range_total(value))
    fuzz::check(value.find('/') != std::string_view::npos, "a total only after a slash");
  fuzz::check(!updater::parse_content_range_total(std::nullopt), "no header, no total");
  return 0;
}
