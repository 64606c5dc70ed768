// URL scopes: a pattern of the permission files against a URL from a page or
// a redirect. The canonical form is what a request then uses, so it must read
// back to itself, and a scope must decide a URL the same way in either form.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/acl/url_scope.h"
#include "fuzz/support/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvanel::framework;
  namespace fuzz = orvanel::fuzz;
  FuzzedDataProvider input(data, size);
  const std::string pattern_text = input.ConsumeRandomLengthString(512);
  const std::string url_text = input.ConsumeRemainingBytesAsString();

  auto pattern = acl::UrlPattern::compile(pattern_text);
  auto url = acl::canonicalize_url(url_text);
  if (!url) return 0;
  fuzz::check(url->text.find_first_of(std::string_view("\0\r\n \t", 5)) == std::string::npos,
              "no control character or space in a canonical URL");
  auto again = acl::canonicalize_url(url->text);
  fuzz::check(again.ok(), "a canonical URL parses");
  fuzz::check(again->text == url->text, "canonicalising is idempotent");

  if (!pattern) return 0;
  const bool matched = pattern->matches(*url);
  fuzz::check(pattern->matches(*again) == matched, "the same decision for the same URL");

  acl::ScopeLists lists;
  lists.allow.push_back(Json{{"url", pattern_text}});
  const acl::UrlScope scope = acl::compile_url_scope(lists);
  fuzz::check(acl::url_allowed(scope, *url) == matched, "one allow entry decides alone");
  fuzz::check(acl::url_allowed(scope, url_text) == matched,
              "the text is decided on its canonical form");
  lists.deny.push_back(Json{{"url", pattern_text}});
  fuzz::check(!acl::url_allowed(acl::compile_url_scope(lists), *url),
              "a deny wins over the same allow");
  return 0;
}
