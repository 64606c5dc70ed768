/*
 * Resolves the path argument of file-system commands, checks it against the caller's path scopes,
 * and creates, tests or removes entries through directory descriptors without following symbolic
 * links. requested_path makes the argument absolute, starting from a base directory, a file URL, a
 * $VARIABLE prefix or absolute text. admit_target or admit_entry then check that path against the
 * call's access and return the path to use. The operations below take only such a path and walk
 * from "/" one component at a time with O_NOFOLLOW, so a link among the parent directories makes
 * them fail. kDirs is the single table that links base-directory names, variables and AppDirs
 * members.
 */
#include "framework/plugins/fs_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#ifdef __linux__
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

#include "framework/acl/call_access.h"
#include "framework/args.h"
#include "framework/text.h"

namespace orvanel::framework::plugins::fs_paths {

namespace fs = std::filesystem;

namespace {

// `member` points to an AppDirs member, so one table serves both name lookup and the scope key.
struct NamedDir {
  std::string_view base_dir;
  std::string_view variable;
  fs::path AppDirs::*member;
};

// The order matters for form_key, which joins the paths in this order.
constexpr NamedDir kDirs[] = {
    {"AppData", "$APPDATA", &AppDirs::data},
    {"AppCache", "$APPCACHE", &AppDirs::cache},
    {"AppConfig", "$APPCONFIG", &AppDirs::config},
    {"AppLog", "$APPLOG", &AppDirs::log},
    {"Document", "$DOCUMENT", &AppDirs::document},
    {"Download", "$DOWNLOAD", &AppDirs::download},
    {"Home", "$HOME", &AppDirs::home},
};

// RFC 8089: "file://" [ "localhost" ] absolute-path, percent-encoded.
Result<std::string> file_url_path(std::string_view url) {
  constexpr std::string_view prefix = "file://";
  if (!equals_ignoring_ascii_case(url.substr(0, prefix.size()), prefix))
    return make_error("invalid file URL: " + std::string(url));
  std::string_view rest = url.substr(prefix.size());
  std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return make_error("invalid file URL: " + std::string(url));
  std::string_view host = rest.substr(0, slash);
  if (!host.empty() && host != "localhost")
    return make_error("file URL of another host: " + std::string(url));
  std::string_view encoded = rest.substr(slash);
  // A query or fragment is refused rather than stripped. This test runs before decoding, so "%3F"
  // still decodes to a literal '?'.
  if (encoded.find_first_of("?#") != std::string_view::npos)
    return make_error("invalid file URL: " + std::string(url));
  std::optional<std::string> path = percent_decode_strict(encoded);
  // Strict decoding rejects malformed escapes. A decoded NUL, as from "%00", is refused because
  // the system call would cut the path short at it.
  if (!path || path->find('\0') != std::string::npos)
    return make_error("invalid file URL: " + std::string(url));
  return std::move(*path);
}

// The key names the compiled form of the scopes. It differs per leading-dot mode and per set of
// directory paths, and NUL separators cannot occur inside a path, so different directory sets
// never share a key.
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
  // Matches either the bare name ("AppData") or the variable ("$APPDATA"), and each caller
  // restricts the form it accepts. A directory that is unset (empty) counts as unknown.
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
  // An empty path and a path with an embedded NUL are refused before any other reading.
  if (given.empty() || given.find('\0') != std::string::npos)
    return make_error(detail::invalid_args_text("path", call.command, "not a valid path"));

  if (*base) {
    auto directory = base_directory(**base, dirs);
    // baseDir must be the bare name: "$APPDATA" is found by base_directory but refused here.
    if (!directory || (*base)->starts_with('$'))
      return make_error(
          detail::invalid_args_text("baseDir", call.command, "unknown base directory " + **base));
    fs::path relative(given);
    // With a base directory the path must be plain relative text; e.g. baseDir "AppData" with
    // "logs/a.txt" gives "<data dir>/logs/a.txt".
    if (relative.is_absolute() || given.starts_with('$') || given.starts_with("file:"))
      return make_error("a path with a base directory must be relative: " + given);
    return *directory / relative;
  }

