// Label globs and the wildcard matcher of the URL and path scopes, checked
// against a plain matcher over code points, which is what "?" means. Slow
// matching shows as a libFuzzer time-out.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/acl/glob_match.h"
#include "framework/acl/glob_pattern.h"
#include "framework/text.h"
#include "fuzz/support/fuzz_check.h"

namespace {

using orvanel::framework::decode_utf8_at;

// The code points of valid UTF-8 text; nothing for invalid text.
std::optional<std::u32string> code_points(std::string_view text) {
  std::u32string points;
  for (std::size_t at = 0; at < text.size();) {
    auto step = decode_utf8_at(text, at);
    if (!step.valid) return std::nullopt;
    points.push_back(step.code_point);
    at += step.length;
  }
  return points;
}

// Row by row over the text: row[p] says whether the first p pattern
// characters match the text read so far. O(pattern x text).
bool reference_match(const std::u32string& pattern, const std::u32string& text,
                     bool question_wild) {
  std::vector<char> row(pattern.size() + 1, 0), next(pattern.size() + 1, 0);
  row[0] = 1;
  for (std::size_t p = 0; p < pattern.size(); ++p) row[p + 1] = row[p] && pattern[p] == U'*';
  for (char32_t c : text) {
    next[0] = 0;
    for (std::size_t p = 0; p < pattern.size(); ++p) {
      const char32_t want = pattern[p];
      if (want == U'*')
        next[p + 1] = next[p] || row[p + 1];
      else
        next[p + 1] = row[p] && ((want == U'?' && question_wild) || want == c);
    }
    row.swap(next);
  }
  return row[pattern.size()] != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvanel::framework::acl;
  namespace fuzz = orvanel::fuzz;
  FuzzedDataProvider input(data, size);
  const std::string pattern = input.ConsumeRandomLengthString(512);
  const std::string text = input.ConsumeRemainingBytesAsString();

  const bool wild = detail::glob_match(pattern, text, detail::QuestionMark::wildcard);
  const bool literal = detail::glob_match(pattern, text, detail::QuestionMark::literal);
  if (auto compiled = GlobPattern::compile(pattern)) {
    fuzz::check(compiled->matches(text) == wild, "a label glob is the wildcard matcher");
  } else {
    fuzz::check(pattern.find('\0') != std::string::npos,
                "only a NUL keeps a label glob from compiling");
  }

  auto pattern_points = code_points(pattern);
  auto text_points = code_points(text);
  if (pattern_points && text_points) {
    fuzz::check(wild == reference_match(*pattern_points, *text_points, true),
                "\"?\" is one character");
    fuzz::check(literal == reference_match(*pattern_points, *text_points, false),
                "a literal \"?\"");
  }
  return 0;
}
