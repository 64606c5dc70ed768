#include "framework/plugins/opener_plugin.h"

#include <sys/stat.h>

#include "framework/acl/call_access.h"
#include "framework/acl/path_scope.h"
#include "framework/acl/url_scope.h"
#include "framework/args.h"
#include "framework/plugins/plugin_commands.h"

namespace orvanel::framework::plugins {
namespace {

namespace fs = std::filesystem;

bool path_exists(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

class OpenerPlugin final : public CommandPlugin {
 public:
  explicit OpenerPlugin(OpenerPluginOptions options) : CommandPlugin("opener"), m_options(std::move(options)) {
    if (!m_options.open)
      m_options.open = [](const std::vector<std::string>& args) { return run_system_opener(args); };
    add_command("open_url", [this](Invoke& call) { open_url(call); });
    add_command("open_path", [this](Invoke& call) { open_path(call); });
    add_command("reveal_item_in_dir", [this](Invoke& call) { reveal_item_in_dir(call); });
  }

  Result<void> setup(PluginContext& ctx) override {
    m_dirs = ctx.dirs;
    return {};
  }

 private:
  void open_url(Invoke& call) {
    auto url = get_arg<std::string>(call, "url");
    if (!ok_or_reject(call, url)) return;
    auto canonical = acl::canonicalize_url(*url);
    if (!canonical) return call.resolver.reject("invalid URL \"" + *url + "\"");
    if (!call.access || !acl::url_allowed(*call.access, *canonical))
      return call.resolver.reject("URL \"" + *url + "\" is not allowed by the opener scope");
    launch(call, {canonical->text});
  }

  void open_path(Invoke& call) {
    auto path = get_arg<std::string>(call, "path");
    if (!ok_or_reject(call, path)) return;
    std::optional<fs::path> allowed;
    if (call.access && !path->empty()) allowed = acl::allowed_path(*call.access, m_dirs, *path);
    if (!allowed) return call.resolver.reject("path \"" + *path + "\" is not allowed by the opener scope");
    if (!path_exists(*allowed)) return call.resolver.reject("path \"" + *path + "\" does not exist");
    launch(call, {allowed->string()});
  }

  // Shows the folder that holds the item (with the item selected on macOS).
  // Unscoped, as granted: it opens nothing but a folder view.
  void reveal_item_in_dir(Invoke& call) {
    auto path = get_arg<std::string>(call, "path");
    if (!ok_or_reject(call, path)) return;
    auto resolved = path->empty() ? Result<fs::path>(make_error("empty path")) : acl::resolve_path(*path);
    if (!resolved || !path_exists(*resolved)) return call.resolver.reject("path \"" + *path + "\" does not exist");
#ifdef __APPLE__
    launch(call, {"-R", resolved->string()});
#else
    fs::path folder = resolved->has_parent_path() ? resolved->parent_path() : *resolved;
    launch(call, {folder.string()});
#endif
  }

  void launch(const Invoke& call, std::vector<std::string> args) {
    run_blocking(call, [open = m_options.open, args = std::move(args), resolver = call.resolver] {
      auto opened = open(args);
      if (!opened) return resolver.reject(opened.error());
      resolver.resolve(nullptr);
    });
  }

  OpenerPluginOptions m_options;
  AppDirs m_dirs;
};

}  // namespace

std::unique_ptr<Plugin> make_opener_plugin(OpenerPluginOptions options) {
  return std::make_unique<OpenerPlugin>(std::move(options));
}

}  // namespace orvanel::framework::plugins
