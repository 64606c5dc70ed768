/*
 * Collects command-line URLs whose scheme is configured, keeps the latest list for "get_current",
 * and claims a single-instance socket so that later starts pass their arguments to the first one.
 * The plugin, its command and the socket callback all hold the same DeepLinkState through a
 * shared_ptr. Setup must run once, on the main thread, before any URL arrives. It fills the
 * schemes, the event hub and the main-thread poster, and take() later reads these without the
 * lock. URLs from a later start and URLs from open_deep_links both go through take(), which
 * filters them, stores them and posts the delivery to the main thread.
 */
#include "framework/plugins/deep_link_plugin.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "framework/acl/url_scope.h"
#include "framework/events.h"
#include "framework/log.h"
#include "framework/plugins/os_process.h"
#include "framework/plugins/plugin_commands.h"
#include "framework/plugins/single_instance.h"
#include "framework/text.h"

namespace orvanel::framework::plugins {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "orvanel::deep_link";

// What the plugin and its listener thread share; outlives either.
struct DeepLinkState {
  // Lower-cased. Written once in setup and only read afterwards.
  std::vector<std::string> schemes;
  std::shared_ptr<EventHub> events;
  std::function<void(std::function<void()>)> post_to_main;

  std::mutex mutex;
  // Empty until some start or hand-over carries at least one matching URL; a later call without
  // matches never clears it.
  std::optional<std::vector<std::string>> current;
  // A pointer to const, so take() can copy it under the lock and call it after unlocking while
  // set_second_start_handler replaces it.
  std::shared_ptr<const std::function<void()>> on_second_start;

  // Any thread. A later start (`from_second_start`) brings the window forward
  // first, with or without URLs; the URLs then reach the pages as one event.
  bool take(std::vector<std::string> received, bool from_second_start) {
    std::vector<std::string> urls = deep_link_urls(received, schemes);
    std::shared_ptr<const std::function<void()>> present;
    {
      std::lock_guard lock(mutex);
      if (!urls.empty()) current = urls;
      if (from_second_start) present = on_second_start;
    }
    // No matching URL and no handler to run: nothing is posted, and the caller learns this from
    // the false result.
    if (urls.empty() && !present) return false;
    if (!urls.empty())
      log_record(LogLevel::info, kLogTarget, "received " + std::to_string(urls.size()) + " URL(s)");
    // The closure owns its own copies of the hub pointer, the URLs and the handler, so it can run
    // after take() has returned.
    auto deliver = [events = events, urls = std::move(urls), present] {
      if (present) (*present)();
      if (events && !urls.empty()) events->emit(std::string(kNewUrlEvent), Json(urls));
    };
    if (post_to_main) {
      post_to_main(std::move(deliver));
    } else {
      deliver();
    }
    return true;
  }
};

class DeepLinkPlugin final : public Plugin {
 public:
  explicit DeepLinkPlugin(DeepLinkOptions options)
      : Plugin("deep-link"),
        m_options(std::move(options)),
        m_state(std::make_shared<DeepLinkState>()) {
    // Each option left empty gets the process's real behaviour, so tests can inject replacements.
    if (!m_options.command_line) m_options.command_line = [] { return own_command_line(); };
    if (!m_options.exit_process)
      m_options.exit_process = [](int status) {
        // _exit skips stdio's own flushing at exit, so every C stream is flushed first and the
        // stderr message is not lost.
        std::fflush(nullptr);
        ::_exit(status);
      };
    if (!m_options.getenv)
      m_options.getenv = [](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        if (value == nullptr) return std::nullopt;
        return std::string(value);
      };
    // The command captures the shared state, not `this`.
    add_command("get_current", RunsOn::main, [state = m_state](Invoke&) -> CommandResult {
      std::lock_guard lock(state->mutex);
      return state->current ? Json(*state->current) : Json(nullptr);
    });
  }

  DeepLinkState& state() { return *m_state; }

