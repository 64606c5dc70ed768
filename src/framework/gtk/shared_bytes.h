// Bytes in a sealed memfd, to be handed to another process: once sealed they
// can neither change nor shrink under the reader's mapping.
#pragma once

#include <gio/gunixfdlist.h>

#include <cstdint>
#include <optional>
#include <span>

namespace orvanel::framework::gtk {

class SharedBytes {
 public:
  // Nothing when the memfd cannot be made (no memory, no memfd support).
  static std::optional<SharedBytes> seal(std::span<const std::uint8_t> bytes);

  SharedBytes(SharedBytes&& other) noexcept;
  SharedBytes& operator=(SharedBytes&&) = delete;
  ~SharedBytes();

  // A new list holding a duplicate of the descriptor (the caller owns it).
  GUnixFDList* fd_list() const;

 private:
  explicit SharedBytes(int fd) : m_fd(fd) {}
  int m_fd;
};

}  // namespace orvanel::framework::gtk
