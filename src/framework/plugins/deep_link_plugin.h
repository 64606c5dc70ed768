// The "deep-link" plugin: URLs of the product's own schemes (the "deep-link"
// plugin setting, member "desktop.schemes") that the desktop hands to the
// client on its command line.
//
// Setup (main thread) reads the start's own URLs, then makes the client a
// single instance (single_instance.h): the first start keeps its URLs as the
// answer of "get_current"; a later start hands its URLs to the first one and
// ends (status 0 when the first one took them, 1 when not). The first one
// runs its second-start handler (the window backend presents the window),
// with or without URLs, then answers the new list from "get_current" and
// sends the pages one event "deep-link://new-url" with it, from the main
// thread. Arguments of any other scheme are ignored, on both sides of the
// hand-over. A URL of the schemes that the pages follow takes the same road
// (open_deep_links).
//
// A setup that cannot listen (an unusable socket path) logs it and runs
// without the single-instance guard rather than refusing to start.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app_dirs.h"
#include "framework/json.h"
#include "framework/plugin.h"

namespace orvanel::framework::plugins {

inline constexpr std::string_view kNewUrlEvent = "deep-link://new-url";

using EnvLookupFn = std::function<std::optional<std::string>(std::string_view)>;

struct DeepLinkOptions {
  // The start's argument vector, argv[0] included. Default: own_command_line().
  std::function<std::vector<std::string>()> command_line;
  // Ends a start that handed its URLs over. Default: flush and _exit.
  std::function<void(int status)> exit_process;
  // The environment (XDG_RUNTIME_DIR). Default: getenv.
  EnvLookupFn getenv;
};

// The schemes of the plugin setting, lower-cased; empty when it names none.
std::vector<std::string> deep_link_schemes(const nlohmann::json* setting);

// The arguments that are URLs of one of `schemes`, in their order.
std::vector<std::string> deep_link_urls(const std::vector<std::string>& args,
                                        const std::vector<std::string>& schemes);

// Where the single-instance socket lives: "$XDG_RUNTIME_DIR/<identifier>.sock"
// when that is an absolute directory, else "<data dir>/<identifier>.sock".
std::filesystem::path instance_socket_path(const EnvLookupFn& getenv, const AppDirs& dirs,
                                           std::string_view identifier);

std::unique_ptr<Plugin> make_deep_link_plugin(DeepLinkOptions options);

// Main thread; `deep_link` is the plugin that make_deep_link_plugin made
// (anything else is ignored). The handler runs on the main thread for every
// hand-over of a later start, before its event.
void set_second_start_handler(Plugin& deep_link, std::function<void()> handler);

// Main thread: URLs followed inside the pages. Those of the plugin's schemes
// become the answer of "get_current" and one "deep-link://new-url" event;
// false when none is of its schemes.
bool open_deep_links(Plugin& deep_link, std::vector<std::string> urls);

}  // namespace orvanel::framework::plugins
