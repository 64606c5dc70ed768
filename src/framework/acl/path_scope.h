// Path scopes of the file-system and opener plugins.
//
// A pattern begins with a directory variable ("$APPDATA", "$APPCACHE",
// "$DOCUMENT", "$DOWNLOAD", also "$APPCONFIG", "$APPLOG", "$HOME"), resolved
// through AppDirs, or with "/" for an absolute pattern. What follows the
// variable is a glob over path components: "*" any run of characters within
// one component, "?" one character, "**" as a whole component any number of
// components; a trailing "**" needs at least one, so "$APPDATA/**" is
// everything below the directory and "$APPDATA" the directory itself. The
// directory's own text is taken literally, never as a glob. Whether a
// wildcard matches a name that begins with "." is the plugin's setting
// (LeadingDot). Matching takes time in proportion to the pattern's
// components times the path's, however many "**" it holds. An unknown variable, a relative pattern
// or one with "." or
// ".." components does not compile.
//
// A path is decided after resolve_path(): made absolute, symbolic links of
// the existing part resolved and "." / ".." removed as the kernel would, so a
// link that leads out of a directory and ".." never widen a scope. Bytes are
// taken as they are: "%2e%2e" is a name, not "..". The plugin should use the
// resolved path that allowed_path() returns for the operation itself.
//
// Compiled scopes are immutable; any thread. Nothing throws.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/acl/pattern_scope.h"
#include "framework/acl/permission_tables.h"
#include "framework/app_dirs.h"
#include "framework/result.h"

namespace orvanel::framework::acl {

struct CallAccess;

enum class LeadingDot { wildcard_matches, literal_required };

// Fails on an empty path, an embedded NUL, more than 40 links on the way, or
// a component whose status cannot be read (other than "does not exist").
Result<std::filesystem::path> resolve_path(const std::filesystem::path& path);

class PathPattern {
 public:
  static Result<PathPattern> compile(std::string_view text, const AppDirs& dirs, LeadingDot dots);

  // `resolved` must come from resolve_path().
  bool matches(const std::filesystem::path& resolved) const;
  const std::string& text() const { return m_text; }

 private:
  struct Component {
    enum class Kind { literal, glob, any_depth };
    Kind kind;
    std::string text;
  };
  PathPattern() = default;
  bool component_matches(const Component& component, std::string_view part) const;
  bool matches_parts(const std::vector<std::string_view>& parts) const;
  bool wildcard_admits(std::string_view part) const;

  std::string m_text;
  std::vector<Component> m_components;
  LeadingDot m_dots = LeadingDot::wildcard_matches;
};

// The compiled form of one scope's "path" values; values without a "path"
// member belong to other matchers and are skipped. An allow value that does
// not compile admits nothing; a deny value that does not compile denies all.
using PathScope = PatternScope<PathPattern>;

PathScope compile_path_scope(const ScopeLists& lists, const AppDirs& dirs,
                             LeadingDot dots = LeadingDot::wildcard_matches);

// The resolved path when the scope admits `path`; nothing otherwise.
std::optional<std::filesystem::path> allowed_path(const PathScope& scope,
                                                  const std::filesystem::path& path);
bool path_allowed(const PathScope& scope, const std::filesystem::path& path);

// The same against a passing call's command and global scopes: admitted when
// an allow entry of either matches and no deny entry of either does. Each
// scope is compiled once per (dirs, dots) into its cache.
std::optional<std::filesystem::path> allowed_path(const CallAccess& access, const AppDirs& dirs,
                                                  const std::filesystem::path& path,
                                                  LeadingDot dots = LeadingDot::wildcard_matches);
bool path_allowed(const CallAccess& access, const AppDirs& dirs, const std::filesystem::path& path,
                  LeadingDot dots = LeadingDot::wildcard_matches);

}  // namespace orvanel::framework::acl
