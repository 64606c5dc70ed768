// Reading the head of an HTTP/1.x answer as the HTTP clients receive it from
// libcurl, one line per call, and the framing fields the clients look at:
// the declared body length and Content-Range. Shared by the HTTP plugin and
// the updater so that both read a head the same way.
//
// Free functions and a small value type over bytes: any thread, no
// exceptions, any input (a hostile server's included) gives a result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvanel::framework {

using HttpFields = std::vector<std::pair<std::string, std::string>>;

struct HttpHead {
  long status = 0;
  std::string reason;  // the server's own phrase, possibly empty
  HttpFields fields;   // in arrival order; values without surrounding whitespace

  // The value of the first field of that name (compared without ASCII case).
  const std::string* find(std::string_view name) const;
};

// Collects one head from its lines. A line is given with or without its
// ending (CRLF or a lone LF). RFC 9112 §5.2: a line that begins with a space
// or tab continues the previous field (obsolete folding) and is joined to it
// with one space; with no field before it the answer is invalid. The head
// ends only at an empty line. A status line after a complete head begins the
// next one (interim 1xx answers, redirects a client follows); other lines
// after it (trailers) are skipped and leave the head as it was.
class HttpHeadReader {
 public:
  enum class Step { more, complete, invalid };

  Step feed(std::string_view line);

  const HttpHead& head() const { return m_head; }
  // Why the answer was refused, once feed() said invalid.
  const std::string& error() const { return m_error; }

 private:
  enum class State { status_line, fields, complete, invalid };

  Step refuse(std::string why);

  State m_state = State::status_line;
  HttpHead m_head;
  std::string m_error;
};

// A whole head at once ("HTTP/1.1 200 OK\r\nName: value\r\n\r\n"), for tests
// and callers that hold the bytes; none when it is invalid or incomplete.
std::optional<HttpHead> parse_http_head(std::string_view bytes);

// RFC 9110 §5.6.2: token = 1*tchar, as field names and methods are written.
bool is_http_token(std::string_view text);

enum class AnswerTo { head_request, other_request };

// RFC 9112 §6.3: the body length the head declares. None when there is no
// Content-Length, when its copies disagree or one is no plain number, and,
// except for an answer to HEAD, when a transfer coding overrides it.
std::optional<std::uint64_t> declared_content_length(const HttpHead& head, AnswerTo request);

// A Content-Range value. `complete_length` is the text after the first "/" up
// to the next "/" or the end, read as an unsigned decimal with an optional
// leading "+"; a value with a byte outside visible ASCII and tab has none.
// `first` and `last` are those of a satisfied byte range (RFC 9110 §14.4:
// "bytes" SP first "-" last "/" ...), none otherwise.
struct ContentRange {
  std::optional<std::uint64_t> first;
  std::optional<std::uint64_t> last;
  std::optional<std::uint64_t> complete_length;
};

ContentRange parse_content_range(std::string_view value);

}  // namespace orvanel::framework
