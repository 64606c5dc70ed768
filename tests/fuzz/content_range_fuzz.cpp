// Content-Range values of download answers, as a server sends them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/http_head.h"
#include "framework/text.h"
#include "fuzz/support/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvanel;
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  const framework::ContentRange range = framework::parse_content_range(value);

  fuzz::check(range.first.has_value() == range.last.has_value(), "a byte range has both ends");
  if (range.first) {
    // The unit is compared without ASCII case, so "BYTES 0-1/2" also counts as bytes.
    fuzz::check(framework::equals_ignoring_ascii_case(value.substr(0, 6), "bytes "),
                "a byte range only in bytes");
    fuzz::check(*range.first <= *range.last, "a byte range runs forward");
    // The first byte must appear in decimal within the value, so a number that wrapped around
    // while parsing would not be found there.
    fuzz::check(value.find(std::to_string(*range.first)) != std::string_view::npos,
                "the first byte is a number written in the value");
  }
  // A complete length, such as 100 in "bytes 0-9/100", is accepted only after a slash.
  if (range.complete_length)
    fuzz::check(value.find('/') != std::string_view::npos, "a length only after a slash");
  return 0;
}
