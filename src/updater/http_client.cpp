#include "updater/http_client.h"

#include <curl/curl.h>

#include <mutex>
#include <string>

#include "framework/text.h"

namespace orvanel::updater {

namespace {

// Large reads keep the per-chunk cost (one callback, one write) small next to
// the bytes moved; libcurl caps the buffer at 512 KiB.
constexpr long kReceiveBufferBytes = 512 * 1024;
constexpr long kMaxRedirects = 10;
constexpr const char* kAllowedProtocols = "http,https";

framework::Result<void> init_curl_once() {
  static std::once_flag once;
  static CURLcode code = CURLE_OK;
  std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (code != CURLE_OK) return framework::make_error(curl_easy_strerror(code));
  return {};
}

// The fields we read from one header block; reset at every status line, so
// after redirects they describe the last answer.
struct HeaderBlock {
  std::optional<std::string> content_length;
  bool content_length_conflict = false;
  bool transfer_encoding = false;
  std::optional<std::string> content_range;
  bool location = false;

  // RFC 9112 §6.3: a transfer coding overrides Content-Length.
  std::optional<std::uint64_t> declared_length(bool head_request) const {
    if (!content_length || content_length_conflict) return std::nullopt;
    if (transfer_encoding && !head_request) return std::nullopt;
    std::string_view text = *content_length;
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
      if (c < '0' || c > '9') return std::nullopt;
      auto digit = static_cast<std::uint64_t>(c - '0');
      if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
    }
    return value;
  }
};

struct Transfer {
  CURL* easy = nullptr;
  bool head_request = false;
  const HttpClient::HeadHandler* on_head = nullptr;
  const HttpClient::ChunkHandler* on_chunk = nullptr;
  HeaderBlock block;
  bool head_delivered = false;
  bool stopped = false;
};

ResponseHead make_head(const Transfer& transfer, long status) {
  ResponseHead head;
  head.status = status;
  head.content_length = transfer.block.declared_length(transfer.head_request);
  head.content_range = transfer.block.content_range;
  return head;
}

size_t on_header_line(char* buffer, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t total = size * count;
  // Trailers after the body are of no interest.
  if (transfer.head_delivered) return total;
  std::string_view line(buffer, total);
  if (line.starts_with("HTTP/")) {
    transfer.block = HeaderBlock{};
    return total;
  }
  if (framework::trim_header_text(line).empty()) {
    if (transfer.head_request) return total;
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    // Interim answers and redirects that libcurl follows are not the answer.
    if (status < 200) return total;
    if (status >= 300 && status < 400 && transfer.block.location) return total;
    transfer.head_delivered = true;
    if (!(*transfer.on_head)(make_head(transfer, status))) {
      transfer.stopped = true;
      return 0;
    }
    return total;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return total;
  std::string_view name = framework::trim_header_text(line.substr(0, colon));
  std::string_view value = framework::trim_header_text(line.substr(colon + 1));
  HeaderBlock& block = transfer.block;
  if (framework::equals_ignoring_ascii_case(name, "content-length")) {
    if (block.content_length && *block.content_length != value)
      block.content_length_conflict = true;
    block.content_length = std::string(value);
  } else if (framework::equals_ignoring_ascii_case(name, "content-range")) {
    block.content_range = std::string(value);
  } else if (framework::equals_ignoring_ascii_case(name, "transfer-encoding")) {
    block.transfer_encoding = true;
  } else if (framework::equals_ignoring_ascii_case(name, "location")) {
    block.location = !value.empty();
  }
  return total;
}

size_t on_body_bytes(char* buffer, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t total = size * count;
  if (transfer.head_request || !transfer.head_delivered || total == 0) return total;
  if (!(*transfer.on_chunk)(std::span<const char>(buffer, total))) {
    transfer.stopped = true;
    return 0;
  }
  return total;
}

}  // namespace

struct HttpClient::Handle {
  CURL* easy = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};

  ~Handle() {
    if (easy != nullptr) curl_easy_cleanup(easy);
  }

  std::string describe(CURLcode code) const {
    std::string text = curl_easy_strerror(code);
    if (error_buffer[0] != '\0') {
      text += ": ";
      text += error_buffer;
    }
    return text;
  }

  // Options of one request; everything else was set when the client was built.
  CURLcode prepare(const std::string& url, Transfer& transfer, curl_slist* headers) {
    error_buffer[0] = '\0';
    transfer.easy = easy;
    CURLcode code = curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    if (code == CURLE_OK) {
      code = transfer.head_request ? curl_easy_setopt(easy, CURLOPT_NOBODY, 1L)
                                   : curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    if (code == CURLE_OK) code = curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    if (code == CURLE_OK) code = curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    if (code == CURLE_OK) code = curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    return code;
  }
};

HttpClient::HttpClient(std::unique_ptr<Handle> handle) : m_handle(std::move(handle)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

framework::Result<HttpClient> HttpClient::create(std::chrono::milliseconds total_timeout) {
  if (auto init = init_curl_once(); !init) return framework::make_error(init.error());
  auto handle = std::make_unique<Handle>();
  handle->easy = curl_easy_init();
  if (handle->easy == nullptr)
    return framework::make_error("the HTTP client could not be initialised");
  CURL* easy = handle->easy;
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
  if (code != CURLE_OK) return framework::make_error(handle->describe(code));
  return HttpClient(std::move(handle));
}

framework::Result<ResponseHead> HttpClient::head(const std::string& url) {
  if (url.find('\0') != std::string::npos)
    return framework::make_error(curl_easy_strerror(CURLE_URL_MALFORMAT));
  Transfer transfer;
  transfer.head_request = true;
  CURLcode code = m_handle->prepare(url, transfer, nullptr);
  if (code == CURLE_OK) code = curl_easy_perform(m_handle->easy);
  if (code != CURLE_OK) return framework::make_error(m_handle->describe(code));
  long status = 0;
  curl_easy_getinfo(m_handle->easy, CURLINFO_RESPONSE_CODE, &status);
  return make_head(transfer, status);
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
  CURLcode code = m_handle->prepare(url, transfer, headers);
  if (code == CURLE_OK) code = curl_easy_perform(m_handle->easy);
  // The list must outlive the transfer; unhook it before freeing.
  curl_easy_setopt(m_handle->easy, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);

  if (transfer.stopped) return {GetOutcome::Kind::stopped, {}};
  if (code != CURLE_OK) {
    auto kind =
        transfer.head_delivered ? GetOutcome::Kind::read_failed : GetOutcome::Kind::no_answer;
    return {kind, m_handle->describe(code)};
  }
  if (!transfer.head_delivered)
    return {GetOutcome::Kind::no_answer, "the server sent no final answer"};
  return {GetOutcome::Kind::complete, {}};
}

}  // namespace orvanel::updater