  Result<void> setup(PluginContext& ctx) override {
    auto setting = ctx.config.plugins.find("deep-link");
    // A missing setting gives no schemes, so no argument is ever taken as a deep link.
    m_state->schemes =
        deep_link_schemes(setting == ctx.config.plugins.end() ? nullptr : &setting->second);
    m_state->events = ctx.events;
    m_state->post_to_main = ctx.post_to_main;

    std::vector<std::string> args = m_options.command_line();
    // argv[0] is the program itself and is dropped before filtering.
    if (!args.empty()) args.erase(args.begin());
    std::vector<std::string> urls = deep_link_urls(args, m_state->schemes);
    // Written without the lock, because the socket callback only exists once claim below has run.
    if (!urls.empty()) m_state->current = urls;

    fs::path socket = instance_socket_path(m_options.getenv, ctx.dirs, ctx.config.identifier);
    auto claimed =
        SingleInstance::claim(socket, urls, [state = m_state](std::vector<std::string> received) {
          state->take(std::move(received), true);
        });
    if (!claimed) {
      log_record(LogLevel::warn, kLogTarget,
                 "running without the single-instance guard: " + claimed.error());
      return {};
    }
    switch (claimed->role) {
      case SingleInstance::Role::primary:
        // The listener is kept for the plugin's lifetime.
        m_instance = std::move(claimed->listener);
        return {};
      case SingleInstance::Role::handed_over:
        // Ends this start with success once another instance has taken the URLs.
        m_options.exit_process(0);
        return {};  // reached only when exit_process returns (tests)
      case SingleInstance::Role::hand_over_failed:
        // A live instance that did not take the URLs: a second window would
        // split the user's session, so this start ends unsuccessfully.
        std::fprintf(stderr, "deep link hand-over failed: %s\n", claimed->error.c_str());
        m_options.exit_process(1);
        return make_error(claimed->error);
    }
    // Not reached for the three roles.
    return {};
  }

 private:
  DeepLinkOptions m_options;
  std::shared_ptr<DeepLinkState> m_state;
  std::unique_ptr<SingleInstance> m_instance;
};

DeepLinkState* state_of(Plugin& plugin) {
  // dynamic_cast yields null for any other plugin type, which makes both public helpers do nothing
  // for it.
  auto* deep_link = dynamic_cast<DeepLinkPlugin*>(&plugin);
  return deep_link ? &deep_link->state() : nullptr;
}

}  // namespace

void set_second_start_handler(Plugin& deep_link, std::function<void()> handler) {
  DeepLinkState* state = state_of(deep_link);
  if (!state) return;
  std::lock_guard lock(state->mutex);
  // A hand-over already in progress keeps the handler it copied; later hand-overs use this one.
  state->on_second_start = std::make_shared<const std::function<void()>>(std::move(handler));
}

bool open_deep_links(Plugin& deep_link, std::vector<std::string> urls) {
  DeepLinkState* state = state_of(deep_link);
  // from_second_start is false, so URLs followed inside a page never present the window. Returns
  // false for a foreign plugin or when no URL matches.
  return state && state->take(std::move(urls), false);
}

std::vector<std::string> deep_link_schemes(const nlohmann::json* setting) {
  std::vector<std::string> schemes;
  // Each missing or mistyped level gives the empty list; e.g. {"desktop":{"schemes":["MyApp",3]}}
  // gives {"myapp"}, with the non-string entry skipped.
  if (setting == nullptr || !setting->is_object()) return schemes;
  auto desktop = setting->find("desktop");
  if (desktop == setting->end() || !desktop->is_object()) return schemes;
  auto list = desktop->find("schemes");
  if (list == desktop->end() || !list->is_array()) return schemes;
  for (const auto& scheme : *list)
    if (scheme.is_string()) schemes.push_back(to_ascii_lower(scheme.get<std::string>()));
  return schemes;
}

std::vector<std::string> deep_link_urls(const std::vector<std::string>& args,
                                        const std::vector<std::string>& schemes) {
  std::vector<std::string> urls;
  for (const auto& arg : args) {
    // Arguments that do not parse as URLs are skipped. A matching argument is kept as its original
    // text, not in canonical form.
    auto url = acl::canonicalize_url(arg);
    if (!url) continue;
    if (std::find(schemes.begin(), schemes.end(), url->scheme) != schemes.end())
      urls.push_back(arg);
  }
  return urls;
}

fs::path instance_socket_path(const EnvLookupFn& getenv, const AppDirs& dirs,
                              std::string_view identifier) {
  std::string name = std::string(identifier) + ".sock";
  if (auto runtime = getenv("XDG_RUNTIME_DIR")) {
    fs::path dir(*runtime);
    std::error_code ec;
    // A relative or missing runtime directory falls back to the data directory, and the error_code
    // keeps a failing check from throwing.
    if (dir.is_absolute() && fs::is_directory(dir, ec)) return dir / name;
  }
  std::error_code ec;
  // Creation errors are ignored, and the data-directory path is returned regardless.
  fs::create_directories(dirs.data, ec);
  // Nobody else may reach the socket, whatever the umask made of the folder.
  ::chmod(dirs.data.c_str(), 0700);
  return dirs.data / name;
}

std::unique_ptr<Plugin> make_deep_link_plugin(DeepLinkOptions options) {
  return std::make_unique<DeepLinkPlugin>(std::move(options));
}

}  // namespace orvanel::framework::plugins