  if (given.starts_with("file:")) {
    auto decoded = file_url_path(given);
    if (!decoded) return std::move(decoded).take_error();
    return fs::path(*decoded);
  }
  // The text up to the first slash must be a variable; e.g. "$HOME/notes.txt" gives
  // "<home>/notes.txt", and "$HOME" alone gives the home directory itself.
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
  // Anything else must already be absolute; relative text without a base directory is an error.
  if (!path.is_absolute())
    return make_error(
        "path must be absolute, begin with a directory variable or have a base directory: " +
        given);
  return path;
}

std::string forbidden_text(const fs::path& path) { return "forbidden path: " + path.native(); }

Result<fs::path> admit_target(const Invoke& call, const AppDirs& dirs, acl::LeadingDot dots,
                              const fs::path& path) {
  // A call that carries no access information is refused outright.
  if (!call.access) return make_error(forbidden_text(path));
  auto resolved = acl::allowed_path(*call.access, dirs, path, dots);
  if (!resolved) return make_error(forbidden_text(path));
  return std::move(*resolved);
}

Result<fs::path> admit_entry(const Invoke& call, const AppDirs& dirs, acl::LeadingDot dots,
                             const fs::path& path) {
  // Judges the entry itself rather than what a final link points to: only the parent directory is
  // resolved, and the last name is appended unchanged.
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
    // A deny-all scope or a deny match in any scope refuses at once, even when an earlier scope
    // allowed the entry. Admission needs at least one allow match across all scopes.
    if (scope->deny_all || std::any_of(scope->deny.begin(), scope->deny.end(), matches))
      return make_error(forbidden_text(path));
    allowed = allowed || std::any_of(scope->allow.begin(), scope->allow.end(), matches);
  }
  if (!allowed) return make_error(forbidden_text(path));
  // The result is the parent-resolved path, e.g. "<real data dir>/link" for a symbolic link named
  // "link", not the link's target.
  return entry;
}

int open_resolved(const fs::path& resolved, int flags, unsigned mode) {
  // O_CLOEXEC is always added, so the descriptor is not inherited across exec.
  flags |= O_CLOEXEC;
#if defined(__linux__) && defined(SYS_openat2)
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  // openat2 needs the mode to be zero unless a file may be created, so it is passed only with
  // O_CREAT or O_TMPFILE.
  how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
  // No component may be a symbolic link or a /proc-style magic link.
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd = syscall(SYS_openat2, AT_FDCWD, resolved.c_str(), &how, sizeof how);
  // Falls back only when the kernel lacks the system call. Any other failure, including ELOOP for
  // a link, returns -1 with errno set.
  if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
#endif
  // Without openat2 at least the last step must not be a link.
  return ::open(resolved.c_str(), flags | O_NOFOLLOW, mode);
}

namespace {

// A file descriptor that closes itself.
class Descriptor {
 public:
  // Move-only owner of one descriptor, where -1 means empty.
  explicit Descriptor(int fd = -1) : m_fd(fd) {}
  Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    // Self-move is a no-op; otherwise the held descriptor is closed and the other one is taken.
    if (this != &other) reset(std::exchange(other.m_fd, -1));
    return *this;
  }
  ~Descriptor() { reset(); }
  // Closes the held descriptor, if any, before taking the new one.
  void reset(int fd = -1) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }
  int get() const { return m_fd; }
  explicit operator bool() const { return m_fd >= 0; }

 private:
  int m_fd;
};

#ifdef O_PATH
// O_PATH descriptors serve only as anchors for the *at calls. Without O_PATH, each directory must
// also be readable to be opened.
constexpr int kWalkFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int kWalkFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif

