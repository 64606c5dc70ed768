/*
 * Tests the HTTP response head reader and its helpers on fixed byte strings. parse_http_head takes
 * a whole head and yields its fields, or nothing when the head is refused or never ends.
 * HttpHeadReader is fed one line at a time and answers more, complete or invalid, keeping the last
 * complete head for head(). declared_content_length and parse_content_range then read framing
 * values from a parsed head. Every table test runs each case under SCOPED_TRACE, so a failure
 * names its case.
 */
#include "framework/http_head.h"

#include <gtest/gtest.h>

namespace orvanel::framework {
namespace {

using namespace std::string_view_literals;

TEST(HttpHeadReader, ReadsAHeadAsHttpDoes) {
  struct Case {
    const char* name;
    std::string_view bytes;
    std::optional<HttpFields> fields;  // none: the head is refused or never ends
  };
  // Folding means a line that begins with a space or tab is joined to the field before it with one
  // space. The last case uses the sv literal so that the embedded NUL stays in the view; a view
  // built from a plain char pointer would end at the NUL.
  const Case cases[] = {
      {"plain", "HTTP/1.1 200 OK\r\nA: 1\r\nB:2  \r\n\r\n", HttpFields{{"A", "1"}, {"B", "2"}}},
      {"lone LF line endings", "HTTP/1.1 200 OK\nA: 1\n\n", HttpFields{{"A", "1"}}},
      {"a line of whitespace folds into the field before it",
       "HTTP/1.1 200 OK\r\nA: 1\r\n \r\nB: 2\r\n\r\n", HttpFields{{"A", "1"}, {"B", "2"}}},
      {"a folded line is joined with one space",
       "HTTP/1.1 200 OK\r\nA: 1\r\n \t two\r\n\tthree \r\nB: 2\r\n\r\n",
       HttpFields{{"A", "1 two three"}, {"B", "2"}}},
      {"a fold onto an empty value", "HTTP/1.1 200 OK\r\nA:\r\n x\r\n\r\n", HttpFields{{"A", "x"}}},
      {"a folded first line is refused", "HTTP/1.1 200 OK\r\n folded\r\nA: 1\r\n\r\n",
       std::nullopt},
      {"a whitespace first line is refused", "HTTP/1.1 200 OK\r\n \r\nA: 1\r\n\r\n", std::nullopt},
      {"lines without a field name are skipped",
       "HTTP/1.1 200 OK\r\nno colon\r\n: empty\r\nbad name: x\r\nA: 1\r\n\r\n",
       HttpFields{{"A", "1"}}},
      {"no empty line: no head", "HTTP/1.1 200 OK\r\nA: 1\r\n", std::nullopt},
      {"no status line", "A: 1\r\n\r\n", std::nullopt},
      {"a status code of two digits", "HTTP/1.1 20 OK\r\n\r\n", std::nullopt},
      {"a status code of four digits", "HTTP/1.1 2000 OK\r\n\r\n", std::nullopt},
      {"a bare CR, LF or NUL inside a value becomes a space",
       "HTTP/1.1 200 OK\r\nA: 1\r2\r\nB: x\0y\r\n c\rd\r\n\r\n"sv,
       HttpFields{{"A", "1 2"}, {"B", "x y c d"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto head = parse_http_head(c.bytes);
    // Presence is checked first and asserted, because a refused head has no fields to compare.
    ASSERT_EQ(head.has_value(), c.fields.has_value());
    if (head) {
      EXPECT_EQ(head->fields, *c.fields);
    }
  }
}

TEST(HttpHeadReader, StatusLineAndHeadsInSequence) {
  HttpHeadReader reader;
  using Step = HttpHeadReader::Step;
  // The interim 100 head completes on its blank line, and the reader then takes the next status
  // line as a fresh head.
  EXPECT_EQ(reader.feed("HTTP/1.1 100 Continue\r\n"), Step::more);
  EXPECT_EQ(reader.feed("\r\n"), Step::complete);
  EXPECT_EQ(reader.head().status, 100);
  // The next status line begins the next head, which forgets the last.
  EXPECT_EQ(reader.feed("HTTP/2 206\r\n"), Step::more);
  EXPECT_EQ(reader.feed("Content-Range: bytes 0-1/2\r\n"), Step::more);
  EXPECT_EQ(reader.feed("\r\n"), Step::complete);
  EXPECT_EQ(reader.head().status, 206);
  // "HTTP/2 206" carries no reason phrase, so the reason is empty rather than absent.
  EXPECT_EQ(reader.head().reason, "");
  // The lower-case and upper-case lookups of the same field show that find ignores the case of
  // field names.
  ASSERT_NE(reader.head().find("content-range"), nullptr);
  EXPECT_EQ(*reader.head().find("CONTENT-RANGE"), "bytes 0-1/2");
  EXPECT_EQ(reader.head().find("content-length"), nullptr);
  // Trailers after a body leave the head as it was.
  EXPECT_EQ(reader.feed("X-Checksum: abc\r\n"), Step::more);
  // After a complete head, lines that are not a status line are taken as trailers. Their blank
  // line answers more, not complete, and the head keeps status 206 without gaining X-Checksum.
  EXPECT_EQ(reader.feed("\r\n"), Step::more);
  EXPECT_EQ(reader.head().status, 206);
  EXPECT_EQ(reader.head().find("x-checksum"), nullptr);

  HttpHeadReader refused;
  EXPECT_EQ(refused.feed("HTTP/1.1 404 Not  Found \r\n"), Step::more);
  // The double space inside the reason is kept, while the space after it is trimmed.
  EXPECT_EQ(refused.head().reason, "Not  Found");
  // A continuation line right after the status line has no field to join, so the reader refuses it
  // and records an error text.
  EXPECT_EQ(refused.feed("\tfolded\r\n"), Step::invalid);
  EXPECT_FALSE(refused.error().empty());
  // Refused stays refused.
  EXPECT_EQ(refused.feed("\r\n"), Step::invalid);
}

TEST(DeclaredContentLength, FollowsTheMessageFramingRules) {
  struct Case {
    const char* name;
    HttpFields fields;
    AnswerTo request;
    std::optional<std::uint64_t> length;
  };
  // Equal duplicate Content-Length values count once, and differing ones give nothing. "+42" and
  // lists are refused. 18446744073709551616 is 2^64, one past the largest uint64, so it overflows
  // and is refused. Transfer-Encoding cancels the length, except in an answer to a HEAD request.
  const Case cases[] = {
      {"declared", {{"Content-Length", "42"}}, AnswerTo::other_request, 42},
      {"equal copies",
       {{"Content-Length", "42"}, {"content-length", "42"}},
       AnswerTo::other_request,
       42},
      {"copies that disagree",
       {{"Content-Length", "42"}, {"Content-Length", "43"}},
       AnswerTo::other_request,
       std::nullopt},
      {"not a plain number", {{"Content-Length", "+42"}}, AnswerTo::other_request, std::nullopt},
      {"a list", {{"Content-Length", "42, 42"}}, AnswerTo::other_request, std::nullopt},
      {"past 64 bits",
       {{"Content-Length", "18446744073709551616"}},
       AnswerTo::other_request,
       std::nullopt},
      {"a transfer coding overrides it",
       {{"Transfer-Encoding", "chunked"}, {"Content-Length", "42"}},
       AnswerTo::other_request,
       std::nullopt},
      {"but not for a HEAD answer",
       {{"Transfer-Encoding", "chunked"}, {"Content-Length", "42"}},
       AnswerTo::head_request,
       42},
      {"none", {}, AnswerTo::other_request, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpHead head;
    // Every case uses status 200, so only the fields and the kind of request vary.
    head.status = 200;
    head.fields = c.fields;
    EXPECT_EQ(declared_content_length(head, c.request), c.length);
  }
}

TEST(ContentRange, ReadsTheRangeAndTheCompleteLength) {
  struct Case {
    std::string_view value;
    std::optional<std::uint64_t> first;
    std::optional<std::uint64_t> last;
    std::optional<std::uint64_t> complete;
  };
  // The unit name matches in any case, and extra spaces after it are allowed. A reversed or
  // half-open range still yields the complete length, as do a wrong unit and a missing space. A
  // missing "/length", an overflowing number, a trailing control byte or an empty value yields
  // nothing at all.
  const Case cases[] = {
      {"bytes 100-199/200", 100, 199, 200},
      {"bytes 0-9/*", 0, 9, std::nullopt},
      {"Bytes 5-9/10", 5, 9, 10},
      {"bytes  5-9/10", 5, 9, 10},
      {"bytes */200", std::nullopt, std::nullopt, 200},
      {"bytes 9-5/10", std::nullopt, std::nullopt, 10},
      {"bytes -5/10", std::nullopt, std::nullopt, 10},
      {"bytes 5-/10", std::nullopt, std::nullopt, 10},
      {"bytes 5-9", std::nullopt, std::nullopt, std::nullopt},
      {"items 5-9/10", std::nullopt, std::nullopt, 10},
      {"bytes5-9/10", std::nullopt, std::nullopt, 10},
      {"bytes 18446744073709551616-18446744073709551617/*", std::nullopt, std::nullopt,
       std::nullopt},
      {"bytes 1-2/3\x7f", std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The three parts come back separately, so a range that cannot be read can still carry the
    // complete length.
    ContentRange range = parse_content_range(c.value);
    EXPECT_EQ(range.first, c.first);
    EXPECT_EQ(range.last, c.last);
    EXPECT_EQ(range.complete_length, c.complete);
  }
}

}  // namespace
}  // namespace orvanel::framework
