/*
 * Checks two text helpers against tables of cases: status_text, which pairs a numeric code with a
 * registered phrase or a fixed fallback, and parse_content_range_total, which reads the complete
 * length from a Content-Range value. Each row runs in one loop and puts its input into the failure
 * message.
 */
#include "updater/http_text.h"

#include <gtest/gtest.h>

#include "updater/updater.h"

namespace orvanel::updater {
namespace {

TEST(StatusText, UsesTheRegisteredPhraseNotTheServers) {
  // 299 and 599 show that any code with no phrase gets the same fallback, whatever its class.
  const std::pair<long, const char*> cases[] = {
      {200, "200 OK"},
      {206, "206 Partial Content"},
      {404, "404 Not Found"},
      {413, "413 Content Too Large"},
      {416, "416 Range Not Satisfiable"},
      {422, "422 Unprocessable Content"},
      {500, "500 Internal Server Error"},
      {306, "306 <unknown status code>"},  // registered as unused
      {418, "418 <unknown status code>"},  // registered as unused
      {299, "299 <unknown status code>"},
      {599, "599 <unknown status code>"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(status_text(code), text) << code;
}

TEST(ContentRangeTotal, ReadsTheCompleteLength) {
  struct Case {
    std::optional<std::string_view> value;
    std::optional<std::uint64_t> total;
  };
  // The rows show how the length after the slash is read. A leading plus is accepted, but a minus
  // or a space rejects the value. 2^64-1 fits and 2^64 does not. Text after a second slash is
  // ignored. Any byte outside tab and visible ASCII rejects the whole value.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"bytes 100-199/200", 200},
      {"bytes 0-0/1", 1},
      {"bytes 100-199/*", std::nullopt},
      {"bytes */200", 200},  // the range part is not looked at
      {"bytes 100-199/+200", 200},
      {"bytes 100-199/18446744073709551615", 18446744073709551615ull},
      {"bytes 100-199/18446744073709551616", std::nullopt},
      {"bytes 100-199/", std::nullopt},
      {"bytes 100-199/+", std::nullopt},
      {"bytes 100-199/-5", std::nullopt},
      {"bytes 100-199/ 200", std::nullopt},
      {"bytes 100-199/200 ", std::nullopt},
      {"bytes 100-199/200/300", 200},
      {"bytes 100-199", std::nullopt},
      {"\tbytes 1-2/3", 3},               // tab is allowed
      {"bytes 1-2/3\x7f", std::nullopt},  // DEL is not visible ASCII
      {"bytes 1-2/3\xc3\xa9", std::nullopt},
      {"anything/42", 42},
  };
  // "(none)" labels the absent-header row in failure output.
  for (const auto& c : cases)
    EXPECT_EQ(parse_content_range_total(c.value), c.total) << (c.value ? *c.value : "(none)");
}

}  // namespace
}  // namespace orvanel::updater
