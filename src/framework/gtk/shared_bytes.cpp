/*
 * SharedBytes owns one memfd descriptor: seal writes the bytes, seals the file against any change
 * and returns it, and on each failure path the destructor of the local object closes the
 * descriptor; fd_list wraps it for a GIO message.
 */
#include "framework/gtk/shared_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace orvanel::framework::gtk {

std::optional<SharedBytes> SharedBytes::seal(std::span<const std::uint8_t> bytes) {
  const int fd = memfd_create("orvanel-reply", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return std::nullopt;
  SharedBytes shared(fd);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write counts as failure so the loop cannot spin; partial writes continue, e.g.
    // 100 KiB written as 64 then 36.
    if (n <= 0) return std::nullopt;
    written += static_cast<std::size_t>(n);
  }
  if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
    return std::nullopt;
  return shared;
}

// The source is set to -1 so its destructor does not close the moved descriptor.
SharedBytes::SharedBytes(SharedBytes&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }

SharedBytes::~SharedBytes() {
  if (m_fd >= 0) close(m_fd);
}

GUnixFDList* SharedBytes::fd_list() const {
  GUnixFDList* list = g_unix_fd_list_new();
  g_unix_fd_list_append(list, m_fd, nullptr);
  return list;
}

}  // namespace orvanel::framework::gtk
