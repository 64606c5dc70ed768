// The built-in "path" command group: the application's and the user's base
// directories by name, and path algebra on texts (resolve, normalize, join,
// dirname, extname, basename, is_absolute). Nothing touches the file system
// but "resolve", which reads the working directory. Main thread; bad
// arguments and unknown directory names are the only failures.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app_dirs.h"
#include "framework/plugin.h"

namespace orvanel::framework::plugins {

// The names "resolve_directory" accepts, in the order its error lists them.
inline constexpr std::string_view kDirectoryNames[] = {"data", "cache",    "log",      "config",
                                                       "home", "document", "download", "temp"};

std::optional<std::filesystem::path> base_directory(const AppDirs& dirs, std::string_view name);

// The algebra, on "/"-separated texts. normalize drops "." and empty
// components, folds ".." where a name precedes it (never above the root) and
// any trailing "/"; the empty text normalizes to ".".
std::string normalize_path(std::string_view path);
// Joins every non-empty part with "/" and normalizes; a later absolute part
// does not discard the earlier ones ("a" and "/b" join to "a/b").
std::string join_paths(const std::vector<std::string>& parts);
// From the right, parts are taken until one is absolute; the rest is resolved
// against `cwd`.
std::string resolve_paths(const std::vector<std::string>& parts, const std::string& cwd);
std::string dirname_of(std::string_view path);
std::string basename_of(std::string_view path, std::string_view ext = {});
std::string extname_of(std::string_view path);

std::unique_ptr<Plugin> make_path_plugin();

}  // namespace orvanel::framework::plugins
