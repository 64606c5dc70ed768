// Where a discovery looks and the walk that finds candidate files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "kindle_clippings/kindle_clippings.h"

namespace orvanel::kindle_clippings {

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

}  // namespace orvanel::kindle_clippings
