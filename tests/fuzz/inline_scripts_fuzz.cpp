// Pages of the front end: the inline scripts found for their digests, and the
// policy built for a page when it is served.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/scheme/page_policy.h"
#include "fuzz/support/fuzz_check.h"
#include "tools/asset_gen/inline_scripts.h"

// Takes the whole input as a page, checks that the inline scripts found in it lie inside it in
// order, and checks that building the policy fills every nonce placeholder.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvanel;
  const std::string_view html(reinterpret_cast<const char*>(data), size);

  // Starting at the page's first byte means each script must begin at or after the end of the one
  // before, so parts that overlap or go backwards fail.
  const char* previous_end = html.data();
  for (std::string_view script : asset_gen::inline_scripts(html)) {
    fuzz::check(
        script.data() >= previous_end && script.data() + script.size() <= html.data() + html.size(),
        "scripts are parts of the page, in order");
    previous_end = script.data() + script.size();
    const std::string source = asset_gen::inline_script_source(script);
    // 53 is 8 for "'sha256-", 44 for the base64 text of a 32-byte SHA-256 digest, and 1 for the
    // closing quote.
    fuzz::check(source.starts_with("'sha256-") && source.size() == 53, "a digest source");
  }

  // build_page_policy gets a copy of the page, and the placeholder check below reads that copy
  // after the call.
  std::string page(html);
  const std::vector<framework::CspDigest> digests = {
      {framework::CspDigestKind::script, "'sha256-x'"}};
  const std::string policy =
      framework::build_page_policy("default-src 'self'; script-src 'self'; style-src 'self'",
                                   digests, page, framework::CspModification::allowed);
  // A CR or LF inside the policy would break the single header value in two.
  fuzz::check(policy.find_first_of("\r\n") == std::string::npos, "the policy is one header value");
  fuzz::check(page.find(framework::kScriptNoncePlaceholder) == std::string::npos &&
                  page.find(framework::kStyleNoncePlaceholder) == std::string::npos,
              "every nonce placeholder is filled");
  return 0;
}
