/*
 * Decides whether a file-system path lies inside a plugin's path scope. resolve_path makes a path
 * absolute, follows the symbolic links of its existing part and applies dot steps.
 * PathPattern::compile turns a scope value into components: the directory variable's resolved base
 * as literals, then literal, glob and "**" components. The allowed_path overloads resolve first
 * and match second, then return the resolved path. They match against one compiled scope, or
 * against a call's scopes compiled under a key built from AppDirs and the dot setting.
 */
#include "framework/acl/path_scope.h"

#include <algorithm>
#include <deque>
#include <system_error>

#include "framework/acl/call_access.h"
#include "framework/acl/glob_match.h"
#include "framework/text.h"

namespace orvanel::framework::acl {

namespace fs = std::filesystem;

namespace {

// Counted over the whole resolution, not per component, so a link loop such as a→b→a ends with an
// error instead of running forever.
constexpr int kMaxLinks = 40;

std::vector<std::string> split_components(std::string_view text) {
  std::vector<std::string_view> views = split_nonempty(text, '/');
  return std::vector<std::string>(views.begin(), views.end());
}

// No components give the root "/", which is what ".." past the root or an absolute link to "/"
// leaves behind.
std::string join_absolute(const std::vector<std::string>& parts) {
  if (parts.empty()) return "/";
  std::string text;
  for (const std::string& part : parts) {
    text += '/';
    text += part;
  }
  return text;
}

const fs::path* directory_of(std::string_view variable, const AppDirs& dirs) {
  if (variable == "$APPDATA") return &dirs.data;
  if (variable == "$APPCACHE") return &dirs.cache;
  if (variable == "$DOCUMENT") return &dirs.document;
  if (variable == "$DOWNLOAD") return &dirs.download;
  if (variable == "$APPCONFIG") return &dirs.config;
  if (variable == "$APPLOG") return &dirs.log;
  if (variable == "$HOME") return &dirs.home;
  return nullptr;
}

// A user folder that turns out to be the home folder (a link to it) counts
// as not set, as one recorded as the home folder does (AppDirs).
bool is_user_folder(std::string_view variable) {
  return variable == "$DOCUMENT" || variable == "$DOWNLOAD";
}

}  // namespace

Result<fs::path> resolve_path(const fs::path& path) {
  const std::string& native = path.native();
  if (native.empty() || native.find('\0') != std::string::npos) return make_error("invalid path");
  std::string absolute = native;
  if (!path.is_absolute()) {
    std::error_code error;
    fs::path cwd = fs::current_path(error);
    if (error) return make_error("cannot make the path absolute");
    absolute = cwd.native() + "/" + native;
  }

  // Components still to walk. A link's target goes to the front, so its own steps, "..", included,
  // apply where the link sat before the rest of the path continues. Example: in "/a/b/../c" with b
  // a link to "x/y", the walk gives [a], then x, y, "..", c, ending at "/a/x/c", not "/a/c".
  std::deque<std::string> pending;
  for (std::string& part : split_components(absolute)) pending.push_back(std::move(part));
  std::vector<std::string> resolved;
  int links = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      // ".." at the root stays at the root. It runs after links are replaced, so it undoes the
      // link's target, not the link's name.
      if (!resolved.empty()) resolved.pop_back();
      continue;
    }
    resolved.push_back(std::move(part));
    const std::string candidate = join_absolute(resolved);
    std::error_code error;
    // symlink_status does not follow the last link, so a link is seen as a link and its target is
    // taken apart here one step at a time.
    fs::file_status status = fs::symlink_status(candidate, error);
    if (error) {
      // What does not exist is kept as written; later steps stay lexical.
      if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
        continue;
      return make_error("cannot read the status of " + candidate);
    }
    if (!fs::is_symlink(status)) continue;
    if (++links > kMaxLinks) return make_error("too many symbolic links");
    fs::path target = fs::read_symlink(candidate, error);
    if (error) return make_error("cannot read the link " + candidate);
    // The link's name is replaced by its target: an absolute target restarts from the root, a
    // relative one from the link's directory.
    resolved.pop_back();
    if (target.is_absolute()) resolved.clear();
    auto target_parts = split_components(target.native());
    pending.insert(pending.begin(), target_parts.begin(), target_parts.end());
  }
  return fs::path(join_absolute(resolved));
}

Result<PathPattern> PathPattern::compile(std::string_view text, const AppDirs& dirs,
                                         LeadingDot dots) {
  if (text.empty() || text.find('\0') != std::string_view::npos)
    return make_error("invalid path pattern");
  PathPattern pattern;
  pattern.m_text = std::string(text);
  pattern.m_dots = dots;

  std::string_view tail;
  // The variable runs up to the first slash. "$APPDATA" alone leaves an empty tail, so the pattern
  // is the directory itself.
  if (text.starts_with('$')) {
    std::size_t slash = text.find('/');
    std::string_view variable = text.substr(0, slash);
    const fs::path* directory = directory_of(variable, dirs);
    if (directory == nullptr || directory->empty())
      return make_error("unknown directory variable " + std::string(variable));
    // The directory is resolved once, when the pattern compiles, so matching compares against its
    // real location rather than a link to it.
    auto base = resolve_path(*directory);
    if (!base) return make_error("cannot resolve " + std::string(variable));
    if (is_user_folder(variable) && !dirs.home.empty()) {
      auto home = resolve_path(dirs.home);
      if (home && *home == *base)
        return make_error(std::string(variable) + " leads to the home folder: not set");
    }
    // The base goes in as literal components, so a "*" or "?" in the directory's own name is never
    // a wildcard.
    for (std::string& part : split_components(base->native()))
      pattern.m_components.push_back({Component::Kind::literal, std::move(part)});
    tail = slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1);
  } else if (text.starts_with('/')) {
    tail = text.substr(1);
  } else {
    return make_error("relative path pattern");
  }

  for (std::string& part : split_components(tail)) {
    if (part == "." || part == "..") return make_error("path pattern with a dot step");
    // "**" is any_depth only as a whole component; "a**b" holds a star and so is an ordinary glob
    // within one component.
    Component::Kind kind = part == "**" ? Component::Kind::any_depth
                           : part.find_first_of("*?") != std::string::npos
                               ? Component::Kind::glob
                               : Component::Kind::literal;
    pattern.m_components.push_back({kind, std::move(part)});
  }
  return pattern;
}

