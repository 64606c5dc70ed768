/*
 * Runs HEAD and GET requests through libcurl. Each client holds one configured easy handle,
 * duplicated for every request, plus a share object that carries connections and name look-ups
 * from one request to the next. libcurl hands a Transfer to on_header_line and on_body_bytes. The
 * header callback feeds lines to an HttpHeadReader, keeps the latest complete head and passes the
 * final answer's head to the caller once; after that, body bytes go to the chunk handler. Either
 * callback aborts the request by returning 0, and the Transfer's stopped and refused fields let
 * head() and get() tell a caller's stop or a refused head apart from a network failure.
 */
#include "updater/http_client.h"

#include <curl/curl.h>

#include <mutex>
#include <string>

#include "framework/http_head.h"

namespace orvanel::updater {

namespace {

using framework::AnswerTo;

// Large reads keep the per-chunk cost (one callback, one write) small next to
// the bytes moved; libcurl caps the buffer at 512 KiB.
constexpr long kReceiveBufferBytes = 512 * 1024;
constexpr long kMaxRedirects = 10;
constexpr const char* kAllowedProtocols = "http,https";

// call_once runs curl_global_init once per process for all clients. The stored code makes every
// later call report the same failure.
framework::Result<void> init_curl_once() {
  static std::once_flag once;
  static CURLcode code = CURLE_OK;
  std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (code != CURLE_OK) return framework::make_error(curl_easy_strerror(code));
  return {};
}

// State of one request, kept on the stack of head() or get() while perform runs. For a HEAD
// request both handler pointers stay null and are never called, because head_delivered is never
// set.
struct Transfer {
  AnswerTo answer_to = AnswerTo::other_request;
  const HttpClient::HeadHandler* on_head = nullptr;
  const HttpClient::ChunkHandler* on_chunk = nullptr;
  framework::HttpHeadReader reader;
  std::optional<framework::HttpHead> last_head;  // the last complete head so far
  bool head_delivered = false;
  bool stopped = false;
  std::optional<std::string> refused;  // why the answer's head was refused
};

ResponseHead make_head(const framework::HttpHead& head, AnswerTo answer_to) {
  ResponseHead result;
  result.status = head.status;
  // framework::declared_content_length decides the length; it is told whether the answer is to a
  // HEAD.
  result.content_length = framework::declared_content_length(head, answer_to);
  if (const std::string* range = head.find("content-range")) result.content_range = *range;
  return result;
}

// libcurl calls this for each header line, including those of interim answers and followed
// redirects; each head the reader completes replaces last_head.
size_t on_header_line(char* buffer, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t total = size * count;
  // Trailers after the body are of no interest.
  if (transfer.head_delivered) return total;
  switch (transfer.reader.feed(std::string_view(buffer, total))) {
    case framework::HttpHeadReader::Step::more:
      return total;
    case framework::HttpHeadReader::Step::invalid:
      transfer.refused = transfer.reader.error();
      // Returning a count other than total makes libcurl abort the request. refused keeps the
      // reader's reason so that perform reports it instead of libcurl's own text.
      return 0;
    case framework::HttpHeadReader::Step::complete:
      break;
  }
  const framework::HttpHead& head = transfer.reader.head();
  transfer.last_head = head;
  // Interim answers and redirects that libcurl follows are not the answer.
  if (head.status < 200) return total;
  // libcurl follows a 3xx with a non-empty Location, so that head is skipped; a 3xx without one is
  // final and gets delivered.
  if (head.status >= 300 && head.status < 400 && head.find("location") != nullptr &&
      !head.find("location")->empty())
    return total;
  // For a HEAD request the head is only recorded, and head() reads last_head after perform, so the
  // last complete head wins.
  if (transfer.answer_to == AnswerTo::head_request) return total;
  // Set before the handler runs, so that even a refusing on_head counts as delivered and any later
  // trailer lines are ignored.
  transfer.head_delivered = true;
  if (!(*transfer.on_head)(make_head(head, transfer.answer_to))) {
    transfer.stopped = true;
    return 0;
  }
  return total;
}

size_t on_body_bytes(char* buffer, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t total = size * count;
  // Bytes that arrive before the final head (bodies of redirects and interim answers) are accepted
  // and dropped, and an empty call never reaches the handler.
  if (!transfer.head_delivered || total == 0) return total;
  if (!(*transfer.on_chunk)(std::span<const char>(buffer, total))) {
    transfer.stopped = true;
    return 0;
  }
  return total;
}

}  // namespace

// One easy handle per request, copied from a configured one that never
// performs: libcurl 7.88 keeps header state on a handle across requests, and
// a folded first line in an answer after an earlier request on the same
// handle makes it free that state twice. The requests of one client still
// share connections and name look-ups through the share.
struct HttpClient::Handle {
  CURL* configured = nullptr;
  CURLSH* share = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};

