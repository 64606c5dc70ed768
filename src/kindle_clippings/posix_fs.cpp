/*
 * Wraps stat and realpath so that a failure comes back as nullopt with errno left for the caller
 * to read. It also builds the read-failure messages by putting the shared read-failed prefix
 * before an OS error description or before "out of memory".
 */
#include "kindle_clippings/posix_fs.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "framework/os_error.h"
#include "kindle_clippings/kindle_messages.h"

namespace orvanel::kindle_clippings {

std::optional<struct stat> stat_following(const std::filesystem::path& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return status;
}

std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  // A page's path may hold a NUL; the system would resolve only the part before it.
  if (path.native().find('\0') != std::string::npos) {
    // Set by hand so a caller reading errno after nullopt sees EINVAL, just as it would after a
    // system failure.
    errno = EINVAL;
    return std::nullopt;
  }
  // Given a null buffer, realpath allocates the result itself; it is copied into a path and
  // released with free.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::filesystem::path result(resolved);
  std::free(resolved);
  return result;
}

std::string read_failed_message(int error_number) {
  return std::string(kMessageReadFailedPrefix) + framework::os_error_text(error_number);
}

std::string out_of_memory_message() {
  return std::string(kMessageReadFailedPrefix) + "out of memory";
}

}  // namespace orvanel::kindle_clippings
