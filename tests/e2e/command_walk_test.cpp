// Every key of the allowed-command table, called through the bridge of the
// client as assembled for production, from the main window's local page:
// only the commands of the mobile plugins and the fs scope keys answer "not
// found"; every other key reaches a handler (an argument error is fine).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "context/permissions/build_permission_tables.h"
#include "framework/acl/permission_tables.h"
#include "framework/bridge_script.h"
#include "framework/gtk/webkit_compat.h"
#include "framework/scheme/app_scheme.h"
#include "lib/run.h"
#include "support/spawned_program.h"

namespace orvanel {
namespace {

using framework::Json;

// A restart started by the walk lands here, in a new image of this program,
// before any test runs: that it got here is the answer.
constexpr const char* kRestartedMark = "ORVANEL_WALK_RESTARTED";
constexpr int kRestartedStatus = 38;
const bool g_restart_guard = [] {
  if (std::getenv(kRestartedMark) != nullptr) std::_Exit(kRestartedStatus);
  return true;
}();

const std::set<std::string> kAnsweredByNobody = {
    "plugin:android-utility|savePosterToGallery",
    "plugin:android-utility|saveReportToDownloads",
    "plugin:apk-installer|clearUpdateDownload",
    "plugin:apk-installer|getUpdateDownloadState",
    "plugin:apk-installer|installApk",
    "plugin:apk-installer|startSystemUpdateDownload",
    "plugin:apk-installer|startUpdateDownload",
    "plugin:play-billing|getBillingDiagnostics",
    "plugin:play-billing|getPurchaseStatus",
    "plugin:play-billing|purchaseProduct",
    "plugin:play-billing|queryProducts",
    "plugin:play-billing|restorePurchases",
    "plugin:speech|cancel",
    "plugin:speech|checkCapability",
    "plugin:speech|isAvailable",
    "plugin:speech|register_listener",
    "plugin:speech|remove_listener",
    "plugin:speech|start",
    "plugin:speech|stop",
    "plugin:fs|scope-app-index",
    "plugin:fs|scope-app-recursive",
};

// These two end or replace the process that calls them: each is called in a
// child of its own, which shows by its exit status that the handler ran.
const std::map<std::string, std::pair<Json, int>> kCalledInAChild = {
    {"plugin:process|exit", {Json{{"code", 37}}, 37}},
    {"plugin:process|restart", {Json::object(), kRestartedStatus}},
};
constexpr int kNotFoundStatus = 90;

std::unique_ptr<framework::Application> build_client() {
  auto app = assemble_builder().build(build_context(context::embedded_asset_table()));
  if (!app) {
    ADD_FAILURE() << app.error();
    return nullptr;
  }
  return std::move(*app);
}

// Calls `key` as the main window's page does; true when the bridge answered
// on the spot that nothing handles it, false when a handler took the call.
// Sets `refused` when the access check turned it away.
bool answers_not_found(framework::Application& app, const std::string& key, Json body,
                       bool& refused) {
  auto request = framework::describe_call(key, "main",
                                          std::string(framework::kAppOrigin) + "/index.html", true);
  request.message.body = std::move(body);
  // Late answers come from workers, after this function has returned.
  struct Answer {
    std::mutex mutex;
    std::optional<framework::InvokeResponse> first;
  };
  auto answer = std::make_shared<Answer>();
  app.bridge().dispatch(std::move(request), [answer](framework::InvokeResponse response) {
    std::lock_guard lock(answer->mutex);
    if (!answer->first) answer->first = std::move(response);
  });
  // A "not found" or a refusal is given inside dispatch; a handler may answer
  // later (a dialog when it closes): only an answer given already can be one.
  std::lock_guard lock(answer->mutex);
  const auto& given = answer->first;
  std::string text =
      given && given->is_error() ? Json::parse(given->json_text).get<std::string>() : "";
  refused = text == "Command " + key + " not allowed by ACL";
  return text == "Command " + key + " not found";
}

int exit_status_of_call(const std::string& key, const Json& body) {
  pid_t child = fork();
  if (child == 0) {
    ::setenv(kRestartedMark, "1", 1);
    gtk_init_check(nullptr, nullptr);
    auto app = build_client();
    bool refused = false;
    if (app) answers_not_found(*app, key, body, refused);
    std::_Exit(kNotFoundStatus);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CommandWalk, OnlyTheMobilePluginsAndTheFsScopeKeysAnswerNotFound) {
  const auto home = testing::isolate_user_folders("orvanel-command-walk");
  // No session bus: a notification or tray call reaches no desktop service.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home / "no-bus").string()).c_str(), 1);
  // Before this process starts any thread of its own.
  for (const auto& [key, call] : kCalledInAChild) {
    SCOPED_TRACE(key);
    EXPECT_EQ(exit_status_of_call(key, call.first), call.second);
  }

  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  auto app = build_client();
  ASSERT_TRUE(app);
  const auto& allowed = app->context().permissions->allowed_commands;
  ASSERT_EQ(allowed.size(), 168u);
  std::set<std::string> not_found;
  for (const auto& [key, grants] : allowed) {
    if (kCalledInAChild.contains(key)) continue;
    bool refused = false;
    if (answers_not_found(*app, key, Json::object(), refused)) not_found.insert(key);
    EXPECT_FALSE(refused) << key;
  }
  // Each difference by name: a whole group that answers nothing is one line.
  std::string unexpected, answered;
  for (const std::string& key : not_found)
    if (!kAnsweredByNobody.contains(key)) unexpected += "\n  " + key;
  for (const std::string& key : kAnsweredByNobody)
    if (!not_found.contains(key)) answered += "\n  " + key;
  EXPECT_TRUE(unexpected.empty()) << "answer \"not found\":" << unexpected;
  EXPECT_TRUE(answered.empty()) << "reach a handler:" << answered;

  // Calls that a handler keeps (an open dialog) may answer after the test:
  // the client is left to the end of the process rather than torn down
  // under them.
  (void)app.release();
}

}  // namespace
}  // namespace orvanel
