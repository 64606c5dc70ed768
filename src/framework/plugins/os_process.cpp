#include "framework/plugins/os_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "framework/os_error.h"

#ifdef __APPLE__
#include <crt_externs.h>
#endif

extern char** environ;

namespace orvanel::framework::plugins {
namespace {

constexpr std::string_view kNulByte = "nul byte found in provided data";

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

struct Pipe {
  int read_end = -1;
  int write_end = -1;

  ~Pipe() {
    close_fd(read_end);
    close_fd(write_end);
  }

  int open() {
    int fds[2];
    // Close-on-exec from the start: a child spawned by another thread at the
    // same moment must not inherit an end and keep it open.
#ifdef __APPLE__
    if (::pipe(fds) != 0) return errno;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#else
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
#endif
    read_end = fds[0];
    write_end = fds[1];
    return 0;
  }
};

// File actions and attributes of every child: /dev/null as input, the given
// descriptors (or the client's own) as output, nothing else inherited, and
// default signal dispositions.
class SpawnSetup {
 public:
  SpawnSetup() {
    m_actions_error = posix_spawn_file_actions_init(&m_actions);
    m_attributes_error = posix_spawnattr_init(&m_attributes);
  }
  ~SpawnSetup() {
    if (m_actions_error == 0) posix_spawn_file_actions_destroy(&m_actions);
    if (m_attributes_error == 0) posix_spawnattr_destroy(&m_attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // `stdout_fd`/`stderr_fd` below 0 leave the client's own streams.
  int prepare(int stdout_fd, int stderr_fd) {
    if (m_actions_error != 0) return m_actions_error;
    if (m_attributes_error != 0) return m_attributes_error;
    if (int rc = posix_spawn_file_actions_addopen(&m_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0))
      return rc;
    if (stdout_fd >= 0)
      if (int rc = posix_spawn_file_actions_adddup2(&m_actions, stdout_fd, STDOUT_FILENO)) return rc;
    if (stderr_fd >= 0)
      if (int rc = posix_spawn_file_actions_adddup2(&m_actions, stderr_fd, STDERR_FILENO)) return rc;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors that libraries of the client opened without close-on-exec
    // must not reach the child either.
    if (int rc = posix_spawn_file_actions_addclosefrom_np(&m_actions, STDERR_FILENO + 1)) return rc;
#endif
    sigset_t empty;
    sigemptyset(&empty);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    if (int rc = posix_spawnattr_setsigmask(&m_attributes, &empty)) return rc;
    if (int rc = posix_spawnattr_setsigdefault(&m_attributes, &defaults)) return rc;
    return posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }

  const posix_spawn_file_actions_t* actions() const { return &m_actions; }
  const posix_spawnattr_t* attributes() const { return &m_attributes; }

 private:
  posix_spawn_file_actions_t m_actions;
  posix_spawnattr_t m_attributes;
  int m_actions_error;
  int m_attributes_error;
};

bool has_nul(const std::string& program, const std::vector<std::string>& args) {
  if (program.find('\0') != std::string::npos) return true;
  for (const auto& arg : args)
    if (arg.find('\0') != std::string::npos) return true;
  return false;
}

std::vector<char*> make_argv(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Reads both pipes to their end, whichever fills first, so a child writing
// much to one never blocks on it. Keeps at most `max_output` bytes of each.
int drain(int& out_fd, int& err_fd, ProgramOutput& output, std::size_t max_output) {
  std::array<char, 64 * 1024> buffer;
  struct Stream {
    int* fd;
    std::string* text;
  };
  std::array<Stream, 2> streams{Stream{&out_fd, &output.stdout_text}, Stream{&err_fd, &output.stderr_text}};
  while (out_fd >= 0 || err_fd >= 0) {
    std::array<pollfd, 2> polled{};
    std::array<Stream*, 2> polled_streams{};
    nfds_t count = 0;
    for (Stream& stream : streams) {
      if (*stream.fd < 0) continue;
      polled_streams[count] = &stream;
      polled[count++] = pollfd{*stream.fd, POLLIN, 0};
    }
    if (::poll(polled.data(), count, -1) < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (polled[i].revents == 0) continue;
      Stream& stream = *polled_streams[i];
      ssize_t got = ::read(*stream.fd, buffer.data(), buffer.size());
      if (got > 0) {
        std::size_t room = max_output - std::min(max_output, stream.text->size());
        std::size_t kept = std::min(room, static_cast<std::size_t>(got));
        stream.text->append(buffer.data(), kept);
        if (kept < static_cast<std::size_t>(got)) output.truncated = true;
        continue;
      }
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      int error = got < 0 ? errno : 0;
      close_fd(*stream.fd);
      if (error != 0) return error;
    }
  }
  return 0;
}

pid_t wait_for(pid_t pid, int* status, int options) {
  pid_t waited;
  do {
    waited = ::waitpid(pid, status, options);
  } while (waited < 0 && errno == EINTR);
  return waited;
}

}  // namespace

Result<ProgramOutput> run_program(const std::string& program, const std::vector<std::string>& args,
                                  std::size_t max_output) {
  if (has_nul(program, args)) return make_error(std::string(kNulByte));
  auto failed = [&](int error) { return make_error("failed to run " + program + ": " + os_error_text(error)); };

  Pipe out;
  Pipe err;
  if (int rc = out.open()) return failed(rc);
  if (int rc = err.open()) return failed(rc);
  SpawnSetup setup;
  if (int rc = setup.prepare(out.write_end, err.write_end)) return failed(rc);

  std::vector<char*> argv = make_argv(program, args);
  pid_t pid = -1;
  if (int rc = ::posix_spawn(&pid, program.c_str(), setup.actions(), setup.attributes(), argv.data(), environ))
    return failed(rc);

  // Only the child may hold the write ends, or end of file never comes.
  close_fd(out.write_end);
  close_fd(err.write_end);

  ProgramOutput output;
  int read_error = drain(out.read_end, err.read_end, output, max_output);
  // After a read failure the child ends on a broken pipe instead of blocking.
  close_fd(out.read_end);
  close_fd(err.read_end);

  int status = 0;
  if (wait_for(pid, &status, 0) < 0) return failed(errno);
  if (read_error != 0) return failed(read_error);
  if (WIFEXITED(status)) output.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) output.signal = WTERMSIG(status);
  return output;
}

const char* system_opener_name() {
#ifdef __APPLE__
  return "/usr/bin/open";
#else
  return "xdg-open";
#endif
}

Result<void> run_system_opener(const std::vector<std::string>& args, int grace_ms) {
  std::string opener = system_opener_name();
  if (has_nul(opener, args)) return make_error(std::string(kNulByte));
  auto failed = [&](int error) { return make_error("failed to run " + opener + ": " + os_error_text(error)); };

  SpawnSetup setup;
  if (int rc = setup.prepare(-1, -1)) return failed(rc);
  std::vector<char*> argv = make_argv(opener, args);
  pid_t pid = -1;
#ifdef __APPLE__
  int rc = ::posix_spawn(&pid, opener.c_str(), setup.actions(), setup.attributes(), argv.data(), environ);
#else
  // By name through PATH, as the desktop expects (and tests can stand it in).
  int rc = ::posix_spawnp(&pid, opener.c_str(), setup.actions(), setup.attributes(), argv.data(), environ);
#endif
  if (rc != 0) return failed(rc);

  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(grace_ms);
  for (;;) {
    int status = 0;
    pid_t waited = wait_for(pid, &status, WNOHANG);
    if (waited < 0) return failed(errno);
    if (waited == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
      if (WIFEXITED(status))
        return make_error(opener + " failed with exit status " + std::to_string(WEXITSTATUS(status)));
      return make_error(opener + " ended by signal " + std::to_string(WTERMSIG(status)));
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::thread([pid] {
    int status = 0;
    wait_for(pid, &status, 0);
  }).detach();
  return {};
}

std::vector<std::string> own_command_line() {
  std::vector<std::string> args;
#ifdef __APPLE__
  int argc = *_NSGetArgc();
  char** argv = *_NSGetArgv();
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
#else
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    args.push_back(text.substr(start, end - start));
    start = end + 1;
  }
#endif
  return args;
}

}  // namespace orvanel::framework::plugins
