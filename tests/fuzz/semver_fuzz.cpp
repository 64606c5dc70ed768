// SemVer text: no crash, and whatever parses is written back to exactly the
// input, since the grammar admits one text per version.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "context/config/semver.h"
#include "fuzz/support/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvanel;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto version = context::parse_semver(text);
  if (!version) {
    fuzz::check(!version.error().empty(), "a refusal says why");
    return 0;
  }
  std::string written = std::to_string(version->major) + "." + std::to_string(version->minor) +
                        "." + std::to_string(version->patch);
  if (!version->pre_release.empty()) written += "-" + version->pre_release;
  if (!version->build_metadata.empty()) written += "+" + version->build_metadata;
  fuzz::check(written == text, "the parsed version is the input's own text");
  return 0;
}
