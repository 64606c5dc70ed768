// Paths of the file-system plugin: how a page names a file, how that name
// becomes an absolute path, and how the path is admitted by the call's
// scopes ("path" entries) before anything touches it.
//
// A page names a file by "path" and an optional "baseDir":
//  - an absolute path ("/home/me/Documents/a.txt");
//  - a path that begins with a directory variable ("$APPDATA/books/a.json");
//  - a relative path with "baseDir" ("books/a.json" with "AppData");
//  - a file URL ("file:///home/me/Documents/a.txt"), percent-decoded.
// Anything else (a relative path alone, a variable together with baseDir)
// is refused. Admission resolves the path first (absolute, symbolic links
// of what exists resolved, "." and ".." removed as the kernel would), so
// neither ".." nor a link leads out of a scope.
//
// Files are then opened by their resolved path with every symbolic link
// refused, so a link put in place after the check is not followed.
//
// Any thread. Failures are message texts.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/acl/path_scope.h"
#include "framework/app_dirs.h"
#include "framework/invoke.h"
#include "framework/result.h"

namespace orvanel::framework::plugins::fs_paths {

// The directory of a base-directory name ("AppData", "AppCache",
// "AppConfig", "AppLog", "Document", "Download", "Home") or of a variable
// ("$APPDATA" ...); nothing for an unknown one.
std::optional<std::filesystem::path> base_directory(std::string_view name, const AppDirs& dirs);

// The absolute, not yet resolved path that the call's "path" and "baseDir"
// name.
Result<std::filesystem::path> requested_path(const Invoke& call, const AppDirs& dirs);

// "forbidden path: <path>".
std::string forbidden_text(const std::filesystem::path& path);

// The resolved path, when the call's scopes admit what `path` leads to
// (links followed). For reading, writing, listing and creating.
Result<std::filesystem::path> admit_target(const Invoke& call, const AppDirs& dirs,
                                           acl::LeadingDot dots, const std::filesystem::path& path);

// The entry `path` names itself, its final link not followed (its parent
// resolved, its own name kept), when the scopes admit that entry. For
// removing: removing a link removes the link, wherever it points.
Result<std::filesystem::path> admit_entry(const Invoke& call, const AppDirs& dirs,
                                          acl::LeadingDot dots, const std::filesystem::path& path);

// open(2) of a resolved path, refusing every symbolic link on the way.
// Returns the descriptor or -1 with errno set.
int open_resolved(const std::filesystem::path& resolved, int flags, unsigned mode = 0);

// What acts on a checked path by name: each component from "/" is opened
// with O_NOFOLLOW as a directory descriptor and the last step is an *at call
// on its parent (fstatat, mkdirat, unlinkat), so a folder swapped for a
// symbolic link after the check makes the call fail instead of acting
// outside the scope. `resolved` as admit_target() returns it, `entry` as
// admit_entry() does.

// Whether the entry is there (a link itself counts, it is not followed).
bool entry_exists(const std::filesystem::path& resolved);

// mkdir, or with `recursive` every missing directory on the way (each with
// `mode`); an existing directory is no error then. "cannot create the
// directory <path>: <reason>".
Result<void> make_directory(const std::filesystem::path& resolved, unsigned mode, bool recursive);

// unlink, rmdir, or with `recursive` the whole tree below a directory; links
// met inside are removed, never followed. "cannot remove <path>: <reason>".
Result<void> remove_entry(const std::filesystem::path& entry, bool recursive);

// "<what> <path>: <strerror(error)>".
std::string io_error_text(std::string_view what, const std::filesystem::path& path, int error);

}  // namespace orvanel::framework::plugins::fs_paths
