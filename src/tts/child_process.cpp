#include "tts/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "framework/os_error.h"

extern char** environ;

namespace orvanel::tts {
namespace {

constexpr std::string_view kNulByteDescription = "nul byte found in provided data";

framework::Error os_error(int error_number) {
  return framework::make_error(framework::os_error_text(error_number));
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

struct PipePair {
  int read_end = -1;
  int write_end = -1;

  ~PipePair() {
    close_fd(read_end);
    close_fd(write_end);
  }

  int open() {
    int fds[2];
    // Close-on-exec from the start, so a program spawned by another thread at
    // the same moment cannot inherit either end and hold it open.
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    read_end = fds[0];
    write_end = fds[1];
    return 0;
  }
};

class SpawnActions {
 public:
  SpawnActions() { m_error = posix_spawn_file_actions_init(&m_actions); }
  ~SpawnActions() {
    if (m_error == 0) posix_spawn_file_actions_destroy(&m_actions);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;

  int prepare(int stdout_fd, int stderr_fd) {
    if (m_error != 0) return m_error;
    if (int rc = posix_spawn_file_actions_addopen(&m_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0))
      return rc;
    if (int rc = posix_spawn_file_actions_adddup2(&m_actions, stdout_fd, STDOUT_FILENO)) return rc;
    if (int rc = posix_spawn_file_actions_adddup2(&m_actions, stderr_fd, STDERR_FILENO)) return rc;
    // Descriptors that other libraries of the client opened without
    // close-on-exec must not reach the child either.
    return posix_spawn_file_actions_addclosefrom_np(&m_actions, STDERR_FILENO + 1);
  }

  const posix_spawn_file_actions_t* get() const { return &m_actions; }

 private:
  posix_spawn_file_actions_t m_actions;
  int m_error;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { m_error = posix_spawnattr_init(&m_attributes); }
  ~SpawnAttributes() {
    if (m_error == 0) posix_spawnattr_destroy(&m_attributes);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  int prepare() {
    if (m_error != 0) return m_error;
    // The worker's signal mask and an ignored SIGPIPE of the client are not
    // the child's business: it starts with the defaults.
    sigset_t empty;
    sigemptyset(&empty);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    if (int rc = posix_spawnattr_setsigmask(&m_attributes, &empty)) return rc;
    if (int rc = posix_spawnattr_setsigdefault(&m_attributes, &defaults)) return rc;
    return posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }

  const posix_spawnattr_t* get() const { return &m_attributes; }

 private:
  posix_spawnattr_t m_attributes;
  int m_error;
};

// Reads both pipes until each reports end of file, whichever fills first, so
// a child writing much to one of them never blocks on it. Returns 0 or errno.
int drain(int& stdout_fd, int& stderr_fd) {
  std::array<char, 64 * 1024> buffer;
  std::array<int*, 2> fds{&stdout_fd, &stderr_fd};
  while (stdout_fd >= 0 || stderr_fd >= 0) {
    std::array<pollfd, 2> polled{};
    nfds_t count = 0;
    for (int* fd : fds)
      if (*fd >= 0) polled[count++] = pollfd{*fd, POLLIN, 0};
    if (::poll(polled.data(), count, -1) < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (polled[i].revents == 0) continue;
      ssize_t got = ::read(polled[i].fd, buffer.data(), buffer.size());
      if (got > 0) continue;
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      int error = got < 0 ? errno : 0;
      for (int* fd : fds)
        if (*fd == polled[i].fd) close_fd(*fd);
      if (error != 0) return error;
    }
  }
  return 0;
}

}  // namespace

bool ChildExit::success() const { return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0; }

framework::Result<ChildExit> run_to_end(const std::string& program,
                                        const std::vector<std::string>& args) {
  if (program.find('\0') != std::string::npos)
    return framework::make_error(std::string(kNulByteDescription));
  for (const auto& arg : args)
    if (arg.find('\0') != std::string::npos)
      return framework::make_error(std::string(kNulByteDescription));

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  PipePair out;
  PipePair err;
  if (int rc = out.open()) return os_error(rc);
  if (int rc = err.open()) return os_error(rc);

  SpawnActions actions;
  if (int rc = actions.prepare(out.write_end, err.write_end)) return os_error(rc);
  SpawnAttributes attributes;
  if (int rc = attributes.prepare()) return os_error(rc);

  pid_t pid = -1;
  if (int rc = ::posix_spawnp(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(),
                              environ))
    return os_error(rc);

  // Only the child may hold the write ends, or end of file never comes.
  close_fd(out.write_end);
  close_fd(err.write_end);

  int read_error = drain(out.read_end, err.read_end);
  // On a read failure the child loses its readers and ends on a broken pipe
  // instead of blocking on a full one; either way it is reaped below.
  close_fd(out.read_end);
  close_fd(err.read_end);

  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) return os_error(errno);
  if (read_error != 0) return os_error(read_error);
  return ChildExit{status};
}

}  // namespace orvanel::tts
