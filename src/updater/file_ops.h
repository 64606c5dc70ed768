// The blocking file-system calls of the download, each failing with the
// system's text for the error and its number ("No such file or directory
// (os error 2)"). Paths are used as given; one with a NUL byte fails every
// call. Any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "framework/result.h"

namespace orvanel::updater {

// Size of the file at the path, following symbolic links.
framework::Result<std::uint64_t> file_size(const std::string& path);

// The directory and all missing ancestors; an existing directory is fine.
framework::Result<void> create_directories(const std::string& path);

framework::Result<void> remove_file(const std::string& path);
framework::Result<void> rename_file(const std::string& from, const std::string& to);

// The directory part of a path, empty when there is none ("a.bin" -> "").
std::string parent_directory(const std::string& path);

// An open file descriptor, closed when dropped.
class WriteFile {
 public:
  enum class Mode { append, truncate };

  static framework::Result<WriteFile> open(const std::string& path, Mode mode);

  WriteFile(WriteFile&& other) noexcept;
  WriteFile& operator=(WriteFile&& other) noexcept;
  WriteFile(const WriteFile&) = delete;
  WriteFile& operator=(const WriteFile&) = delete;
  ~WriteFile();

  // Writes every byte, retrying short writes and interruptions.
  framework::Result<void> write_all(std::span<const char> bytes);
  void close();

 private:
  explicit WriteFile(int fd) : m_fd(fd) {}
  int m_fd = -1;
};

}  // namespace orvanel::updater
