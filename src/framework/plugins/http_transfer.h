// One HTTP request of the HTTP plugin, performed with libcurl by the calls
// that wait for it: send() drives it up to the response head, and each
// read_body() drives it until the body's next bytes are there. In between
// nothing runs and no thread is held; the server waits for the next read.
//
// The request never goes where its scope does not admit: every URL, the first
// and each redirect target, is decided by the caller's check on its canonical
// form before a connection is opened, and curl is handed exactly that
// canonical text. curl follows no redirect itself, uses no proxy from the
// environment and speaks only http and https.
//
// The body is pulled: at most kBufferCap bytes wait in memory; beyond that
// the transfer pauses until the page reads. read_body() and cancel() may be
// called from any thread at any time, send() once. Failures are message
// texts (see the k*Text constants).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/acl/url_scope.h"
#include "framework/http_head.h"
#include "framework/result.h"

namespace orvanel::framework::plugins::http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::size_t kBufferCap = 1024 * 1024;
inline constexpr std::size_t kMaxChunk = 256 * 1024;
inline constexpr unsigned kDefaultMaxRedirections = 20;

inline constexpr std::string_view kCancelledText = "request cancelled";
inline constexpr std::string_view kTimedOutText = "request timed out";
inline constexpr std::string_view kTooManyRedirectsText = "too many redirects";

struct RequestSpec {
  std::string method = "GET";
  acl::CanonicalUrl url;
  HeaderList headers;
  std::optional<std::vector<std::uint8_t>> body;
  // Bounds the wait for the response head (all redirects together) and,
  // later, each wait for more body bytes; time the page takes to read is
  // not counted. Absent: no bound.
  std::optional<std::chrono::milliseconds> timeout;
  unsigned max_redirections = kDefaultMaxRedirections;
};

struct ResponseHead {
  long status = 0;
  std::string status_text;
  std::string url;  // the URL of the final response, after redirects
  HeaderList headers;
};

// Whether a URL may be requested; called before each connection.
using UrlCheck = std::function<bool(const acl::CanonicalUrl&)>;

// "url not allowed on the configured scope: <url>" and its redirect form.
std::string url_refused_text(std::string_view url);
std::string redirect_refused_text(std::string_view url);

class Transfer {
 public:
  explicit Transfer(RequestSpec spec);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // True for the first caller only: a request is sent once.
  bool claim_run();

  // Performs the request, following redirects, until the final response
  // head has arrived: answers it, or the error that ended the transfer
  // first (which closes it). Blocks; call once, after claim_run().
  Result<ResponseHead> send(const UrlCheck& allowed);

  // Waits for the next bytes of the body (never empty), nothing at its end,
  // or the error that ended the transfer; kCancelledText once cancelled,
  // also for a reader already waiting. Readers are answered in the order
  // they came. Reading the end or the error closes the transfer.
  Result<std::optional<std::vector<std::uint8_t>>> read_body();

  // Aborts the transfer wherever it is; a pending head or reader is told
  // kCancelledText. Harmless when it has already ended.
  void cancel();

  // Called once, on whichever thread closes the transfer: the end or the
  // error given to a reader, a failure before the head, or a cancel.
  void set_on_closed(std::function<void()> callback);

 private:
  // What changes from one redirect to the next.
  struct Hop {
    std::string method;
    acl::CanonicalUrl url;
    HeaderList headers;
    const std::vector<std::uint8_t>* body = nullptr;
  };
  enum class Goal { head, bytes };
  // How a drive ended: its goal reached with the hop still going, or the
  // hop over.
  enum class Progress { reached, finished, redirect, failed };

  // The current hop's handle; false (with m_error set) when none can be had.
  bool start_hop();
  // Runs the current hop until `goal`, its end, a cancel or a time-out.
  Progress drive(Goal goal);
  void end_hop();
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);

  // Up to kMaxChunk bytes off the front of the buffer; with the lock held.
  std::vector<std::uint8_t> take_chunk_locked();
  void close();

  RequestSpec m_spec;
  void* m_multi = nullptr;  // CURLM*, made once so that cancel() can wake it

  std::mutex m_mutex;
  bool m_claimed = false;
  bool m_cancelled = false;
  bool m_head_published = false;
  bool m_finished = false;  // the whole body has arrived
  std::optional<std::string> m_error;
  bool m_paused = false;
  std::chrono::steady_clock::time_point m_last_progress;
  std::deque<std::vector<std::uint8_t>> m_chunks;
  std::size_t m_buffered = 0;
  // Readers take numbers as they come and are served in that order.
  std::uint64_t m_readers_come = 0;
  std::uint64_t m_readers_served = 0;
  // Signalled when a reader is served, and on a cancel.
  std::condition_variable m_changed;

  // Touched only by the one thread that drives: send(), then the reader
  // whose turn it is.
  Hop m_hop;
  void* m_easy = nullptr;         // CURL* of the current hop
  void* m_header_list = nullptr;  // curl_slist* of the current hop
  std::vector<char> m_error_buffer;
  std::chrono::steady_clock::time_point m_head_deadline;
  HttpHeadReader m_reader;
  ResponseHead m_head;
  bool m_may_redirect = false;
  bool m_redirect_pending = false;
  std::string m_redirect_location;
  std::string m_current_url;

  std::mutex m_close_mutex;
  bool m_closed = false;
  std::function<void()> m_on_closed;
};

}  // namespace orvanel::framework::plugins::http
