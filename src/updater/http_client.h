// A small HTTP client over libcurl: HEAD, and GET with the body streamed to a
// callback. One client per command call; each request gets a fresh easy
// handle, and the HEAD probe and the download share the client's connection.
// Answer heads are read by framework/http_head.h. Not shared between threads.
//
// The total time-out runs from connecting to the last body byte. Redirects are
// followed (http and https only) and only the final answer is reported. No
// request header is added except an optional Range.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "framework/result.h"

namespace orvanel::updater {

// The head of the final answer.
struct ResponseHead {
  long status = 0;
  // Declared body length (for a HEAD answer: that of the GET it stands for).
  std::optional<std::uint64_t> content_length;
  std::optional<std::string> content_range;
};

struct GetOutcome {
  enum class Kind {
    complete,     // the body was read to its end
    no_answer,    // failed before the final head arrived
    read_failed,  // failed while the body was read
    stopped,      // a callback asked to stop
  };
  Kind kind = Kind::complete;
  std::string error;  // the client's description for no_answer and read_failed
};

class HttpClient {
 public:
  static framework::Result<HttpClient> create(std::chrono::milliseconds total_timeout);

  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  // The final answer's head, or the client's description of the failure.
  framework::Result<ResponseHead> head(const std::string& url);

  // on_head sees the final answer's head before any body byte; on_chunk each
  // piece of the body in order. Either returns false to stop the transfer.
  using HeadHandler = std::function<bool(const ResponseHead&)>;
  using ChunkHandler = std::function<bool(std::span<const char>)>;
  GetOutcome get(const std::string& url, std::optional<std::uint64_t> range_from,
                 const HeadHandler& on_head, const ChunkHandler& on_chunk);

 private:
  struct Handle;
  explicit HttpClient(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> m_handle;
};

}  // namespace orvanel::updater
