#include "kindle_clippings/discovery.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "framework/text.h"
#include "kindle_clippings/path_text.h"
#include "kindle_clippings/posix_fs.h"

namespace orvanel::kindle_clippings {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDocumentsDir = "documents";
constexpr std::string_view kSystemDir = "system";

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Calls `visit(name, d_type)` for every entry but "." and "..", in listing order.
// A directory that cannot be opened has no entries; a failing read ends the list.
template <typename Visit>
void list_dir(const fs::path& dir, Visit&& visit) {
  std::unique_ptr<DIR, DirCloser> handle(::opendir(dir.c_str()));
  if (!handle) return;
  while (const dirent* entry = ::readdir(handle.get())) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    visit(name, entry->d_type);
  }
}

bool is_within(const fs::path& path, const fs::path& root) {
  auto at = path.begin();
  for (const auto& component : root) {
    if (at == path.end() || *at != component) return false;
    ++at;
  }
  return true;
}

bool is_directory_following(const fs::path& path) {
  auto status = stat_following(path);
  return status && S_ISDIR(status->st_mode);
}

}  // namespace

DiscoveryRoots system_discovery_roots() {
  DiscoveryRoots roots{fs::path(kVolumesDir), std::nullopt};
  if (const char* home = std::getenv("HOME")) roots.home = std::string(home);
  return roots;
}

fs::path kindle_app_content_dir(std::string_view home) {
  return fs::path(home) / "Library" / "Containers" / "com.amazon.Kindle" / "Data" / "Library" /
         "Application Support" / "Kindle" / "My Kindle Content";
}

bool is_clippings_file_name(const fs::path& path) {
  std::string_view text = path.native();
  // A trailing separator does not name another component.
  while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
  const auto slash = text.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? text : text.substr(slash + 1);
  // Equal under ASCII folding implies the name is ASCII, so valid UTF-8 as well.
  return framework::equals_ignoring_ascii_case(name, kClippingsFileName);
}

bool is_kindle_device(const fs::path& root) {
  return is_directory_following(root / kDocumentsDir) && is_directory_following(root / kSystemDir);
}

void add_kindle_candidate(fs::path candidate, std::string_view source_kind,
                          const fs::path& canonical_root, SeenSet& seen,
                          std::vector<KindleCandidate>& candidates) {
  auto status = stat_following(candidate);
  if (!status || !S_ISREG(status->st_mode)) return;
  if (!is_clippings_file_name(candidate)) return;
  auto canonical = canonical_path(candidate);
  if (!canonical) return;
  // A link named "My Clippings.txt" to a file of another name is not a clippings file.
  if (!is_clippings_file_name(*canonical)) return;
  if (!is_within(*canonical, canonical_root)) return;
  if (!seen.insert(canonical->native()).second) return;
  candidates.push_back({std::move(candidate), std::move(*canonical), source_kind});
}

void scan_kindle_dir(const fs::path& dir, const fs::path& canonical_root, int depth,
                     std::string_view source_kind, SeenSet& seen,
                     std::vector<KindleCandidate>& candidates) {
  if (depth > kDeepestWalkLevel) return;
  list_dir(dir, [&](std::string_view name, unsigned char type) {
    // The listing's type spares a status call for plain files of another name,
    // which are most entries of a large tree.
    if (type == DT_REG && !is_clippings_file_name(fs::path(name))) return;
    fs::path entry = dir / name;
    auto status = stat_following(entry);
    if (!status) return;
    if (S_ISREG(status->st_mode) && is_clippings_file_name(entry)) {
      add_kindle_candidate(std::move(entry), source_kind, canonical_root, seen, candidates);
    } else if (S_ISDIR(status->st_mode)) {
      scan_kindle_dir(entry, canonical_root, depth + 1, source_kind, seen, candidates);
    }
  });
}

std::vector<KindleCandidate> scan_kindle_candidates(const DiscoveryRoots& roots) {
  std::vector<fs::path> root_paths;
  list_dir(roots.volumes_dir, [&](std::string_view name, unsigned char) {
    root_paths.push_back(roots.volumes_dir / name);
  });
  if (roots.home) root_paths.push_back(kindle_app_content_dir(*roots.home));

  SeenSet seen;
  std::vector<KindleCandidate> candidates;
  for (const fs::path& root : root_paths) {
    // A volume that is a link to a directory counts as a directory.
    if (!is_directory_following(root)) continue;
    auto canonical_root = canonical_path(root);
    if (!canonical_root) continue;
    const bool device = is_kindle_device(root);
    const std::string_view kind = device ? kSourceKindDevice : kSourceKindDirectory;
    add_kindle_candidate(root / kDocumentsDir / kClippingsFileName, kind, *canonical_root, seen,
                         candidates);
    add_kindle_candidate(root / kClippingsFileName, kind, *canonical_root, seen, candidates);
    // Other roots (arbitrary disks) are only probed, never walked.
    if (device || contains_kindle_folded(utf8_lossy(root.native())))
      scan_kindle_dir(root, *canonical_root, 0, kind, seen, candidates);
  }
  return candidates;
}

}  // namespace orvanel::kindle_clippings
