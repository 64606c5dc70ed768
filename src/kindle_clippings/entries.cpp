/*
 * Turns the candidates of a discovery into reply entries and serialises them. Each candidate is
 * stat-ed again through its canonical path and dropped if it is no longer a regular file. The
 * entries are then stable-sorted, newest first, and written as a JSON array by hand so that
 * 128-bit times keep every digit.
 */
#include "kindle_clippings/entries.h"

#include <sys/stat.h>

#include <algorithm>

#include "framework/json.h"
#include "kindle_clippings/discovery.h"
#include "kindle_clippings/path_text.h"
#include "kindle_clippings/posix_fs.h"

namespace orvanel::kindle_clippings {

namespace fs = std::filesystem;

namespace {

std::optional<ModifiedMs> modified_ms_of(const struct stat& status) {
#ifdef __APPLE__
  const struct timespec& time = status.st_mtimespec;
#else
  const struct timespec& time = status.st_mtim;
#endif
  // For example, tv_sec 1 and tv_nsec 999999999 give 1999; the nanoseconds are truncated, not
  // rounded.
  if (time.tv_sec < 0) return std::nullopt;  // before 1970
  return static_cast<ModifiedMs>(time.tv_sec) * 1000 +
         static_cast<ModifiedMs>(time.tv_nsec / 1'000'000);
}

std::string display_name_for(const fs::path& discovered) {
  const std::string parent = discovered.parent_path().filename().native();
  // The parent of "/My Clippings.txt" has an empty name, and one of "/V/Kindle/documents/My
  // Clippings.txt" gives "documents / My Clippings.txt".
  if (parent.empty() || parent == "." || parent == ".." || !is_valid_utf8(parent) ||
      is_blank_utf8(parent))
    return std::string(kClippingsFileName);
  // The label keeps the name untrimmed; only a blank name is left out.
  return parent + " / " + std::string(kClippingsFileName);
}

std::string decimal(ModifiedMs value) {
  // The largest 128-bit value has 39 decimal digits, so 40 bytes always suffice.
  char digits[40];
  char* end = digits + sizeof digits;
  char* at = end;
  // Digits are written backwards from the end; the do-while makes 0 print as "0".
  do {
    *--at = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  return std::string(at, end);
}

}  // namespace

std::optional<KindleClippingsEntry> kindle_entry_from_candidate(const KindleCandidate& candidate) {
  // The file may have changed since it was discovered.
  auto status = stat_following(candidate.canonical_path);
  // The size and time come from this fresh stat, while the path shown is the discovered one, links
  // kept.
  if (!status || !S_ISREG(status->st_mode)) return std::nullopt;
  KindleClippingsEntry entry;
  entry.path = utf8_lossy(candidate.discovered_path.native());
  entry.display_name = display_name_for(candidate.discovered_path);
  entry.source_kind = std::string(candidate.source_kind);
  entry.file_size = static_cast<std::uint64_t>(status->st_size);
  entry.modified_ms = modified_ms_of(*status);
  return entry;
}

std::strong_ordering compare_clippings_entries(const KindleClippingsEntry& a,
                                               const KindleClippingsEntry& b) {
  // For times 2000 and 1000, the entry with 2000 compares less and so sorts first.
  if (a.modified_ms && b.modified_ms) {
    if (*a.modified_ms != *b.modified_ms)
      return *a.modified_ms > *b.modified_ms ? std::strong_ordering::less
                                             : std::strong_ordering::greater;
  } else if (a.modified_ms) {
    return std::strong_ordering::less;
  } else if (b.modified_ms) {
    return std::strong_ordering::greater;
  }
  // char_traits<char> compares as unsigned char, so this is byte order.
  const int order = std::string_view(a.path).compare(b.path);
  return order < 0   ? std::strong_ordering::less
         : order > 0 ? std::strong_ordering::greater
                     : std::strong_ordering::equal;
}

std::vector<KindleClippingsEntry> discover_kindle_clippings(const DiscoveryRoots& roots) {
  std::vector<KindleClippingsEntry> entries;
  for (const KindleCandidate& candidate : scan_kindle_candidates(roots)) {
    if (auto entry = kindle_entry_from_candidate(candidate)) entries.push_back(std::move(*entry));
  }
  // The sort is stable, so entries that compare equal (same time and path) keep the order of the
  // scan.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return compare_clippings_entries(a, b) < 0;
  });
  return entries;
}

std::string kindle_entries_json_text(const std::vector<KindleClippingsEntry>& entries) {
  // Written by hand because the time may not fit the JSON library's integers.
  std::string text = "[";
  for (const KindleClippingsEntry& entry : entries) {
    // A size above 1 means an object already follows "[", so a comma is needed.
    if (text.size() > 1) text += ',';
    text += "{\"path\":";
    text += framework::to_json_text(framework::Json(entry.path));
    text += ",\"display_name\":";
    text += framework::to_json_text(framework::Json(entry.display_name));
    text += ",\"source_kind\":";
    text += framework::to_json_text(framework::Json(entry.source_kind));
    text += ",\"file_size\":";
    text += std::to_string(entry.file_size);
    text += ",\"modified_ms\":";
    // The time is written as a bare number, or as null when it is absent.
    text += entry.modified_ms ? decimal(*entry.modified_ms) : "null";
    text += '}';
  }
  text += ']';
  return text;
}

}  // namespace orvanel::kindle_clippings
