// A temporary directory tree of real files, directories and symbolic links,
// removed with everything below it when the fixture ends.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "framework/text.h"
#include "kindle_clippings/discovery.h"
#include "kindle_clippings/entries.h"
#include "kindle_clippings/kindle_clippings.h"
#include "kindle_clippings/read.h"
#include "support/temp_files.h"

namespace orvanel::kindle_clippings::testing {

namespace fs = std::filesystem;

class TempTree {
 public:
  TempTree() : m_dir(without_kindle_in_path()), m_root(m_dir.path()) {}
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const fs::path& root() const { return m_root; }
  fs::path operator/(const fs::path& relative) const { return m_root / relative; }

  fs::path dir(const fs::path& relative) const {
    fs::create_directories(m_root / relative);
    return m_root / relative;
  }

  fs::path file(const fs::path& relative, std::string_view content = "clip") const {
    const fs::path path = m_root / relative;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + path.native());
    return path;
  }

  // A file of `size` bytes without writing them (a hole reads as zeros).
  fs::path sparse_file(const fs::path& relative, std::uint64_t size) const {
    const fs::path path = file(relative, "");
    if (::truncate(path.c_str(), static_cast<off_t>(size)) != 0)
      throw std::runtime_error("truncate failed");
    return path;
  }

  fs::path link(const fs::path& relative, const fs::path& target) const {
    const fs::path path = m_root / relative;
    fs::create_directories(path.parent_path());
    fs::create_symlink(target, path);
    return path;
  }

  static void set_mtime(const fs::path& path, std::int64_t seconds, long nanoseconds = 0) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = nanoseconds;
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
      throw std::runtime_error("utimensat failed");
  }

  // Roots for a discovery: volumes in <tree>/Volumes, HOME at <tree>/home.
  DiscoveryRoots roots() const { return {m_root / "Volumes", (m_root / "home").native()}; }
  fs::path kindle_app_dir() const { return kindle_app_content_dir((m_root / "home").native()); }

 private:
  // The tree's own path must not contain "kindle", or every root below it
  // would be walked.
  static orvanel::testing::TempDir without_kindle_in_path() {
    for (;;) {
      orvanel::testing::TempDir dir("orvanel-kc");
      if (framework::to_ascii_lower(dir.path().native()).find("kindle") == std::string::npos)
        return dir;
    }
  }

  orvanel::testing::TempDir m_dir;
  const fs::path& m_root;
};

}  // namespace orvanel::kindle_clippings::testing