// The directory `components` lead to from `start`, each opened without
// following a link: a link on the way fails (ENOTDIR, ELOOP). Invalid
// descriptor with errno set on failure.
Descriptor walk(Descriptor start, const std::vector<std::string_view>& components) {
  Descriptor current = std::move(start);
  for (std::string_view part : components) {
    if (part == "." || part == "..") {  // a resolved path has none
      errno = EINVAL;
      return Descriptor();
    }
    const std::string name(part);
    // Each opened directory replaces and closes the previous one. O_NOFOLLOW together with
    // O_DIRECTORY makes a link or a non-directory fail.
    Descriptor next(::openat(current.get(), name.c_str(), kWalkFlags));
    if (!next) return next;
    current = std::move(next);
  }
  return current;
}

// The walk always starts at "/", so the working directory plays no part.
Descriptor open_root() { return Descriptor(::open("/", kWalkFlags)); }

// The parent directory of an absolute path and the path's last name.
struct ParentAndName {
  Descriptor parent;
  std::string name;
};

Result<ParentAndName> open_parent(const fs::path& path, std::string_view what) {
  // Splitting drops empty parts, so "/a//b/" gives {"a", "b"}.
  std::vector<std::string_view> parts = split_nonempty(path.native(), '/');
  // "/" itself has no last name and is refused with EINVAL, as is a trailing "." or "..".
  if (!path.is_absolute() || parts.empty() || parts.back() == "." || parts.back() == "..")
    return make_error(io_error_text(what, path, EINVAL));
  std::string name(parts.back());
  parts.pop_back();
  // Every directory up to the parent is opened without following links, and errno from the failing
  // step becomes the error.
  Descriptor parent = walk(open_root(), parts);
  if (!parent) return make_error(io_error_text(what, path, errno));
  return ParentAndName{std::move(parent), std::move(name)};
}

// Removes the directory `name` in `parent` with everything below it, one
// open directory per level. A directory swapped for anything else while
// this runs is removed as an entry, never entered.
int remove_tree(int parent, const std::string& name) {
  struct Level {
    DIR* dir;
    int parent;  // the directory that holds this one
    std::string name;
    int rescans;  // entries created while this level was read
  };
  // A stack of open directories with the deepest last, so one DIR stays open per level of depth.
  std::vector<Level> levels;
  // Returns 0 both when the child was opened and pushed and when it had vanished. A child that is
  // no longer a directory is unlinked instead.
  auto open_level = [&](int in, const std::string& child) -> int {
    const int fd = ::openat(in, child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno != ENOTDIR && errno != ELOOP) return errno == ENOENT ? 0 : errno;
      // No longer a directory: remove whatever is there instead.
      return ::unlinkat(in, child.c_str(), 0) == 0 || errno == ENOENT ? 0 : errno;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      const int error = errno;
      ::close(fd);
      return error;
    }
    // From here the DIR owns fd, and closedir closes both.
    levels.push_back({dir, in, child, 0});
    return 0;
  };
  auto close_all = [&] {
    for (Level& level : levels) ::closedir(level.dir);
    levels.clear();
  };

  // Depth-first: reads the deepest level, descends into each subdirectory found, and removes a
  // level once readdir reports its end.
  if (int error = open_level(parent, name)) return error;
  while (!levels.empty()) {
    Level& level = levels.back();
    // errno is cleared because readdir returns null both at the end and on error.
    errno = 0;
    const dirent* item = ::readdir(level.dir);
    if (item == nullptr) {
      if (errno != 0) {
        const int error = errno;
        close_all();
        return error;
      }
      // A level that someone else already removed (ENOENT) counts as done.
      if (::unlinkat(level.parent, level.name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) {
        ::closedir(level.dir);
        levels.pop_back();
        continue;
      }
      // Something appeared while the level was read: read it once more.
      const int error = errno;
      // Each level is rewound at most three times; after that ENOTEMPTY is returned, e.g. when
      // entries keep appearing.
      if (error == ENOTEMPTY && ++level.rescans <= 3) {
        ::rewinddir(level.dir);
        continue;
      }
      close_all();
      return error;
    }
    const std::string_view child = item->d_name;
    if (child == "." || child == "..") continue;
    const int fd = ::dirfd(level.dir);
    struct stat info {};
    // The name is examined without following a link, and an entry gone since readdir is skipped.
    if (::fstatat(fd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      const int error = errno;
      close_all();
      return error;
    }
    int error = 0;
    // Once open_level pushes, `level` may no longer be valid, so it must not be used after this
    // point; the next pass reads levels.back() again.
    if (S_ISDIR(info.st_mode))
      error = open_level(fd, std::string(child));  // may move `levels`
    else if (::unlinkat(fd, item->d_name, 0) != 0 && errno != ENOENT)
      error = errno;
    if (error != 0) {
      close_all();
      return error;
    }
  }
  // Zero once the top directory itself has been unlinked.
  return 0;
}

}  // namespace

