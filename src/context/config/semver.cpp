/*
 * Parses a semantic version text in one left-to-right pass: three numeric fields are read by
 * read_number, then an optional pre-release after '-' and an optional build part after '+' are
 * each checked by check_identifiers. Every error quotes the whole input and names the part that
 * failed; the first failure ends the parse.
 */
#include "context/config/semver.h"

#include <charconv>
#include <string>

namespace orvanel::context {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// One numeric field of the core version; advances `pos` past it.
framework::Result<std::uint64_t> read_number(std::string_view text, std::size_t& pos,
                                             std::string_view field) {
  // Stops at the first non-digit and leaves `pos` there, so the caller checks the separator; "1."
  // arrives here with no digits and reports the minor number as missing.
  std::size_t start = pos;
  while (pos < text.size() && is_digit(text[pos])) ++pos;
  std::string_view digits = text.substr(start, pos - start);
  if (digits.empty())
    return framework::make_error("invalid version \"" + std::string(text) + "\": the " +
                                 std::string(field) + " number is missing");
  // A lone "0" is allowed, but "07" is refused.
  if (digits.size() > 1 && digits.front() == '0')
    return framework::make_error("invalid version \"" + std::string(text) + "\": the " +
                                 std::string(field) + " number has a leading zero");
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars reports a value above 18446744073709551615 as out of range, which becomes the
  // too-large error.
  if (ec != std::errc() || end != digits.data() + digits.size())
    return framework::make_error("invalid version \"" + std::string(text) + "\": the " +
                                 std::string(field) + " number is too large");
  return value;
}

// Dot-separated identifiers; numeric ones of a pre-release take no leading zero.
framework::Result<void> check_identifiers(std::string_view whole, std::string_view part,
                                          bool pre_release) {
  const std::string kind = pre_release ? "pre-release" : "build metadata";
  std::size_t start = 0;
  while (true) {
    std::size_t dot = part.find('.', start);
    // With no further dot the rest of `part` is taken, so "rc.1" yields "rc" and then "1"; an
    // empty `part` or "a..b" produces an empty identifier and fails.
    std::string_view id =
        part.substr(start, dot == std::string_view::npos ? part.npos : dot - start);
    if (id.empty())
      return framework::make_error("invalid version \"" + std::string(whole) + "\": empty " + kind +
                                   " identifier");
    bool numeric = true;
    for (char c : id) {
      if (!is_identifier_char(c))
        return framework::make_error("invalid version \"" + std::string(whole) +
                                     "\": unexpected character '" + std::string(1, c) +
                                     "' in the " + kind);
      numeric = numeric && is_digit(c);
    }
    // Only pre-release identifiers made solely of digits follow the leading-zero rule: "01" fails
    // here but passes as build metadata, and "0a" passes in both.
    if (pre_release && numeric && id.size() > 1 && id.front() == '0')
      return framework::make_error("invalid version \"" + std::string(whole) +
                                   "\": numeric pre-release identifier with a leading zero");
    if (dot == std::string_view::npos) return {};
    start = dot + 1;
  }
}

}  // namespace

framework::Result<framework::SemVer> parse_semver(std::string_view text) {
  framework::SemVer version;
  std::size_t pos = 0;
  // Pointers into `version` let one loop fill major, minor and patch in order while naming each
  // field in its errors.
  const std::pair<std::string_view, std::uint64_t*> fields[] = {
      {"major", &version.major}, {"minor", &version.minor}, {"patch", &version.patch}};
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != '.')
        return framework::make_error("invalid version \"" + std::string(text) +
                                     "\": expected '.' before the " + std::string(fields[i].first) +
                                     " number");
      ++pos;
    }
    auto number = read_number(text, pos, fields[i].first);
    if (!number) return std::move(number).take_error();
    *fields[i].second = *number;
  }

  std::string_view rest = text.substr(pos);
  if (rest.empty()) return version;
  if (rest.front() != '-' && rest.front() != '+')
    return framework::make_error("invalid version \"" + std::string(text) +
                                 "\": unexpected character '" + std::string(1, rest.front()) +
                                 "' after the patch number");
  std::size_t plus = rest.find('+');
  if (rest.front() == '-') {
    // The pre-release runs from after '-' to the first '+' or to the end: for "1.2.3-rc.1+b.5",
    // rest is "-rc.1+b.5", plus is 5 and pre is "rc.1". A rest that starts with '+' skips this
    // step.
    std::string_view pre = rest.substr(1, plus == std::string_view::npos ? rest.npos : plus - 1);
    if (auto ok = check_identifiers(text, pre, /*pre_release=*/true); !ok)
      return framework::make_error(ok.error());
    version.pre_release = std::string(pre);
  }
  if (plus != std::string_view::npos) {
    // Everything after the first '+' is build metadata, so a second '+' lands inside it and is
    // refused as an unexpected character.
    std::string_view build = rest.substr(plus + 1);
    if (auto ok = check_identifiers(text, build, /*pre_release=*/false); !ok)
      return framework::make_error(ok.error());
    version.build_metadata = std::string(build);
  }
  return version;
}

}  // namespace orvanel::context
