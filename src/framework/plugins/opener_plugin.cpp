/*
 * Implements the "opener" commands, which hand a URL or a filesystem path to an external opener.
 * URLs and paths are first checked against the call's access scope: URLs in canonical form, paths
 * against the app directories taken in setup. They are then passed as arguments to the open
 * function from the options, which defaults to run_system_opener. reveal_item_in_dir skips the
 * scope and opens the item's folder.
 */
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
  // stat follows symbolic links, so a link whose target is missing counts as not existing.
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

class OpenerPlugin final : public Plugin {
 public:
  explicit OpenerPlugin(OpenerPluginOptions options)
      : Plugin("opener"), m_options(std::move(options)) {
    if (!m_options.open)
      m_options.open = [](const std::vector<std::string>& args) { return run_system_opener(args); };
    add_command("open_url", RunsOn::pool, [this](Invoke& call) { return open_url(call); });
    add_command("open_path", RunsOn::pool, [this](Invoke& call) { return open_path(call); });
    add_command("reveal_item_in_dir", RunsOn::pool,
                [this](Invoke& call) { return reveal_item_in_dir(call); });
  }

  Result<void> setup(PluginContext& ctx) override {
    m_dirs = ctx.dirs;
    return {};
  }

 private:
  CommandResult open_url(Invoke& call) const {
    auto url = get_arg<std::string>(call, "url");
    if (!url) return std::move(url).take_error();
    auto canonical = acl::canonicalize_url(*url);
    if (!canonical) return make_error("invalid URL \"" + *url + "\"");
    // A call without access information is refused; the check and the launch both use the
    // canonical form, not the text the page sent.
    if (!call.access || !acl::url_allowed(*call.access, *canonical))
      return make_error("URL \"" + *url + "\" is not allowed by the opener scope");
    return launch({canonical->text});
  }

  CommandResult open_path(Invoke& call) const {
    auto path = get_arg<std::string>(call, "path");
    if (!path) return std::move(path).take_error();
    std::optional<fs::path> allowed;
    // An empty path or a call without access leaves allowed unset and is reported as out of scope.
    if (call.access && !path->empty()) allowed = acl::allowed_path(*call.access, m_dirs, *path);
    if (!allowed) return make_error("path \"" + *path + "\" is not allowed by the opener scope");
    if (!path_exists(*allowed)) return make_error("path \"" + *path + "\" does not exist");
    return launch({allowed->string()});
  }

  // Shows the folder that holds the item (with the item selected on macOS).
  // Unscoped, as granted: it opens nothing but a folder view.
  CommandResult reveal_item_in_dir(Invoke& call) const {
    auto path = get_arg<std::string>(call, "path");
    if (!path) return std::move(path).take_error();
    auto resolved =
        path->empty() ? Result<fs::path>(make_error("empty path")) : acl::resolve_path(*path);
    if (!resolved || !path_exists(*resolved))
      return make_error("path \"" + *path + "\" does not exist");
#ifdef __APPLE__
    return launch({"-R", resolved->string()});
#else
    // For example /home/u/notes.txt opens the folder /home/u, with nothing selected.
    fs::path folder = resolved->has_parent_path() ? resolved->parent_path() : *resolved;
    return launch({folder.string()});
#endif
  }

  CommandResult launch(const std::vector<std::string>& args) const {
    auto opened = m_options.open(args);
    // Opener errors become the command's error; success answers null.
    if (!opened) return framework::Error{opened.error()};
    return nullptr;
  }

  OpenerPluginOptions m_options;
  AppDirs m_dirs;
};

}  // namespace

std::unique_ptr<Plugin> make_opener_plugin(OpenerPluginOptions options) {
  return std::make_unique<OpenerPlugin>(std::move(options));
}

}  // namespace orvanel::framework::plugins
