// One running client per user: the first start listens on a Unix socket; a
// later start connects, hands over its URLs and leaves.
//
// The socket lives in a directory only the user may enter ($XDG_RUNTIME_DIR,
// or the application's data directory made 0700) and is itself 0600. Both
// sides check the peer's user id (SO_PEERCRED / getpeereid) and drop any
// other. A hand-over is one JSON array of strings (empty when the start had
// no URL) of at most kMaxHandOverBytes, answered with one acknowledging byte;
// anything larger, malformed or slower than kHandOverReadTimeout is dropped
// unanswered. The listener reads all open hand-overs side by side, so silent
// peers delay nobody, and takes a hand-over (calls the handler, then
// acknowledges) only well within the sender's wait: a later start reports
// success when its URLs were taken and failure when they were not.
//
// The listener runs on its own thread, which calls the handler; the object's
// destructor stops it and removes the socket. claim() blocks briefly; call it
// from setup on the main thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/result.h"

namespace orvanel::framework::plugins {

inline constexpr std::size_t kMaxHandOverBytes = 64 * 1024;
inline constexpr std::chrono::milliseconds kHandOverTimeout{2000};
// The listener's limit for one hand-over, from its connection on. Half the
// sender's wait, so that the listener does not take URLs whose sender has
// given up on them.
inline constexpr std::chrono::milliseconds kHandOverReadTimeout{1000};
// Unfinished hand-overs read at once; a new one beyond it drops the oldest.
inline constexpr std::size_t kMaxPendingHandOvers = 32;

using HandOverHandler = std::function<void(std::vector<std::string> urls)>;

class SingleInstance {
 public:
  enum class Role {
    primary,           // this start listens; `listener` is set
    handed_over,       // another start took the URLs
    hand_over_failed,  // another start listens but did not take them
  };
  struct Claim {
    Role role;
    std::unique_ptr<SingleInstance> listener;
    std::string error;  // why the hand-over failed
  };

  // Becomes the listener at `socket_path`, or hands `urls` to the one that
  // already listens there. Fails when the path cannot be used at all.
  static Result<Claim> claim(const std::filesystem::path& socket_path,
                             const std::vector<std::string>& urls, HandOverHandler on_urls);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  const std::filesystem::path& socket_path() const { return m_path; }

  // Public for make_unique; use claim().
  SingleInstance(std::filesystem::path path, int listen_fd, HandOverHandler on_urls);

 private:
  void serve();

  std::filesystem::path m_path;
  int m_listen_fd = -1;
  // The socket file this instance made, to tell it from a successor's.
  unsigned long long m_inode = 0;
  unsigned long long m_device = 0;
  int m_wake[2] = {-1, -1};
  HandOverHandler m_on_urls;
  std::unique_ptr<std::thread> m_thread;
};

// Sends `urls` to the listener at `socket_path`: connects, checks its user,
// writes the message and waits for the acknowledgement. Used by claim().
Result<void> hand_over(const std::filesystem::path& socket_path,
                       const std::vector<std::string>& urls);

}  // namespace orvanel::framework::plugins
