// The application's own directories and the user's standard folders, derived
// from the identifier in the platform's convention (XDG base directories on
// Linux, ~/Library on macOS). Computed once at start-up; read from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvanel::framework {

struct AppDirs {
  std::filesystem::path data;   // $APPDATA
  std::filesystem::path cache;  // $APPCACHE
  std::filesystem::path log;
  std::filesystem::path config;
  // The web engine's storage and cache, below data and cache.
  std::filesystem::path webview_data;
  std::filesystem::path webview_cache;
  std::filesystem::path home;
  // The user's folders; empty when not set, as when the desktop's record
  // names the home folder itself.
  std::filesystem::path document;  // $DOCUMENT
  std::filesystem::path download;  // $DOWNLOAD
};

// Reads the environment through `getenv` so that tests can pass their own.
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;

AppDirs resolve_app_dirs(std::string_view identifier, const EnvLookup& getenv);
AppDirs resolve_app_dirs(std::string_view identifier);  // the process environment

}  // namespace orvanel::framework
