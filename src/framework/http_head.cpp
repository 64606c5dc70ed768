#include "framework/http_head.h"

#include <algorithm>
#include <charconv>

#include "framework/text.h"

namespace orvanel::framework {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_whitespace(char c) { return c == ' ' || c == '\t'; }

// RFC 9112 §2.2: a line ends with CRLF, and a lone LF is taken as well.
std::string_view without_line_ending(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::string_view trim_whitespace(std::string_view text) {
  while (!text.empty() && is_whitespace(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_whitespace(text.back())) text.remove_suffix(1);
  return text;
}

// Digits only, no sign, within 64 bits.
std::optional<std::uint64_t> parse_decimal(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), is_digit)) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// RFC 9112 §4: HTTP-version SP 3DIGIT SP [reason]; libcurl hands HTTP/2 and
// HTTP/3 heads over in the same form ("HTTP/2 200").
bool parse_status_line(std::string_view line, HttpHead& head) {
  if (!line.starts_with("HTTP/")) return false;
  auto space = line.find(' ');
  if (space == std::string_view::npos) return false;
  std::string_view rest = line.substr(space + 1);
  if (rest.size() < 3 || !std::all_of(rest.begin(), rest.begin() + 3, is_digit)) return false;
  if (rest.size() > 3 && rest[3] != ' ') return false;
  head.status = (rest[0] - '0') * 100 + (rest[1] - '0') * 10 + (rest[2] - '0');
  head.reason = rest.size() > 3 ? std::string(trim_whitespace(rest.substr(4))) : std::string();
  return true;
}

// RFC 9110 §5.5: a CR, LF or NUL inside a field value is replaced with SP.
std::string field_value(std::string_view text) {
  std::string value(text);
  for (char& c : value)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  return std::string(trim_whitespace(value));
}

}  // namespace

bool is_http_token(std::string_view text) {
  constexpr std::string_view kExtra = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           kExtra.find(c) != std::string_view::npos;
  });
}

const std::string* HttpHead::find(std::string_view name) const {
  for (const auto& [key, value] : fields)
    if (equals_ignoring_ascii_case(key, name)) return &value;
  return nullptr;
}

HttpHeadReader::Step HttpHeadReader::refuse(std::string why) {
  m_state = State::invalid;
  m_error = std::move(why);
  return Step::invalid;
}

HttpHeadReader::Step HttpHeadReader::feed(std::string_view raw) {
  const std::string_view line = without_line_ending(raw);
  switch (m_state) {
    case State::invalid:
      return Step::invalid;
    case State::complete:
      // Trailer fields after a body (of a redirect the client follows, say)
      // are no part of any head.
      if (!line.starts_with("HTTP/")) return Step::more;
      [[fallthrough]];
    case State::status_line:
      m_head = HttpHead{};
      if (!parse_status_line(line, m_head))
        return refuse("the answer does not begin with a status line");
      m_state = State::fields;
      return Step::more;
    case State::fields:
      break;
  }

  if (line.empty()) {
    m_state = State::complete;
    return Step::complete;
  }
  if (is_whitespace(line.front())) {
    // RFC 9112 §5.2: obsolete line folding. A user agent replaces it with a
    // space; a fold with no field before it cannot be placed anywhere.
    if (m_head.fields.empty()) return refuse("the answer has a folded line before any field");
    const std::string more = field_value(line);
    std::string& value = m_head.fields.back().second;
    if (!more.empty()) {
      if (!value.empty()) value += ' ';
      value.append(more);
    }
    return Step::more;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return Step::more;  // no field: skipped
  std::string_view name = trim_whitespace(line.substr(0, colon));
  if (!is_http_token(name)) return Step::more;
  m_head.fields.emplace_back(std::string(name), field_value(line.substr(colon + 1)));
  return Step::more;
}

std::optional<HttpHead> parse_http_head(std::string_view bytes) {
  HttpHeadReader reader;
  while (!bytes.empty()) {
    auto end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end == std::string_view::npos ? bytes.size() : end + 1);
    bytes.remove_prefix(line.size());
    switch (reader.feed(line)) {
      case HttpHeadReader::Step::complete:
        return reader.head();
      case HttpHeadReader::Step::invalid:
        return std::nullopt;
      case HttpHeadReader::Step::more:
        break;
    }
  }
  return std::nullopt;
}

std::optional<std::uint64_t> declared_content_length(const HttpHead& head, AnswerTo request) {
  std::optional<std::uint64_t> length;
  bool transfer_coding = false;
  for (const auto& [name, value] : head.fields) {
    if (equals_ignoring_ascii_case(name, "transfer-encoding")) {
      transfer_coding = true;
    } else if (equals_ignoring_ascii_case(name, "content-length")) {
      auto number = parse_decimal(value);
      if (!number || (length && *length != *number)) return std::nullopt;
      length = number;
    }
  }
  // A transfer coding overrides Content-Length; a HEAD answer has no body to
  // frame, so its Content-Length is that of the GET it stands for.
  if (transfer_coding && request != AnswerTo::head_request) return std::nullopt;
  return length;
}

ContentRange parse_content_range(std::string_view value) {
  ContentRange range;
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 || byte > 0x7E) && byte != '\t') return range;
  }

  auto slash = value.find('/');
  if (slash == std::string_view::npos) return range;
  std::string_view total = value.substr(slash + 1);
  total = total.substr(0, total.find('/'));
  if (total.starts_with('+')) total.remove_prefix(1);
  range.complete_length = parse_decimal(total);

  // RFC 9110 §14.4: range-unit SP first-pos "-" last-pos "/" ...
  std::string_view spec = value.substr(0, slash);
  constexpr std::string_view kUnit = "bytes ";
  if (spec.size() < kUnit.size() ||
      !equals_ignoring_ascii_case(spec.substr(0, kUnit.size()), kUnit))
    return range;
  spec.remove_prefix(kUnit.size());
  while (spec.starts_with(' ')) spec.remove_prefix(1);
  auto dash = spec.find('-');
  if (dash == std::string_view::npos) return range;
  auto first = parse_decimal(spec.substr(0, dash));
  auto last = parse_decimal(spec.substr(dash + 1));
  if (first && last && *first <= *last) {
    range.first = first;
    range.last = last;
  }
  return range;
}

}  // namespace orvanel::framework
