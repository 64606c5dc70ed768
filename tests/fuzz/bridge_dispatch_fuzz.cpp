// Whole bridge messages as a page posts them, through the application's own
// bridge: real access check of the compiled-in permission tables, the
// framework's command groups (app, path, event, resources) and the log
// plugin, with the user folders in a temporary tree. Every call is answered
// exactly once, and an id that is not a whole number in range is refused.
#include <stdlib.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "context/config/app_config.h"
#include "context/permissions/build_permission_tables.h"
#include "framework/application.h"
#include "framework/page_state.h"
#include "framework/plugins/log_plugin.h"
#include "framework/script_message.h"
#include "fuzz/support/bridge_caller.h"
#include "fuzz/support/fuzz_check.h"
#include "fuzz/support/temp_dir.h"

namespace {

using namespace orvanel;
using framework::Json;

constexpr std::string_view kToken = "fuzz-token";
framework::Application* g_app = nullptr;
// One committed application page whose calls carry kToken.
framework::PageState* g_page = nullptr;

// The id arguments of the commands within reach.
const std::pair<std::string_view, std::string_view> kIdArguments[] = {
    {"plugin:resources|close", "rid"},    {"plugin:event|listen", "handler"},
    {"plugin:event|unlisten", "eventId"}, {"plugin:app|remove_listener", "id"},
    {"plugin:log|log", "line"},
};

bool is_id(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= UINT32_MAX;
  if (value.is_number_integer()) return value.get<std::int64_t>() == 0;  // "-0" is 0
  const double number = value.get<double>();
  return std::trunc(number) == number && number >= 0 && number <= UINT32_MAX;
}

void check_ids(const std::string& command, const Json& args,
               const framework::InvokeResponse& response) {
  if (!args.is_object()) return;
  for (const auto& [name, key] : kIdArguments) {
    if (command != name) continue;
    auto found = args.find(std::string(key));
    if (found == args.end() || !found->is_number() || is_id(*found)) continue;
    // Refused, for this argument or for another one that is wrong as well.
    fuzz::check(response.is_error(), "an id out of range or with a fraction is refused");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::filesystem::path home = fuzz::make_temp_dir("bridge");
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);

  framework::GeneratedContext context;
  context.config = context::build_config();
  context.package = context::build_product_identity();
  context.permissions = context::build_permission_tables();
  framework::LogPluginSettings settings;
  settings.targets = {framework::LogTarget::log_dir};
  framework::AppBuilder builder;
  builder.plugin(framework::plugins::make_log_plugin_with(settings));
  builder.main_thread_poster([](std::function<void()> work) { work(); });
  auto app = builder.build(std::move(context));
  fuzz::check(app.ok(), "the application builds");
  g_app = app->release();
  g_page = new framework::PageState([] { return std::string(kToken); });
  g_page->begin_load();
  g_page->commit("app://localhost/index.html");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto request = framework::read_script_message(*g_page, "main", text);
  if (!request) return 0;
  const std::string command = request->command;
  const Json args = std::get<Json>(request->message.body);
  auto response = fuzz::call_and_wait(g_app->bridge(), std::move(request).value());
  check_ids(command, args, response);
  return 0;
}
