#include "framework/gtk/shared_bytes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace orvanel::framework::gtk {
namespace {

// The descriptor a reader receives, as the page's web process does.
int received_fd(const SharedBytes& shared) {
  GUnixFDList* list = shared.fd_list();
  const int fd = g_unix_fd_list_get(list, 0, nullptr);
  g_object_unref(list);
  return fd;
}

TEST(SharedBytes, ReaderMapsTheSameBytesAndCannotChangeThem) {
  std::vector<std::uint8_t> bytes((1 << 20) + 3);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
  auto shared = SharedBytes::seal(bytes);
  ASSERT_TRUE(shared);
  const int fd = received_fd(*shared);
  ASSERT_GE(fd, 0);

  struct stat info {};
  ASSERT_EQ(fstat(fd, &info), 0);
  ASSERT_EQ(static_cast<std::size_t>(info.st_size), bytes.size());
  void* mapped = mmap(nullptr, bytes.size(), PROT_READ, MAP_SHARED, fd, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  EXPECT_EQ(std::memcmp(mapped, bytes.data(), bytes.size()), 0);
  munmap(mapped, bytes.size());

  // Sealed: a receiver (or a late writer) can neither shrink, grow nor
  // write, so a reader's mapping never faults on a vanished page.
  const int seals = fcntl(fd, F_GET_SEALS);
  EXPECT_EQ(seals & (F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL),
            F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  EXPECT_NE(ftruncate(fd, 1), 0);
  const char byte = 0;
  EXPECT_LT(pwrite(fd, &byte, 1, 0), 0);
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(mmap(nullptr, bytes.size(), PROT_WRITE, MAP_SHARED, fd, 0), MAP_FAILED);
  close(fd);
}

TEST(SharedBytes, AnEmptyReplyIsAnEmptyFile) {
  auto shared = SharedBytes::seal({});
  ASSERT_TRUE(shared);
  const int fd = received_fd(*shared);
  struct stat info {};
  ASSERT_EQ(fstat(fd, &info), 0);
  EXPECT_EQ(info.st_size, 0);
  close(fd);
}

}  // namespace
}  // namespace orvanel::framework::gtk
