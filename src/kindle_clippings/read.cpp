#include "kindle_clippings/read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "kindle_clippings/discovery.h"
#include "kindle_clippings/kindle_messages.h"
#include "kindle_clippings/posix_fs.h"

namespace orvanel::kindle_clippings {

namespace fs = std::filesystem;
using framework::make_error;
using framework::Result;
using Bytes = std::vector<std::uint8_t>;

static_assert(KINDLE_CLIPPINGS_MAX_BYTES == 25u * 1024 * 1024,
              "kMessageTooLarge states the limit as 25 MB");

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : m_fd(fd) {}
  ~FileDescriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

constexpr std::size_t kGrowStep = 64 * 1024;

}  // namespace

Result<Bytes> read_clippings_file_limited(const fs::path& path, std::uint64_t size_hint) {
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer. O_NOFOLLOW:
  // the path was resolved already; a link appearing at its end is not followed.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (file.get() < 0) return make_error(read_failed_message(errno));

  struct stat status;
  if (::fstat(file.get(), &status) != 0) return make_error(read_failed_message(errno));
  // Checked on what was opened, not on the name: it may have been swapped.
  if (!S_ISREG(status.st_mode)) return make_error(std::string(kMessageNotRegularFile));
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags >= 0) ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);

  Bytes buffer;
  std::size_t total = 0;
  try {
    // One byte past the expected size, so that reaching the end does not regrow.
    if (size_hint > 0)
      buffer.resize(static_cast<std::size_t>(std::min(size_hint, KINDLE_CLIPPINGS_MAX_BYTES)) + 1);
    while (total < kKindleClippingsReadLimit) {
      if (total == buffer.size()) {
        const std::size_t grown = std::max(buffer.size() * 2, kGrowStep);
        buffer.resize(
            static_cast<std::size_t>(std::min<std::uint64_t>(grown, kKindleClippingsReadLimit)));
      }
      const ssize_t count = ::read(file.get(), buffer.data() + total, buffer.size() - total);
      if (count == 0) break;
      if (count < 0) {
        if (errno == EINTR) continue;
        return make_error(read_failed_message(errno));
      }
      total += static_cast<std::size_t>(count);
    }
  } catch (const std::bad_alloc&) {
    return make_error(out_of_memory_message());
  }

  // The file grew past the limit after its status was taken.
  if (total > KINDLE_CLIPPINGS_MAX_BYTES) return make_error(std::string(kMessageTooLarge));
  buffer.resize(total);
  return buffer;
}

Result<Bytes> read_kindle_clippings(std::string_view path_text, const DiscoveryRoots& roots) {
  const fs::path path(path_text);
  if (!is_clippings_file_name(path)) return make_error(std::string(kMessageNotClippingsName));

  auto canonical = canonical_path(path);
  if (!canonical) return make_error(read_failed_message(errno));

  // Only what a discovery finds right now may be read.
  const auto candidates = scan_kindle_candidates(roots);
  const bool discovered =
      std::any_of(candidates.begin(), candidates.end(),
                  [&](const KindleCandidate& c) { return c.canonical_path == *canonical; });
  if (!discovered) return make_error(std::string(kMessageNotDiscovered));

  auto status = stat_following(*canonical);
  if (!status) return make_error(read_failed_message(errno));
  if (!S_ISREG(status->st_mode)) return make_error(std::string(kMessageNotRegularFile));
  const auto size = static_cast<std::uint64_t>(status->st_size);
  if (size > KINDLE_CLIPPINGS_MAX_BYTES) return make_error(std::string(kMessageTooLarge));

  return read_clippings_file_limited(*canonical, size);
}

}  // namespace orvanel::kindle_clippings
