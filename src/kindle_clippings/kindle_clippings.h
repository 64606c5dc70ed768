// Discovery and guarded reading of Kindle "My Clippings.txt" files.
//
// Owns the two commands `find_kindle_clippings` and `read_kindle_clippings_file`
// and the operations beneath them. Nothing is cached: every call walks the roots
// afresh, so a read sees exactly what a discovery at that moment sees.
//
// Threads: the command entries run synchronously on the thread that delivers the
// call (the main thread) and answer before they return. The operations touch no
// shared state and may be called from any thread.
//
// Failures: discovery never fails; whatever cannot be listed, examined or
// resolved is skipped. A read fails with one of the fixed message texts of
// kindle_messages.h, which the command entry sends as the rejected value.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "framework/invoke.h"
#include "framework/result.h"

namespace orvanel::kindle_clippings {

// 25 MiB. A longer file is refused; the read stops one byte past it.
inline constexpr std::uint64_t KINDLE_CLIPPINGS_MAX_BYTES = 26'214'400;
inline constexpr std::uint64_t kKindleClippingsReadLimit = KINDLE_CLIPPINGS_MAX_BYTES + 1;

inline constexpr std::string_view kClippingsFileName = "My Clippings.txt";
inline constexpr std::string_view kVolumesDir = "/Volumes";
inline constexpr std::string_view kSourceKindDevice = "kindle-device";
inline constexpr std::string_view kSourceKindDirectory = "directory";
// The walk lists the root (level 0) and directories down to this level.
inline constexpr int kDeepestWalkLevel = 3;

// Milliseconds since the epoch can outgrow 64 bits for far-future times.
using ModifiedMs = unsigned __int128;

// One file accepted by a discovery; lives for one command call.
struct KindleCandidate {
  std::filesystem::path discovered_path;  // root joined with entry names, links kept
  std::filesystem::path canonical_path;   // every link, "." and ".." resolved
  std::string_view source_kind;           // kSourceKindDevice or kSourceKindDirectory
};

// One element of the reply of `find_kindle_clippings`.
struct KindleClippingsEntry {
  std::string path;          // discovered path, lossy UTF-8
  std::string display_name;  // "<parent> / My Clippings.txt" or "My Clippings.txt"
  std::string source_kind;
  std::uint64_t file_size = 0;
  std::optional<ModifiedMs> modified_ms;  // none before 1970
};

// Where a discovery looks. The commands pass the fixed places (system_discovery_roots);
// tests pass temporary trees.
struct DiscoveryRoots {
  std::filesystem::path volumes_dir;  // whose entries are volume roots
  std::optional<std::string> home;    // HOME, when set
};

// "/Volumes" and the HOME of the process environment, read now.
DiscoveryRoots system_discovery_roots();

// The Kindle desktop application's content folder below `home`, used unchanged
// (an empty HOME gives a relative path).
std::filesystem::path kindle_app_content_dir(std::string_view home);

using SeenSet = std::unordered_set<std::string>;

bool is_clippings_file_name(const std::filesystem::path& path);
bool is_kindle_device(const std::filesystem::path& root);

std::vector<KindleCandidate> scan_kindle_candidates(const DiscoveryRoots& roots);
void add_kindle_candidate(std::filesystem::path candidate, std::string_view source_kind,
                          const std::filesystem::path& canonical_root, SeenSet& seen,
                          std::vector<KindleCandidate>& candidates);
void scan_kindle_dir(const std::filesystem::path& dir, const std::filesystem::path& canonical_root,
                     int depth, std::string_view source_kind, SeenSet& seen,
                     std::vector<KindleCandidate>& candidates);

std::optional<KindleClippingsEntry> kindle_entry_from_candidate(const KindleCandidate& candidate);

// Newest first, entries without a time last, then by path bytes.
std::strong_ordering compare_clippings_entries(const KindleClippingsEntry& a,
                                               const KindleClippingsEntry& b);

// Reads at most the limit plus one byte. Opens without following a final link and
// without blocking, and refuses anything but a regular file on the descriptor, so
// a name swapped for a FIFO or device after its status was taken cannot stall.
framework::Result<std::vector<std::uint8_t>> read_clippings_file_limited(
    const std::filesystem::path& path, std::uint64_t size_hint);

// The bodies of the two commands, with the roots passed in.
std::vector<KindleClippingsEntry> discover_kindle_clippings(const DiscoveryRoots& roots);
framework::Result<std::vector<std::uint8_t>> read_kindle_clippings(std::string_view path,
                                                                   const DiscoveryRoots& roots);

// Compact JSON array of entries, keys in reply order.
std::string kindle_entries_json_text(const std::vector<KindleClippingsEntry>& entries);

// Command entries for the dispatcher; synchronous, main thread.
void find_kindle_clippings(framework::Invoke call);
void read_kindle_clippings_file(framework::Invoke call);

}  // namespace orvanel::kindle_clippings
