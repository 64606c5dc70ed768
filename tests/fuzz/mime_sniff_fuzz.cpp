// MIME sniffing of served files: the first line is the requested path, the
// rest the file's content.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "framework/scheme/mime_type.h"
#include "fuzz/support/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvanel;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Without a newline, find gives npos, so the whole input becomes the path and the content stays
  // empty, while "a.png\nXYZ" gives the path "a.png" and the content "XYZ".
  const std::size_t newline = input.find('\n');
  const std::string_view path = input.substr(0, newline);
  const std::string_view rest =
      newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
  const std::span<const std::uint8_t> content(reinterpret_cast<const std::uint8_t*>(rest.data()),
                                              rest.size());

  if (auto sniffed = framework::sniff_mime_type(content))
    fuzz::check(!sniffed->empty(), "a signature names a type");
  // Even when no signature matches, mime_type_for must still give a non-empty type on one line.
  const std::string_view served = framework::mime_type_for(content, path);
  fuzz::check(!served.empty(), "every file is served with a type");
  fuzz::check(served.find_first_of("\r\n") == std::string_view::npos,
              "the type is one header value");
  return 0;
}