  ~Handle() {
    if (configured != nullptr) curl_easy_cleanup(configured);
    if (share != nullptr) curl_share_cleanup(share);
  }

  // Builds the form "<libcurl's text for the code>: <detail from the error buffer>", and leaves
  // out the detail when libcurl wrote none.
  std::string describe(CURLcode code) const {
    std::string text = curl_easy_strerror(code);
    if (error_buffer[0] != '\0') {
      text += ": ";
      text += error_buffer;
    }
    return text;
  }

  // The client's description of a failed request; ours when we refused the head.
  struct Performed {
    CURLcode code = CURLE_OK;
    std::string error;
  };

  Performed perform(const std::string& url, Transfer& transfer, curl_slist* headers) {
    // Cleared first so that describe never shows detail left over from an earlier request on this
    // client.
    error_buffer[0] = '\0';
    // The copy inherits the configured options and callbacks; the per-request options below go on
    // the copy only, so the configured handle stays as create() left it.
    CURL* easy = curl_easy_duphandle(configured);
    if (easy == nullptr) return {CURLE_OUT_OF_MEMORY, curl_easy_strerror(CURLE_OUT_OF_MEMORY)};
    CURLcode code = CURLE_OK;
    // The first setopt failure skips every later option and the perform, and its code becomes the
    // result.
    auto set = [&](CURLoption option, auto value) {
      if (code == CURLE_OK) code = curl_easy_setopt(easy, option, value);
    };
    set(CURLOPT_SHARE, share);
    set(CURLOPT_ERRORBUFFER, error_buffer);
    set(CURLOPT_URL, url.c_str());
    // NOBODY makes the request a HEAD; HTTPGET is set explicitly on the other path.
    if (transfer.answer_to == AnswerTo::head_request)
      set(CURLOPT_NOBODY, 1L);
    else
      set(CURLOPT_HTTPGET, 1L);
    set(CURLOPT_HTTPHEADER, headers);
    set(CURLOPT_HEADERDATA, &transfer);
    set(CURLOPT_WRITEDATA, &transfer);
    if (code == CURLE_OK) code = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    if (code == CURLE_OK) return {};
    // A reason from the head reader takes precedence over libcurl's abort text. When a handler
    // stopped the request, get() looks at stopped before this code.
    return {code, transfer.refused ? *transfer.refused : describe(code)};
  }
};

