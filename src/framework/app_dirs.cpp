#include "framework/app_dirs.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace orvanel::framework {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> absolute_env(const EnvLookup& getenv, std::string_view name) {
  auto value = getenv(name);
  if (!value || value->empty()) return std::nullopt;
  fs::path path(*value);
  if (!path.is_absolute()) return std::nullopt;  // XDG: relative values are ignored
  return path;
}

// XDG_<NAME>_DIR from user-dirs.dirs, the desktop's own record of the
// user's folders, as written there; the usual English name when it is not.
fs::path recorded_user_dir(const fs::path& home, const fs::path& config_home, std::string_view name,
                           std::string_view fallback) {
  std::ifstream file(config_home / "user-dirs.dirs");
  std::string line;
  std::string key = "XDG_" + std::string(name) + "_DIR=";
  while (std::getline(file, line)) {
    if (!line.starts_with(key)) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    if (value.starts_with("$HOME/")) return home / value.substr(6);
    if (value == "$HOME") return home;
    if (!value.empty() && value.front() == '/') return value;
  }
  return home / fallback;
}

// The user's folder, or an empty path when it is not set: a record that
// names the home folder itself is how xdg-user-dirs marks a folder that is
// gone (its ~/Documents deleted), and the home is never a user folder.
fs::path xdg_user_dir(const fs::path& home, const fs::path& config_home, std::string_view name,
                      std::string_view fallback) {
  fs::path folder = recorded_user_dir(home, config_home, name, fallback);
  auto normal = [](const fs::path& path) {
    fs::path lexical = path.lexically_normal();
    return lexical.has_filename() || lexical == lexical.root_path() ? lexical
                                                                    : lexical.parent_path();
  };
  if (normal(folder) == normal(home)) return {};
  return folder;
}

}  // namespace

AppDirs resolve_app_dirs(std::string_view identifier, const EnvLookup& getenv) {
  AppDirs dirs;
  fs::path home = absolute_env(getenv, "HOME").value_or(fs::path("/"));
  dirs.home = home;
#ifdef __APPLE__
  dirs.data = home / "Library/Application Support" / identifier;
  dirs.cache = home / "Library/Caches" / identifier;
  dirs.log = home / "Library/Logs" / identifier;
  dirs.config = home / "Library/Application Support" / identifier;
  dirs.document = home / "Documents";
  dirs.download = home / "Downloads";
#else
  fs::path data_home = absolute_env(getenv, "XDG_DATA_HOME").value_or(home / ".local/share");
  fs::path cache_home = absolute_env(getenv, "XDG_CACHE_HOME").value_or(home / ".cache");
  fs::path config_home = absolute_env(getenv, "XDG_CONFIG_HOME").value_or(home / ".config");
  dirs.data = data_home / identifier;
  dirs.cache = cache_home / identifier;
  dirs.log = data_home / identifier / "logs";
  dirs.config = config_home / identifier;
  dirs.document = xdg_user_dir(home, config_home, "DOCUMENTS", "Documents");
  dirs.download = xdg_user_dir(home, config_home, "DOWNLOAD", "Downloads");
#endif
  dirs.webview_data = dirs.data / "webview";
  dirs.webview_cache = dirs.cache / "webview";
  return dirs;
}

AppDirs resolve_app_dirs(std::string_view identifier) {
  return resolve_app_dirs(identifier, [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
}

}  // namespace orvanel::framework
