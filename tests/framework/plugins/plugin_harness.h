// Runs a framework plugin as the application would, without a window: set up
// with a context over temporary directories, called through the access check
// of the real permission tables, its events and main-thread posts recorded.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "context/permissions/build_permission_tables.h"
#include "framework/acl/access_check.h"
#include "framework/bridge.h"
#include "framework/events.h"
#include "framework/plugin.h"
#include "support/call_recorder.h"
#include "support/environment.h"
#include "support/temp_files.h"

namespace orvanel::testing {

namespace fs = std::filesystem;

inline void write_file(const fs::path& path, const std::string& text,
                       fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, perms);
}

// An answer as the page sees it.
struct Answer {
  bool ok = false;
  framework::Json value;  // the reply, or the message text of a rejection

  std::string error() const {
    return ok || !value.is_string() ? std::string() : value.get<std::string>();
  }
};

inline Answer to_answer(const framework::InvokeResponse& response) {
  return Answer{!response.is_error(), framework::Json::parse(response.to_json_text())};
}

class PluginHarness {
 public:
  explicit PluginHarness(const fs::path& root) {
    m_dirs.data = root / "data";
    m_dirs.cache = root / "cache";
    m_dirs.log = root / "logs";
    m_dirs.config = root / "config";
    m_dirs.home = root / "home";
    m_dirs.document = root / "home/Documents";
    m_dirs.download = root / "home/Downloads";
    for (const auto& dir : {m_dirs.data, m_dirs.cache, m_dirs.document, m_dirs.download})
      fs::create_directories(dir);

    m_config.product_name = "Orvanel";
    m_config.version = "6.17.0";
    m_config.identifier = "com.orvanel.nuvell";
    m_config.plugins["deep-link"] = nlohmann::json::parse(
        R"({"desktop":{"schemes":["orvanel"]},"mobile":[{"host":"orvanel.example","pathPrefix":["/shared"]}]})");
    m_package.name = "Orvanel";
    m_package.version = framework::SemVer{6, 17, 0, "", ""};

    auto sink =
        std::make_shared<const framework::ChannelSink>([this](std::uint32_t id, std::string text) {
          std::lock_guard lock(m_mutex);
          m_page_messages.emplace_back(id, std::move(text));
        });
    m_events = std::make_shared<framework::EventHub>(sink);
  }

  framework::AppDirs& dirs() { return m_dirs; }
  framework::Config& config() { return m_config; }
  std::shared_ptr<framework::EventHub> events() { return m_events; }

  framework::Result<void> setup(framework::Plugin& plugin) {
    framework::PluginContext context{
        m_config, m_package, m_dirs, {}, m_events, [this](std::function<void()> work) {
          std::lock_guard lock(m_mutex);
          m_posted.push_back(std::move(work));
        }};
    return plugin.setup(context);
  }

  // Runs what plugins posted to the main thread; returns how many ran.
  std::size_t run_posted() {
    std::deque<std::function<void()>> work;
    {
      std::lock_guard lock(m_mutex);
      work.swap(m_posted);
    }
    for (auto& item : work) item();
    return work.size();
  }

  std::vector<std::pair<std::uint32_t, std::string>> page_messages() {
    std::lock_guard lock(m_mutex);
    return m_page_messages;
  }

  static const framework::acl::PermissionTables& tables() {
    static auto tables = context::build_permission_tables();
    return *tables;
  }

  // Calls `key` ("plugin:<name>|<command>") as the bridge does: the access
  // check first, then the plugin, which must answer within a few seconds.
  Answer call(framework::Plugin& plugin, const std::string& key,
              framework::Json body = framework::Json::object()) {
    CallRecorder recorder;
    framework::Invoke invoke = recorder.call(key, std::move(body));
    auto access = framework::acl::check_call(tables(), key, invoke.message);
    if (!access) return Answer{false, access.error()};
    invoke.access = *access;
    return call_with(plugin, recorder, std::move(invoke));
  }

  // The same with the scopes given by hand instead of the tables'.
  Answer call_with_access(framework::Plugin& plugin, const std::string& key, framework::Json body,
                          std::shared_ptr<const framework::acl::CallAccess> access) {
    CallRecorder recorder;
    framework::Invoke invoke = recorder.call(key, std::move(body));
    invoke.access = std::move(access);
    return call_with(plugin, recorder, std::move(invoke));
  }

 private:
  Answer call_with(framework::Plugin& plugin, CallRecorder& recorder, framework::Invoke invoke) {
    auto target = framework::acl::split_plugin_command(invoke.command);
    EXPECT_TRUE(target && target->plugin == plugin.name()) << invoke.command;
    std::string command(target->command);
    bool handled = plugin.run(command, invoke);
    if (!handled) return Answer{false, framework::not_found_text(invoke.command)};
    {
      // Drop the handler's copy of the resolver so an unanswered call shows.
      framework::Invoke drop = std::move(invoke);
    }
    EXPECT_TRUE(recorder.wait_for(1, 20)) << "no answer";
    auto responses = recorder.responses();
    EXPECT_EQ(responses.size(), 1u);
    return responses.empty() ? Answer{} : to_answer(responses.front());
  }

  framework::AppDirs m_dirs;
  framework::Config m_config;
  framework::ProductIdentity m_package;
  std::shared_ptr<framework::EventHub> m_events;
  std::mutex m_mutex;
  std::deque<std::function<void()>> m_posted;
  std::vector<std::pair<std::uint32_t, std::string>> m_page_messages;
};

// Puts a stand-in program of `name` first on PATH for the fixture's life.
class StandInPath {
 public:
  explicit StandInPath(const fs::path& bin) : m_bin(bin) {
    fs::create_directories(bin);
    m_environment.prepend_path(bin);
  }

  // A shell script that appends each argument as a line to `record`, then
  // exits with `status`.
  void add_recorder(const std::string& name, const fs::path& record, int status = 0) {
    write_file(m_bin / name,
               "#!/bin/sh\nfor arg in \"$@\"; do printf '%s\\n' \"$arg\" >> '" + record.string() +
                   "'; done\nexit " + std::to_string(status) + "\n",
               fs::perms::owner_all);
  }

 private:
  fs::path m_bin;
  ScopedEnvironment m_environment;
};

}  // namespace orvanel::testing
