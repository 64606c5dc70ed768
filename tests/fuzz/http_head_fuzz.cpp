// HTTP answer heads as libcurl hands them to the clients, one line at a time,
// and the framing fields read from them: folded lines, blank-looking lines
// (" \r\n"), repeated or odd lengths and ranges.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/http_head.h"
#include "fuzz/support/fuzz_check.h"

namespace {

using namespace orvanel::framework;
namespace fuzz = orvanel::fuzz;

bool is_space(char c) { return c == ' ' || c == '\t'; }

// Checks each field of a parsed head: a token name, a one-line value with no outer spaces or tabs,
// findability by name, and consistent length and range fields.
void check_head(const HttpHead& head) {
  for (const auto& [name, value] : head.fields) {
    fuzz::check(is_http_token(name), "a field name is a token");
    fuzz::check(value.find_first_of("\r\n") == std::string::npos, "a field value is one line");
    fuzz::check(value.empty() || (!is_space(value.front()) && !is_space(value.back())),
                "a field value has no surrounding whitespace");
    // Look-up goes by name, so each stored name must be found again.
    fuzz::check(head.find(name) != nullptr, "every field can be found");
  }
  // Content-Length is tried for both kinds of request, and any length that comes out must trace
  // back to that field.
  for (AnswerTo request : {AnswerTo::head_request, AnswerTo::other_request}) {
    if (declared_content_length(head, request))
      fuzz::check(head.find("content-length") != nullptr,
                  "a declared length comes from Content-Length");
  }
  if (const std::string* range = head.find("content-range")) {
    ContentRange parsed = parse_content_range(*range);
    fuzz::check(parsed.first.has_value() == parsed.last.has_value(), "a byte range has both ends");
    if (parsed.first) fuzz::check(*parsed.first <= *parsed.last, "a byte range runs forward");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  HttpHeadReader reader;
  std::size_t consumed = 0;
  HttpHeadReader::Step step = HttpHeadReader::Step::more;
  while (consumed < bytes.size()) {
    // Lines are cut after each newline, which stays on the line; a last piece without a newline is
    // fed as is.
    std::size_t end = bytes.find('\n', consumed);
    end = end == std::string_view::npos ? bytes.size() : end + 1;
    const std::string_view line = bytes.substr(consumed, end - consumed);
    consumed = end;
    step = reader.feed(line);
    if (step == HttpHeadReader::Step::invalid) {
      fuzz::check(!reader.error().empty(), "a refused answer says why");
      break;
    }
    // Completion must coincide with a line that is empty once its CR or LF is cut off. So " \r\n"
    // must not end the head, because it trims to " ".
    if (step == HttpHeadReader::Step::complete) {
      const std::string_view trimmed = line.substr(0, line.find_first_of("\r\n"));
      fuzz::check(trimmed.empty(), "a head ends only at an empty line");
      check_head(reader.head());
      break;
    }
  }

  // The same bytes also go through the whole-head parser, whose result must meet the same rules.
  if (auto whole = parse_http_head(bytes)) check_head(*whole);
  return 0;
}
