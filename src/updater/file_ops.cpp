/*
 * Wraps POSIX stat, unlink, rename and open/write, plus std::filesystem, in calls that return
 * framework Results, turning errno into the text that framework::os_error_text gives. Every call
 * that takes a path first rejects one that holds a NUL byte, because c_str() would cut the path at
 * that byte and name a different file. WriteFile owns one descriptor from open until close or
 * destruction. A move hands the descriptor over and leaves -1 in the source, so only one object
 * ever closes it.
 */
#include "updater/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "framework/os_error.h"
#include "updater/updater.h"

namespace orvanel::updater {

namespace {

constexpr const char* kNulInPath = "file name contained an unexpected NUL byte";

bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

// Reads errno, so it must be called right after the failing system call, before anything else can
// change it.
framework::Error last_os_error() { return framework::make_error(framework::os_error_text(errno)); }

}  // namespace

// A NUL path and any stat failure (missing file, no permission) both count as absent; no error is
// reported.
bool path_exists(const std::string& path) {
  struct stat info {};
  return !has_nul(path) && ::stat(path.c_str(), &info) == 0;
}

framework::Result<std::uint64_t> file_size(const std::string& path) {
  if (has_nul(path)) return framework::make_error(kNulInPath);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return last_os_error();
  return static_cast<std::uint64_t>(info.st_size);
}

framework::Result<void> create_directories(const std::string& path) {
  if (has_nul(path)) return framework::make_error(kNulInPath);
  std::error_code error;
  std::filesystem::create_directories(path, error);
  // Errors in the generic or system category carry an errno value, so they get the same text as
  // the POSIX calls; any other category falls back to its own message.
  if (error) {
    if (error.category() == std::generic_category() || error.category() == std::system_category())
      return framework::make_error(framework::os_error_text(error.value()));
    return framework::make_error(error.message());
  }
  return {};
}

framework::Result<void> remove_file(const std::string& path) {
  if (has_nul(path)) return framework::make_error(kNulInPath);
  if (::unlink(path.c_str()) != 0) return last_os_error();
  return {};
}

framework::Result<void> rename_file(const std::string& from, const std::string& to) {
  if (has_nul(from) || has_nul(to)) return framework::make_error(kNulInPath);
  if (::rename(from.c_str(), to.c_str()) != 0) return last_os_error();
  return {};
}

std::string parent_directory(const std::string& path) {
  return std::filesystem::path(path).parent_path().string();
}

framework::Result<WriteFile> WriteFile::open(const std::string& path, Mode mode) {
  if (has_nul(path)) return framework::make_error(kNulInPath);
  // O_CLOEXEC keeps the descriptor out of child processes. Append keeps the bytes already on disk,
  // and truncate empties an existing file. The process umask filters 0666.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == Mode::append ? O_APPEND : O_TRUNC);
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return last_os_error();
  return WriteFile(fd);
}

WriteFile::WriteFile(WriteFile&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }

WriteFile& WriteFile::operator=(WriteFile&& other) noexcept {
  // Without this check a self-move would close the descriptor it is about to keep.
  if (this != &other) {
    close();
    m_fd = other.m_fd;
    other.m_fd = -1;
  }
  return *this;
}

WriteFile::~WriteFile() { close(); }

framework::Result<void> WriteFile::write_all(std::span<const char> bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
    if (written < 0) {
      // An interrupted write moved no bytes, so retrying the same span loses nothing.
      if (errno == EINTR) continue;
      return last_os_error();
    }
    // A short write leaves the rest of the span. For example, 100 bytes with 60 written leaves the
    // last 40 for the next pass.
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

void WriteFile::close() {
  if (m_fd >= 0) {
    ::close(m_fd);
    // Resetting to -1 lets a later close() or the destructor do nothing instead of closing a
    // number that may since have been reused.
    m_fd = -1;
  }
}

}  // namespace orvanel::updater
