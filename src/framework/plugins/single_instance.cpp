/*
 * Keeps one running instance per socket path and passes the URLs of later starts to it. claim
 * tries to connect first. If a listener answers, this start sends its URLs as a JSON array of
 * strings, half-closes and waits for a one-byte acknowledgement. Otherwise it clears a stale
 * socket, binds and becomes the primary, whose SingleInstance runs serve on its own thread. serve
 * polls the listener, a wake pipe and each unfinished connection, and hands complete messages to
 * the handler before acknowledging them.
 */
#include "framework/plugins/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "framework/json.h"
#include "framework/log.h"
#include "framework/os_error.h"

namespace orvanel::framework::plugins {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kLogTarget = "orvanel::deep_link";
constexpr char kAck = '1';

// Close-on-exec keeps the socket out of programs this client starts; where socket() takes no flag
// for it, the flag is set right after.
int make_socket() {
#ifdef __APPLE__
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
#else
  return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
#endif
}

Result<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // A path that fills sun_path completely is refused, because the copy below also writes the
  // terminating NUL.
  if (text.empty() || text.size() >= sizeof address.sun_path)
    return make_error("socket path unusable (empty or too long): " + text);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// The peer must run as this user; anyone else could feed the pages URLs.
bool peer_is_same_user(int fd) {
#ifdef __APPLE__
  uid_t uid = 0;
  gid_t gid = 0;
  return ::getpeereid(fd, &uid, &gid) == 0 && uid == ::geteuid();
#else
  ucred credentials{};
  socklen_t size = sizeof credentials;
  // If the credentials query fails, the answer is false, the same as for a different user.
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
         credentials.uid == ::geteuid();
#endif
}

struct Fd {
  int fd = -1;
  explicit Fd(int value) : fd(value) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int release() {
    int value = fd;
    fd = -1;
    return value;
  }
};

int milliseconds_left(Clock::time_point deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Clamped at 0 because poll treats a negative timeout as no limit; a passed deadline must make
  // it return at once.
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` on fd until the deadline; false on time-out or error.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd polled{fd, events, 0};
    int ready = ::poll(&polled, 1, milliseconds_left(deadline));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool write_all(int fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    if (!wait_ready(fd, POLLOUT, deadline)) return false;
#ifdef MSG_NOSIGNAL
    ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
#else
    ssize_t sent = ::send(fd, data.data(), data.size(), 0);
#endif
    if (sent < 0 && errno == EINTR) continue;
    // A send of zero bytes counts as failure, so the loop cannot spin; a short send continues with
    // the rest.
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Connects to the listener; the errno of a failed connect otherwise.
Result<int> connect_to(const fs::path& path, int* error) {
  auto address = socket_address(path);
  if (!address) return std::move(address).take_error();
  Fd fd(make_socket());
  if (fd.fd < 0) return make_error("socket: " + os_error_text(errno));
  int rc;
  do {
    rc = ::connect(fd.fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
  } while (rc != 0 && errno == EINTR);
  // Only a failed connect sets *error. A failure to create the socket leaves *error as the caller
  // set it, which claim treats as a hard error.
  if (rc != 0) {
    *error = errno;
    return make_error("connect " + path.string() + ": " + os_error_text(errno));
  }
  return fd.release();
}

Result<void> send_urls(int fd, const fs::path& path, const std::vector<std::string>& urls) {
  // The owner of the listener is checked before any URL is written.
  if (!peer_is_same_user(fd))
    return make_error("the instance at " + path.string() + " runs as another user");
  std::string message = to_json_text(Json(urls));
  if (message.size() > kMaxHandOverBytes) return make_error("too many URLs to hand over");
  auto deadline = Clock::now() + kHandOverTimeout;
  if (!write_all(fd, message, deadline))
    return make_error("the running instance did not take the URLs");
  ::shutdown(fd, SHUT_WR);
  // The half-close above marks the end of the message, since the listener reads until end of file;
  // one deadline covers both the write and this wait for the acknowledgement.
  char ack = 0;
  if (!wait_ready(fd, POLLIN, deadline) || ::read(fd, &ack, 1) != 1 || ack != kAck)
    return make_error("the running instance did not acknowledge the URLs");
  return {};
}

// Removes a socket file left by a start that ended without cleaning up; any
// other kind of file, or one of another user, is left alone.
Result<void> remove_stale_socket(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {};
  if (!S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid())
    return make_error("not our socket: " + path.string());
  // ENOENT is tolerated because another start may have removed the file in between.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    return make_error("cannot remove " + path.string() + ": " + os_error_text(errno));
  return {};
}

// Binds and listens; EADDRINUSE in `*error` when another start was quicker.
Result<int> bind_listener(const fs::path& path, int* error) {
  auto address = socket_address(path);
  if (!address) return std::move(address).take_error();
  Fd fd(make_socket());
  if (fd.fd < 0) return make_error("socket: " + os_error_text(errno));
  if (::bind(fd.fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    *error = errno;
    return make_error("bind " + path.string() + ": " + os_error_text(errno));
  }
  ::chmod(path.c_str(), 0600);
  // A failed listen leaves *error untouched, so claim returns this error instead of retrying.
  if (::listen(fd.fd, SOMAXCONN) != 0)
    return make_error("listen " + path.string() + ": " + os_error_text(errno));
  return fd.release();
}

std::optional<std::vector<std::string>> parse_urls(const std::string& message) {
  // Parsed without exceptions. Malformed text, a non-array or any non-string element rejects the
  // whole message; an empty array yields no URLs.
  Json value = Json::parse(message, nullptr, false);
  if (value.is_discarded() || !value.is_array()) return std::nullopt;
  std::vector<std::string> urls;
  for (const Json& item : value) {
    if (!item.is_string()) return std::nullopt;
    urls.push_back(item.get<std::string>());
  }
  return urls;
}

}  // namespace

Result<void> hand_over(const fs::path& socket_path, const std::vector<std::string>& urls) {
  int error = 0;
  auto fd = connect_to(socket_path, &error);
  if (!fd) return std::move(fd).take_error();
  Fd owned(*fd);
  return send_urls(owned.fd, socket_path, urls);
}

Result<SingleInstance::Claim> SingleInstance::claim(const fs::path& socket_path,
                                                    const std::vector<std::string>& urls,
                                                    HandOverHandler on_urls) {
  // Two rounds: a start that loses the race to bind finds the winner listening.
  for (int round = 0; round < 2; ++round) {
    // Example: in round 0 there is no socket file (ENOENT), but bind fails with EADDRINUSE because
    // another start bound first; in round 1 this start connects to that one and hands over.
    int error = 0;
    auto connected = connect_to(socket_path, &error);
    if (connected) {
      Fd fd(*connected);
      auto sent = send_urls(fd.fd, socket_path, urls);
      // A listener was found but did not take the URLs, so the caller gets the reason and no
      // instance.
      if (!sent) return Claim{Role::hand_over_failed, nullptr, sent.error()};
      return Claim{Role::handed_over, nullptr, {}};
    }
    // ECONNREFUSED means a socket file exists with nobody listening, as a start that ended leaves
    // it; ENOENT means there is no file. Any other connect error ends the claim.
    if (error != ECONNREFUSED && error != ENOENT) return std::move(connected).take_error();
    if (error == ECONNREFUSED) {
      auto removed = remove_stale_socket(socket_path);
      if (!removed) return make_error(removed.error());
    }
    auto listening = bind_listener(socket_path, &error);
    if (listening) {
      auto instance = std::make_unique<SingleInstance>(socket_path, *listening, std::move(on_urls));
      return Claim{Role::primary, std::move(instance), {}};
    }
    if (error != EADDRINUSE) return std::move(listening).take_error();
  }
  return make_error("cannot claim " + socket_path.string());
}

SingleInstance::SingleInstance(fs::path path, int listen_fd, HandOverHandler on_urls)
    : m_path(std::move(path)), m_listen_fd(listen_fd), m_on_urls(std::move(on_urls)) {
  // The socket's inode and device are recorded so the destructor can tell this socket from one a
  // later start put at the same path.
  struct stat info {};
  if (::lstat(m_path.c_str(), &info) == 0) {
    m_inode = info.st_ino;
    m_device = info.st_dev;
  }
#ifdef __APPLE__
  if (::pipe(m_wake) == 0) {
    ::fcntl(m_wake[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(m_wake[1], F_SETFD, FD_CLOEXEC);
  }
#else
  if (::pipe2(m_wake, O_CLOEXEC) != 0) m_wake[0] = m_wake[1] = -1;
#endif
  // Started last, once every member that serve reads has been set.
  m_thread = std::make_unique<std::thread>([this] { serve(); });
}

SingleInstance::~SingleInstance() {
  // One byte on the pipe wakes serve's poll, so the thread ends and is joined before its
  // descriptors are closed.
  if (m_wake[1] >= 0) {
    char stop = 0;
    while (::write(m_wake[1], &stop, 1) < 0 && errno == EINTR) {
    }
  }
  if (m_thread && m_thread->joinable()) m_thread->join();
  struct stat there {};
  // Only our own socket is removed, not that of a start that replaced it.
  if (::lstat(m_path.c_str(), &there) == 0 && S_ISSOCK(there.st_mode) && there.st_ino == m_inode &&
      there.st_dev == m_device)
    ::unlink(m_path.c_str());
  ::close(m_listen_fd);
  for (int fd : m_wake)
    if (fd >= 0) ::close(fd);
}

namespace {

// One hand-over being read. The listener keeps several at once, so that a
// peer that connects and stays silent holds up nobody but itself.
struct PendingHandOver {
  int fd = -1;
  std::string message;
  // Set at accept to now plus kHandOverReadTimeout; past it, the connection is dropped without an
  // answer.
  Clock::time_point deadline;
};

void close_pending(PendingHandOver& pending, std::string_view why) {
  if (!why.empty()) log_record(LogLevel::warn, kLogTarget, std::string(why));
  ::close(pending.fd);
  pending.fd = -1;
}

// Reads what has arrived; true once the peer has finished writing. Closes the
// connection (fd -1) on a read error or an oversized message.
bool read_available(PendingHandOver& pending) {
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(pending.fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // Accepted sockets are non-blocking, so EAGAIN means everything sent so far has been read.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    if (got < 0) {
      close_pending(pending, "");
      return false;
    }
    if (got == 0) return true;
    // Checked before appending, so the buffered message never exceeds kMaxHandOverBytes.
    if (pending.message.size() + static_cast<std::size_t>(got) > kMaxHandOverBytes) {
      close_pending(pending, "dropped an oversized hand-over");
      return false;
    }
    pending.message.append(buffer, static_cast<std::size_t>(got));
  }
}

void accept_all(int listen_fd, std::vector<PendingHandOver>& pending) {
  for (;;) {
#ifdef __APPLE__
    int fd = ::accept(listen_fd, nullptr, nullptr);
    if (fd >= 0) {
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
#else
    int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
#endif
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Out of descriptors: the waiting peer stays ready, so a pause keeps
      // the listener from spinning until some are free again.
      if (errno == EMFILE || errno == ENFILE)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return;  // EAGAIN: nothing more waiting
    }
    if (!peer_is_same_user(fd)) {
      log_record(LogLevel::warn, kLogTarget, "dropped a hand-over from another user");
      ::close(fd);
      continue;
    }
    // A flood of silent peers cannot crowd out a real start: the oldest one
    // makes room.
    if (pending.size() >= kMaxPendingHandOvers) {
      close_pending(pending.front(), "dropped the oldest unfinished hand-over");
      pending.erase(pending.begin());
    }
    pending.push_back({fd, {}, Clock::now() + kHandOverReadTimeout});
  }
}

void finish(PendingHandOver& pending, const HandOverHandler& on_urls) {
  int& fd = pending.fd;
  // A malformed message is closed without an acknowledgement, so its sender reports failure.
  auto urls = parse_urls(pending.message);
  if (!urls) {
    log_record(LogLevel::warn, kLogTarget, "dropped a malformed hand-over");
  } else if (Clock::now() >= pending.deadline) {
    // Past the listener's limit, which ends well before the sender's wait:
    // the sender is about to report its URLs as not taken, so they are not.
    log_record(LogLevel::warn, kLogTarget, "dropped a hand-over that did not finish in time");
  } else {
    // The handler runs before the acknowledgement, so a sender that receives the acknowledgement
    // knows its URLs were passed on whenever a handler is set.
    if (on_urls) on_urls(std::move(*urls));
    // A sender that has gone misses the answer; SIGPIPE must not end us.
    write_all(fd, std::string_view(&kAck, 1), Clock::now() + kHandOverReadTimeout);
  }
  ::close(fd);
  fd = -1;
}

}  // namespace

void SingleInstance::serve() {
  // The listener is made non-blocking so that accept_all stops at EAGAIN instead of blocking the
  // loop.
  int flags = ::fcntl(m_listen_fd, F_GETFL);
  if (flags >= 0) ::fcntl(m_listen_fd, F_SETFL, flags | O_NONBLOCK);
  std::vector<PendingHandOver> pending;
  for (;;) {
    // Rebuilt on each turn: entry 0 is the listener, entry 1 the wake pipe, and entry i + 2
    // pending connection i, an alignment the read loop below relies on.
    std::vector<pollfd> polled;
    polled.push_back({m_listen_fd, POLLIN, 0});
    polled.push_back({m_wake[0], POLLIN, 0});
    for (const auto& one : pending) polled.push_back({one.fd, POLLIN, 0});
    // With no pending connection, poll waits without limit; otherwise it waits until the nearest
    // deadline, for example 300 ms when two pending connections have 300 and 900 ms left.
    int timeout = -1;
    for (const auto& one : pending) {
      int left = milliseconds_left(one.deadline);
      if (timeout < 0 || left < timeout) timeout = left;
    }
    int ready = ::poll(polled.data(), static_cast<nfds_t>(polled.size()), timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      log_record(LogLevel::error, kLogTarget,
                 "single-instance listener stopped: " + os_error_text(errno));
      break;
    }
    if (m_wake[0] >= 0 && polled[1].revents != 0) break;

    // pending is not resized during this loop: finished entries only get fd -1, and removal comes
    // afterwards, so the indices keep matching polled.
    for (std::size_t i = 0; i < pending.size(); ++i) {
      PendingHandOver& one = pending[i];
      if (polled[i + 2].revents == 0) continue;
      if (read_available(one)) finish(one, m_on_urls);
    }
    for (auto& one : pending)
      if (one.fd >= 0 && Clock::now() >= one.deadline)
        close_pending(one, "dropped a hand-over that did not finish in time");
    std::erase_if(pending, [](const PendingHandOver& one) { return one.fd < 0; });

    // New connections are accepted last, after the erase, so they join pending without disturbing
    // this turn's indices.
    if (polled[0].revents & POLLIN) accept_all(m_listen_fd, pending);
  }
  for (auto& one : pending) close_pending(one, "");
}

}  // namespace orvanel::framework::plugins