HttpClient::HttpClient(std::unique_ptr<Handle> handle) : m_handle(std::move(handle)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

// The error buffer lives in the heap-allocated Handle, so its address, which CURLOPT_ERRORBUFFER
// keeps, stays fixed when the HttpClient itself is moved.
framework::Result<HttpClient> HttpClient::create(std::chrono::milliseconds total_timeout) {
  if (auto init = init_curl_once(); !init) return framework::make_error(init.error());
  auto handle = std::make_unique<Handle>();
  handle->configured = curl_easy_init();
  handle->share = curl_share_init();
  if (handle->configured == nullptr || handle->share == nullptr)
    return framework::make_error("the HTTP client could not be initialised");
  // The share carries open connections and name look-ups between the requests made from copies of
  // the configured handle.
  CURLSHcode shared = curl_share_setopt(handle->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  if (shared == CURLSHE_OK)
    shared = curl_share_setopt(handle->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  if (shared != CURLSHE_OK) return framework::make_error(curl_share_strerror(shared));

  // These options are copied into every request: no signals, the total time-out in milliseconds,
  // at most 10 followed redirects over http and https only, and no proxy CONNECT headers reaching
  // on_header_line. They also set the receive buffer size and the two callbacks.
  CURL* easy = handle->configured;
  CURLcode code = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(easy, option, value);
  };
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_ERRORBUFFER, handle->error_buffer);
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(total_timeout.count()));
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, kMaxRedirects);
  set(CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
  set(CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  set(CURLOPT_HEADERFUNCTION, &on_header_line);
  set(CURLOPT_WRITEFUNCTION, &on_body_bytes);
  // If any option fails, the handle is freed with the unique_ptr and the message includes the
  // error buffer's detail.
  if (code != CURLE_OK) return framework::make_error(handle->describe(code));
  return HttpClient(std::move(handle));
}

framework::Result<ResponseHead> HttpClient::head(const std::string& url) {
  // libcurl takes the URL as a C string, which a NUL would cut short, so such a URL is reported as
  // malformed.
  if (url.find('\0') != std::string::npos)
    return framework::make_error(curl_easy_strerror(CURLE_URL_MALFORMAT));
  Transfer transfer;
  transfer.answer_to = AnswerTo::head_request;
  auto performed = m_handle->perform(url, transfer, nullptr);
  if (performed.code != CURLE_OK) return framework::make_error(std::move(performed.error));
  // The request succeeded but no complete head was parsed.
  if (!transfer.last_head) return framework::make_error("the server sent no answer");
  // The last complete head is returned whatever its status; callers such as remote_content_length
  // judge the status themselves.
  return make_head(*transfer.last_head, transfer.answer_to);
}

GetOutcome HttpClient::get(const std::string& url, std::optional<std::uint64_t> range_from,
                           const HeadHandler& on_head, const ChunkHandler& on_chunk) {
  if (url.find('\0') != std::string::npos)
    return {GetOutcome::Kind::no_answer, curl_easy_strerror(CURLE_URL_MALFORMAT)};
  curl_slist* headers = nullptr;
  if (range_from) {
    // RFC 9110 §14.2: an open range from the offset to the end.
    std::string range = "Range: bytes=" + std::to_string(*range_from) + "-";
    headers = curl_slist_append(nullptr, range.c_str());
    if (headers == nullptr)
      return {GetOutcome::Kind::no_answer, curl_easy_strerror(CURLE_OUT_OF_MEMORY)};
  }
  Transfer transfer;
  transfer.on_head = &on_head;
  transfer.on_chunk = &on_chunk;
  auto performed = m_handle->perform(url, transfer, headers);
  // The handle that used the list is gone.
  curl_slist_free_all(headers);

  // A handler's stop makes perform fail, so stopped is checked first; that failure comes from the
  // caller and is not a network error.
  if (transfer.stopped) return {GetOutcome::Kind::stopped, {}};
  if (performed.code != CURLE_OK) {
    // Whether on_head was called decides which side of the final head the failure happened on.
    auto kind =
        transfer.head_delivered ? GetOutcome::Kind::read_failed : GetOutcome::Kind::no_answer;
    return {kind, std::move(performed.error)};
  }
  // perform succeeded, yet no head reached on_head.
  if (!transfer.head_delivered)
    return {GetOutcome::Kind::no_answer, "the server sent no final answer"};
  return {GetOutcome::Kind::complete, {}};
}

}  // namespace orvanel::updater
