// Thin wrappers of the POSIX calls the module needs, reporting errno instead of
// throwing. Any thread.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "framework/result.h"

namespace orvanel::kindle_clippings {

// stat(2), following links; nullopt on failure with errno set.
std::optional<struct stat> stat_following(const std::filesystem::path& path);

// realpath(3); nullopt on failure with errno set (EINVAL for a path holding a NUL).
std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& path);

}  // namespace orvanel::kindle_clippings