bool PathPattern::wildcard_admits(std::string_view part) const {
  return m_dots == LeadingDot::wildcard_matches || !part.starts_with('.');
}

bool PathPattern::component_matches(const Component& component, std::string_view part) const {
  switch (component.kind) {
    case Component::Kind::literal:
      return part == component.text;
    case Component::Kind::glob:
      // With literal_required, a name like ".cache" is reached only by a glob that itself starts
      // with a dot: ".*" matches it, "*" does not.
      if (!wildcard_admits(part) && !component.text.starts_with('.')) return false;
      return detail::glob_match(component.text, part, detail::QuestionMark::wildcard);
    case Component::Kind::any_depth:
      return wildcard_admits(part);
  }
  return false;
}

// Whether the components from i on match the parts from j on, computed for
// every i from the last component back, each row from the one after it: the
// work is components times parts, however many "**" the pattern holds.
bool PathPattern::matches_parts(const std::vector<std::string_view>& parts) const {
  const std::size_t n = parts.size();
  std::vector<char> next(n + 1, 0), row(n + 1, 0);
  next[n] = 1;  // no components left match no parts left
  for (std::size_t i = m_components.size(); i-- > 0;) {
    const Component& component = m_components[i];
    const bool last = i + 1 == m_components.size();
    // j runs downwards so that row[j + 1] already holds this row's value when "**" stays on one
    // component. Every entry is rewritten, so the swapped-in old row leaves nothing stale.
    for (std::size_t j = n + 1; j-- > 0;) {
      const bool takes_part = j < n && component_matches(component, parts[j]);
      if (component.kind != Component::Kind::any_depth) {
        row[j] = takes_part && next[j + 1];
        continue;
      }
      // "**" stands for no part (except at the end, where it needs one) or
      // takes one part and stays.
      row[j] = (!last && next[j]) || (takes_part && (next[j + 1] || row[j + 1]));
    }
    std::swap(row, next);
  }
  return next[0] != 0;
}

bool PathPattern::matches(const fs::path& resolved) const {
  const std::string& text = resolved.native();
  // A relative path never matches, so a path that skipped resolve_path is refused.
  if (!resolved.is_absolute()) return false;
  return matches_parts(split_nonempty(text, '/'));
}

PathScope compile_path_scope(const ScopeLists& lists, const AppDirs& dirs, LeadingDot dots) {
  return compile_pattern_scope<PathPattern>(lists, "path", [&](const std::string& text) {
    return PathPattern::compile(text, dirs, dots);
  });
}

namespace {

// The key differs whenever the dot setting or any of the seven directories differs, so patterns
// compiled for one AppDirs are not reused for another. NUL separators keep the directory
// boundaries in the key.
std::string path_form_key(const AppDirs& dirs, LeadingDot dots) {
  std::string key = dots == LeadingDot::wildcard_matches ? "path:dots" : "path:literal-dots";
  for (const fs::path* dir : {&dirs.data, &dirs.cache, &dirs.document, &dirs.download, &dirs.config,
                              &dirs.log, &dirs.home}) {
    key += '\0';
    key += dir->native();
  }
  return key;
}

}  // namespace

std::optional<fs::path> allowed_path(const PathScope& scope, const fs::path& path) {
  // The decision and the returned path are the same resolved path, so the caller acts on exactly
  // what was checked.
  auto resolved = resolve_path(path);
  if (!resolved) return std::nullopt;
  if (!scope_admits(scope, *resolved)) return std::nullopt;
  return std::move(resolved).value();
}

bool path_allowed(const PathScope& scope, const fs::path& path) {
  return allowed_path(scope, path).has_value();
}

std::optional<fs::path> allowed_path(const CallAccess& access, const AppDirs& dirs,
                                     const fs::path& path, LeadingDot dots) {
  auto resolved = resolve_path(path);
  if (!resolved) return std::nullopt;
  auto scopes = access.compiled<PathScope>(path_form_key(dirs, dots), [&](const ScopeLists& lists) {
    return compile_path_scope(lists, dirs, dots);
  });
  if (!scopes_admit(scopes, *resolved)) return std::nullopt;
  return std::move(resolved).value();
}

bool path_allowed(const CallAccess& access, const AppDirs& dirs, const fs::path& path,
                  LeadingDot dots) {
  return allowed_path(access, dirs, path, dots).has_value();
}

}  // namespace orvanel::framework::acl
