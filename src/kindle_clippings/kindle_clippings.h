// Discovery and guarded reading of Kindle "My Clippings.txt" files.
//
// Owns the two commands `find_kindle_clippings` and `read_kindle_clippings_file`
// and the operations beneath them. Nothing is cached: every call walks the roots
// afresh, so a read sees exactly what a discovery at that moment sees.
//
// Threads: the command entries run on the thread that delivers the call (the
// main thread) and return their answer. The operations touch no shared state and
// may be called from any thread.
//
// Failures: discovery never fails; whatever cannot be listed, examined or
// resolved is skipped. A read fails with one of the fixed message texts of
// kindle_messages.h, which the command entry returns as its error.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "framework/command_table.h"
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

// Command entries for the dispatcher's table; main thread. The find answers
// JSON text already written (its times may exceed 64 bits), the read the
// file's bytes.
framework::CommandResult find_kindle_clippings(framework::Invoke& call);
framework::CommandResult read_kindle_clippings_file(framework::Invoke& call);

}  // namespace orvanel::kindle_clippings
