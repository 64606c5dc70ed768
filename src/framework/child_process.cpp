#include "framework/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

#include "framework/os_error.h"

extern char** environ;

namespace orvanel::framework {
namespace {

Error os_error(int error_number) { return make_error(os_error_text(error_number)); }

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

struct Pipe {
  int read_end = -1;
  int write_end = -1;

  Pipe() = default;
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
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
    if (int rc =
            posix_spawn_file_actions_addopen(&m_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0))
      return rc;
    if (stdout_fd >= 0)
      if (int rc = posix_spawn_file_actions_adddup2(&m_actions, stdout_fd, STDOUT_FILENO))
        return rc;
    if (stderr_fd >= 0)
      if (int rc = posix_spawn_file_actions_adddup2(&m_actions, stderr_fd, STDERR_FILENO))
        return rc;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors that libraries of the client opened without close-on-exec
    // must not reach the child either.
    if (int rc = posix_spawn_file_actions_addclosefrom_np(&m_actions, STDERR_FILENO + 1)) return rc;
#endif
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
  return std::any_of(args.begin(), args.end(),
                     [](const std::string& arg) { return arg.find('\0') != std::string::npos; });
}

// Reads both pipes to their end, whichever fills first, so a child writing
// much to one never blocks on it. Keeps at most `max_output` bytes of each.
// Returns 0 or the errno of a failed read.
int drain(int& out_fd, int& err_fd, ProgramOutput& output, std::size_t max_output) {
  std::array<char, 64 * 1024> buffer;
  struct Stream {
    int* fd;
    std::string* text;
  };
  std::array<Stream, 2> streams{Stream{&out_fd, &output.stdout_text},
                                Stream{&err_fd, &output.stderr_text}};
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

// The running children that end with the client. A pid leaves the set before
// it is reaped (the waiter sees the exit with WNOWAIT first), so a pid in the
// set is always still our child, running or a zombie, never a recycled one.
struct ClientChildren {
  std::mutex mutex;
  std::set<pid_t> running;
  bool ending = false;
};

ClientChildren& client_children() {
  static auto* children = new ClientChildren();  // outlives every worker
  return *children;
}

// Waits for the child's end without reaping it; interrupted waits resume.
bool has_ended(pid_t pid, bool block) {
  siginfo_t info{};
  int rc;
  do {
    rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
  } while (rc != 0 && errno == EINTR);
  return rc != 0 || info.si_pid == pid;  // an error means nothing left to wait for
}

// The process ids whose parent is this process, read from /proc.
std::vector<pid_t> own_children() {
  std::vector<pid_t> children;
#ifdef __linux__
  pid_t self = ::getpid();
  DIR* proc = ::opendir("/proc");
  if (!proc) return children;
  while (dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    std::ifstream stat_file("/proc/" + std::string(entry->d_name) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &parent) == 2 && parent == self)
      children.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(proc);
#endif
  return children;
}

}  // namespace

Result<pid_t> spawn_program(const std::string& program, const std::vector<std::string>& args,
                            ProgramLookup lookup, int stdout_fd, int stderr_fd) {
  if (has_nul(program, args)) return make_error(std::string(kNulByteDescription));

  SpawnSetup setup;
  if (int rc = setup.prepare(stdout_fd, stderr_fd)) return os_error(rc);

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = lookup == ProgramLookup::search_path
               ? ::posix_spawnp(&pid, program.c_str(), setup.actions(), setup.attributes(),
                                argv.data(), environ)
               : ::posix_spawn(&pid, program.c_str(), setup.actions(), setup.attributes(),
                               argv.data(), environ);
  if (rc != 0) return os_error(rc);
  return pid;
}

Result<std::optional<int>> wait_for_child(pid_t pid, ChildWait mode) {
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid, &status, mode == ChildWait::poll ? WNOHANG : 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) return os_error(errno);
  if (waited == 0) return std::optional<int>();
  return std::optional<int>(status);
}

Result<ProgramOutput> run_program(const std::string& program, const std::vector<std::string>& args,
                                  ProgramLookup lookup, std::size_t max_output,
                                  ChildLifetime lifetime) {
  if (has_nul(program, args)) return make_error(std::string(kNulByteDescription));

  Pipe out;
  Pipe err;
  if (int rc = out.open()) return os_error(rc);
  if (int rc = err.open()) return os_error(rc);

  const bool ends_with_client = lifetime == ChildLifetime::ends_with_client;
  Result<pid_t> pid = make_error("not started");
  if (ends_with_client) {
    // Started and recorded in one step: the end of the client cannot fall
    // between the two and miss it.
    ClientChildren& children = client_children();
    std::lock_guard lock(children.mutex);
    if (children.ending) return os_error(ECANCELED);
    pid = spawn_program(program, args, lookup, out.write_end, err.write_end);
    if (pid) children.running.insert(*pid);
  } else {
    pid = spawn_program(program, args, lookup, out.write_end, err.write_end);
  }
  if (!pid) return std::move(pid).take_error();

  // Only the child may hold the write ends, or end of file never comes.
  close_fd(out.write_end);
  close_fd(err.write_end);

  ProgramOutput output;
  int read_error = drain(out.read_end, err.read_end, output, max_output);
  // After a read failure the child loses its readers and ends on a broken
  // pipe instead of blocking on a full one; either way it is reaped below.
  close_fd(out.read_end);
  close_fd(err.read_end);

  if (ends_with_client) {
    has_ended(*pid, true);
    ClientChildren& children = client_children();
    std::lock_guard lock(children.mutex);
    children.running.erase(*pid);
  }
  auto status = wait_for_child(*pid, ChildWait::block);
  if (!status) return std::move(status).take_error();
  if (read_error != 0) return os_error(read_error);
  int wait_status = status->value_or(0);
  if (WIFEXITED(wait_status)) output.code = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) output.signal = WTERMSIG(wait_status);
  return output;
}

void end_client_children(std::chrono::milliseconds grace) {
  ClientChildren& children = client_children();
  {
    std::lock_guard lock(children.mutex);
    children.ending = true;
    for (pid_t pid : children.running) ::kill(pid, SIGTERM);
  }
  auto deadline = std::chrono::steady_clock::now() + grace;
  std::unique_lock lock(children.mutex);
  for (;;) {
    bool running = std::any_of(children.running.begin(), children.running.end(),
                               [](pid_t pid) { return !has_ended(pid, false); });
    if (!running) return;
    if (std::chrono::steady_clock::now() >= deadline) {
      for (pid_t pid : children.running)
        if (!has_ended(pid, false)) ::kill(pid, SIGKILL);
      return;
    }
    // Unlocked while sleeping, so that the waiters can take their children.
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    lock.lock();
  }
}

void resume_client_children() {
  ClientChildren& children = client_children();
  std::lock_guard lock(children.mutex);
  children.ending = false;
}

void collect_inherited_children() {
  std::vector<pid_t> inherited = own_children();
  if (inherited.empty()) return;
  std::thread([inherited = std::move(inherited)]() mutable {
    while (!inherited.empty()) {
      std::erase_if(inherited, [](pid_t pid) {
        int status = 0;
        pid_t done;
        do {
          done = ::waitpid(pid, &status, WNOHANG);
        } while (done < 0 && errno == EINTR);
        return done != 0;  // reaped, or no longer ours
      });
      if (!inherited.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }).detach();
}

}  // namespace orvanel::framework