bool entry_exists(const fs::path& resolved) {
  // The root always exists, and open_parent would refuse it.
  if (resolved == resolved.root_path()) return true;
  auto parent = open_parent(resolved, "");
  // Any failure to reach the parent, including a link on the way, reads as not existing.
  if (!parent) return false;
  struct stat info {};
  // A symbolic link counts as existing even when its target does not.
  return ::fstatat(parent->parent.get(), parent->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

Result<void> make_directory(const fs::path& resolved, unsigned mode, bool recursive) {
  constexpr std::string_view what = "cannot create the directory";
  // The parent must already exist, and an existing name fails with EEXIST.
  if (!recursive) {
    auto parent = open_parent(resolved, what);
    if (!parent) return std::move(parent).take_error();
    if (::mkdirat(parent->parent.get(), parent->name.c_str(), mode) != 0)
      return make_error(io_error_text(what, resolved, errno));
    return {};
  }
  if (!resolved.is_absolute()) return make_error(io_error_text(what, resolved, EINVAL));
  Descriptor current = open_root();
  if (!current) return make_error(io_error_text(what, resolved, errno));
  // Each component is opened without following links, so an existing link or file in the path
  // fails with ELOOP or ENOTDIR instead of being followed.
  for (std::string_view part : split_nonempty(resolved.native(), '/')) {
    if (part == "." || part == "..") return make_error(io_error_text(what, resolved, EINVAL));
    const std::string name(part);
    Descriptor next(::openat(current.get(), name.c_str(), kWalkFlags));
    if (!next && errno == ENOENT) {
      // EEXIST means another process created the component meanwhile; the reopen below still
      // requires a real directory.
      if (::mkdirat(current.get(), name.c_str(), mode) != 0 && errno != EEXIST)
        return make_error(io_error_text(what, resolved, errno));
      next.reset(::openat(current.get(), name.c_str(), kWalkFlags));
    }
    if (!next) return make_error(io_error_text(what, resolved, errno));
    current = std::move(next);
  }
  // An existing directory counts as success.
  return {};
}

Result<void> remove_entry(const fs::path& entry, bool recursive) {
  constexpr std::string_view what = "cannot remove";
  auto parent = open_parent(entry, what);
  if (!parent) return std::move(parent).take_error();
  const int dir = parent->parent.get();
  const char* name = parent->name.c_str();
  struct stat info {};
  // The entry is examined without following a link, so a link to a directory is unlinked and never
  // recursed into.
  if (::fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
    return make_error(io_error_text(what, entry, errno));
  int error = 0;
  if (!S_ISDIR(info.st_mode))
    error = ::unlinkat(dir, name, 0) == 0 ? 0 : errno;
  else if (recursive)
    error = remove_tree(dir, parent->name);
  else
    error = ::unlinkat(dir, name, AT_REMOVEDIR) == 0 ? 0 : errno;
  if (error != 0) return make_error(io_error_text(what, entry, error));
  return {};
}

std::string io_error_text(std::string_view what, const fs::path& path, int error) {
  // E.g. "cannot remove /tmp/x: No such file or directory" for ENOENT.
  return std::string(what) + " " + path.native() + ": " + std::strerror(error);
}

}  // namespace orvanel::framework::plugins::fs_paths
