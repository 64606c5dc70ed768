#include "framework/plugins/fs_paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef __linux__
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

#include "framework/acl/call_access.h"
#include "framework/args.h"

namespace orvanel::framework::plugins::fs_paths {

namespace fs = std::filesystem;

namespace {

struct NamedDir {
  std::string_view base_dir;
  std::string_view variable;
  fs::path AppDirs::*member;
};

constexpr NamedDir kDirs[] = {
    {"AppData", "$APPDATA", &AppDirs::data},
    {"AppCache", "$APPCACHE", &AppDirs::cache},
    {"AppConfig", "$APPCONFIG", &AppDirs::config},
    {"AppLog", "$APPLOG", &AppDirs::log},
    {"Document", "$DOCUMENT", &AppDirs::document},
    {"Download", "$DOWNLOAD", &AppDirs::download},
    {"Home", "$HOME", &AppDirs::home},
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// RFC 8089: "file://" [ "localhost" ] absolute-path, percent-encoded.
Result<std::string> file_url_path(std::string_view url) {
  constexpr std::string_view prefix = "file://";
  if (url.size() < prefix.size() ||
      !std::equal(prefix.begin(), prefix.end(), url.begin(),
                  [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
    return make_error("invalid file URL: " + std::string(url));
  std::string_view rest = url.substr(prefix.size());
  std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return make_error("invalid file URL: " + std::string(url));
  std::string_view host = rest.substr(0, slash);
  if (!host.empty() && host != "localhost")
    return make_error("file URL of another host: " + std::string(url));
  std::string_view encoded = rest.substr(slash);
  if (encoded.find_first_of("?#") != std::string_view::npos)
    return make_error("invalid file URL: " + std::string(url));
  std::string path;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      path.push_back(encoded[i]);
      continue;
    }
    int high = i + 2 < encoded.size() ? hex_value(encoded[i + 1]) : -1;
    int low = i + 2 < encoded.size() ? hex_value(encoded[i + 2]) : -1;
    if (high < 0 || low < 0) return make_error("invalid file URL: " + std::string(url));
    char decoded = static_cast<char>(high * 16 + low);
    if (decoded == '\0') return make_error("invalid file URL: " + std::string(url));
    path.push_back(decoded);
    i += 2;
  }
  return path;
}

std::string form_key(const AppDirs& dirs, acl::LeadingDot dots) {
  std::string key =
      dots == acl::LeadingDot::wildcard_matches ? "fs-entry:dots" : "fs-entry:literal-dots";
  for (const NamedDir& dir : kDirs) {
    key += '\0';
    key += (dirs.*dir.member).native();
  }
  return key;
}

}  // namespace

std::optional<fs::path> base_directory(std::string_view name, const AppDirs& dirs) {
  for (const NamedDir& dir : kDirs)
    if (name == dir.base_dir || name == dir.variable) {
      const fs::path& path = dirs.*dir.member;
      if (path.empty()) return std::nullopt;
      return path;
    }
  return std::nullopt;
}

Result<fs::path> requested_path(const Invoke& call, const AppDirs& dirs) {
  auto text = get_arg<std::string>(call, "path");
  if (!text) return std::move(text).take_error();
  auto base = get_arg<std::optional<std::string>>(call, "baseDir");
  if (!base) return std::move(base).take_error();
  const std::string& given = *text;
  if (given.empty() || given.find('\0') != std::string::npos)
    return make_error(detail::invalid_args_text("path", call.command, "not a valid path"));

  if (*base) {
    auto directory = base_directory(**base, dirs);
    if (!directory || (*base)->starts_with('$'))
      return make_error(
          detail::invalid_args_text("baseDir", call.command, "unknown base directory " + **base));
    fs::path relative(given);
    if (relative.is_absolute() || given.starts_with('$') || given.starts_with("file:"))
      return make_error("a path with a base directory must be relative: " + given);
    return *directory / relative;
  }

  if (given.starts_with("file:")) {
    auto decoded = file_url_path(given);
    if (!decoded) return std::move(decoded).take_error();
    return fs::path(*decoded);
  }
  if (given.starts_with('$')) {
    std::size_t slash = given.find('/');
    std::string variable = given.substr(0, slash);
    auto directory = base_directory(variable, dirs);
    if (!directory || !variable.starts_with('$'))
      return make_error("unknown path variable " + variable);
    if (slash == std::string::npos) return *directory;
    return *directory / given.substr(slash + 1);
  }
  fs::path path(given);
  if (!path.is_absolute())
    return make_error(
        "path must be absolute, begin with a directory variable or have a base directory: " +
        given);
  return path;
}

std::string forbidden_text(const fs::path& path) { return "forbidden path: " + path.native(); }

Result<fs::path> admit_target(const Invoke& call, const AppDirs& dirs, acl::LeadingDot dots,
                              const fs::path& path) {
  if (!call.access) return make_error(forbidden_text(path));
  auto resolved = acl::allowed_path(*call.access, dirs, path, dots);
  if (!resolved) return make_error(forbidden_text(path));
  return std::move(*resolved);
}

Result<fs::path> admit_entry(const Invoke& call, const AppDirs& dirs, acl::LeadingDot dots,
                             const fs::path& path) {
  const fs::path name = path.filename();
  // "dir/", "dir/." and "dir/.." name no entry of their own.
  if (name.empty() || name == "." || name == "..") return admit_target(call, dirs, dots, path);
  if (!call.access) return make_error(forbidden_text(path));
  auto parent = acl::resolve_path(path.parent_path());
  if (!parent) return make_error(forbidden_text(path));
  const fs::path entry = *parent / name;

  // The scopes' own patterns, applied to the entry rather than to the target
  // of its link; the path matcher offers no such form yet.
  auto scopes = call.access->compiled<acl::PathScope>(
      form_key(dirs, dots),
      [&](const acl::ScopeLists& lists) { return acl::compile_path_scope(lists, dirs, dots); });
  bool allowed = false;
  for (const auto& scope : scopes) {
    auto matches = [&](const acl::PathPattern& pattern) { return pattern.matches(entry); };
    if (scope->deny_all || std::any_of(scope->deny.begin(), scope->deny.end(), matches))
      return make_error(forbidden_text(path));
    allowed = allowed || std::any_of(scope->allow.begin(), scope->allow.end(), matches);
  }
  if (!allowed) return make_error(forbidden_text(path));
  return entry;
}

int open_resolved(const fs::path& resolved, int flags, unsigned mode) {
  flags |= O_CLOEXEC;
#if defined(__linux__) && defined(SYS_openat2)
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd = syscall(SYS_openat2, AT_FDCWD, resolved.c_str(), &how, sizeof how);
  if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
#endif
  // Without openat2 at least the last step must not be a link.
  return ::open(resolved.c_str(), flags | O_NOFOLLOW, mode);
}

std::string io_error_text(std::string_view what, const fs::path& path, int error) {
  return std::string(what) + " " + path.native() + ": " + std::strerror(error);
}

}  // namespace orvanel::framework::plugins::fs_paths
