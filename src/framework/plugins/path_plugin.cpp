/*
 * Provides path algebra on "/"-separated texts, looks up base directories by name, and exposes
 * both as the "path" command group. Every command runs on the main thread, reads its arguments
 * from the call and answers what the free functions here compute. Only resolve_directory reads
 * plugin state, the AppDirs copied in setup, so it depends on setup having run.
 */
#include "framework/plugins/path_plugin.h"

#include <system_error>

#include "framework/args.h"
#include "framework/plugins/plugin_commands.h"
#include "framework/text.h"

namespace orvanel::framework::plugins {
namespace {

namespace fs = std::filesystem;

// A lone "/" is kept so the root stays apart from the empty text; "a//" becomes "a".
std::string_view strip_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

std::string directory_list() {
  std::string list;
  for (std::string_view name : kDirectoryNames) {
    if (!list.empty()) list += ", ";
    list += name;
  }
  return list;
}

}  // namespace

std::optional<fs::path> base_directory(const AppDirs& dirs, std::string_view name) {
  if (name == "data") return dirs.data;
  if (name == "cache") return dirs.cache;
  if (name == "log") return dirs.log;
  if (name == "config") return dirs.config;
  if (name == "home") return dirs.home;
  if (name == "document") return dirs.document;
  if (name == "download") return dirs.download;
  // The system temp directory when it can be read, otherwise "/tmp"; this is the only name not
  // answered from AppDirs.
  if (name == "temp") {
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : temp;
  }
  return std::nullopt;
}

std::string normalize_path(std::string_view path) {
  bool absolute = path.starts_with('/');
  std::vector<std::string_view> kept;
  for (std::string_view part : split_nonempty(path, '/')) {
    if (part == ".") continue;
    // A ".." cancels the last kept name. With nothing to cancel, it is kept in a relative path
    // ("a/../../b" gives "../b") and dropped in an absolute one ("/../x" gives "/x").
    if (part == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(part);
      }
      continue;
    }
    kept.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  // A relative path that folds away entirely, such as "a/..", answers ".".
  return out.empty() ? "." : out;
}

std::string join_paths(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalize_path(joined);
}

std::string resolve_paths(const std::vector<std::string>& parts, const std::string& cwd) {
  std::string resolved;
  // Walks from the last part backwards, putting each part in front, and stops at the first
  // absolute one: {"a", "/b", "c"} gives "/b/c" whatever the cwd.
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (it->empty()) continue;
    resolved = resolved.empty() ? *it : *it + "/" + resolved;
    if (it->starts_with('/')) return normalize_path(resolved);
  }
  // No absolute part was found, so the cwd goes in front: {"x", ".."} with "/w" gives "/w".
  return normalize_path(resolved.empty() ? cwd : cwd + "/" + resolved);
}

std::string dirname_of(std::string_view path) {
  path = strip_trailing_slashes(path);
  if (path == "/") return "/";
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // The parent is stripped again, so "a//b" gives "a". An empty parent means the slash was the
  // leading one, so "/a" gives "/".
  std::string_view parent = strip_trailing_slashes(path.substr(0, slash));
  return parent.empty() ? "/" : std::string(parent);
}

std::string basename_of(std::string_view path, std::string_view ext) {
  path = strip_trailing_slashes(path);
  if (path == "/") return "";
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The suffix is removed only when something remains before it: ("f.txt", ".txt") gives "f", but
  // (".txt", ".txt") stays ".txt".
  if (!ext.empty() && name.size() > ext.size() && name.ends_with(ext))
    name.remove_suffix(ext.size());
  return std::string(name);
}

std::string extname_of(std::string_view path) {
  std::string name = basename_of(path);
  if (name == "." || name == "..") return "";
  auto dot = name.rfind('.');
  // A leading dot names a hidden file, not an extension.
  if (dot == std::string::npos || dot == 0) return "";
  // The last dot is taken, so "a.tar.gz" gives ".gz" and "file." gives ".".
  return name.substr(dot);
}

namespace {

class PathPlugin final : public Plugin {
 public:
  PathPlugin() : Plugin("path") {
    add_command("resolve_directory", RunsOn::main,
                [this](Invoke& call) { return resolve_directory(call); });
    // The working directory is read at each call, so a change between calls changes the answer;
    // failing to read it is the command's error.
    add_command("resolve", RunsOn::main, [](Invoke& call) -> CommandResult {
      auto paths = get_arg<std::vector<std::string>>(call, "paths");
      if (!paths) return std::move(paths).take_error();
      std::error_code ec;
      fs::path cwd = fs::current_path(ec);
      if (ec) return make_error("cannot read the working directory: " + ec.message());
      return resolve_paths(*paths, cwd.string());
    });
    add_command("normalize", RunsOn::main, [](Invoke& call) {
      return with_path(call, [](const std::string& path) { return normalize_path(path); });
    });
    add_command("join", RunsOn::main, [](Invoke& call) -> CommandResult {
      auto paths = get_arg<std::vector<std::string>>(call, "paths");
      if (!paths) return std::move(paths).take_error();
      return join_paths(*paths);
    });
    add_command("dirname", RunsOn::main, [](Invoke& call) {
      return with_path(call, [](const std::string& path) { return dirname_of(path); });
    });
    add_command("extname", RunsOn::main, [](Invoke& call) {
      return with_path(call, [](const std::string& path) { return extname_of(path); });
    });
    // The optional "ext" is checked first; when it is missing, nothing is stripped.
    add_command("basename", RunsOn::main, [](Invoke& call) -> CommandResult {
      auto ext = get_arg<std::optional<std::string>>(call, "ext");
      if (!ext) return std::move(ext).take_error();
      return with_path(
          call, [&](const std::string& path) { return basename_of(path, ext->value_or("")); });
    });
    add_command("is_absolute", RunsOn::main, [](Invoke& call) {
      return with_path(call, [](const std::string& path) { return path.starts_with('/'); });
    });
  }

  Result<void> setup(PluginContext& ctx) override {
    m_dirs = ctx.dirs;
    return {};
  }

 private:
  // Used by the single-argument commands: reads the "path" string and passes it to `answer`, so a
  // missing or mistyped argument fails the same way in each of them.
  template <typename F>
  static CommandResult with_path(Invoke& call, F answer) {
    auto path = get_arg<std::string>(call, "path");
    if (!path) return std::move(path).take_error();
    return answer(*path);
  }

  CommandResult resolve_directory(Invoke& call) {
    auto name = get_arg<std::string>(call, "directory");
    if (!name) return std::move(name).take_error();
    auto sub = get_arg<std::optional<std::string>>(call, "path");
    if (!sub) return std::move(sub).take_error();
    auto dir = base_directory(m_dirs, *name);
    if (!dir)
      return make_error("unknown directory \"" + *name + "\"; expected one of " + directory_list());
    // A known name whose directory is empty in AppDirs is refused, not resolved as a relative
    // path.
    if (dir->empty()) return make_error("the " + *name + " directory is not set");
    if (!sub->has_value() || (*sub)->empty()) return normalize_path(dir->string());
    // An absolute subpath is refused; any other subpath is joined after the directory, as
    // join_paths does.
    if ((*sub)->starts_with('/'))
      return make_error("path must be relative to the directory: " + **sub);
    return join_paths({dir->string(), **sub});
  }

  // Copied from the context in setup; only resolve_directory reads it.
  AppDirs m_dirs;
};

}  // namespace

std::unique_ptr<Plugin> make_path_plugin() { return std::make_unique<PathPlugin>(); }

}  // namespace orvanel::framework::plugins
