// Dialogs and notifications of the client in a real window, on an X server of
// the test's own so that its keystrokes reach no other test's window: the test
// answers each dialog the page opens through the keyboard (xdotool), and a
// stand-in notification service on a private session bus receives the page's
// notification.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "framework/gtk/notification_stand_in.h"
#include "framework/json.h"
#include "support/private_display.h"
#include "support/spawned_program.h"
#include "support/temp_files.h"

namespace orvanel {
namespace {

using testing::SpawnedProgram;
using Clock = std::chrono::steady_clock;

// The first line a tool prints, once it has ended.
std::string tool_output(const std::vector<std::string>& argv) {
  SpawnedProgram tool(argv);
  auto line = tool.read_line(Clock::now() + std::chrono::seconds(20));
  tool.wait_exit(20);
  return line.value_or("");
}

class DialogSession {
 public:
  explicit DialogSession(SpawnedProgram& client) : m_client(client) {}

  // The report line of `name` ("ok <detail>" or "FAIL <detail>").
  std::string report(const std::string& name) {
    const std::string prefix = "DLG " + name + " ";
    while (auto line = m_client.read_line(Clock::now() + std::chrono::seconds(60))) {
      if (line->starts_with(prefix)) return line->substr(prefix.size());
    }
    return "no report";
  }

  // The X window of the visible dialog titled `title`, once it is there.
  std::string dialog(const std::string& title) {
    std::string id;
    // A search that meets a window as it goes away fails; the next one does not.
    for (auto deadline = Clock::now() + std::chrono::seconds(30);
         id.empty() && Clock::now() < deadline;) {
      id = tool_output(
          {"xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + title + "$"});
      if (id.empty()) usleep(200000);
    }
    if (!id.empty()) tool_output({"xdotool", "windowfocus", "--sync", id});
    // The chooser fills in its folder after it shows.
    usleep(500000);
    return id;
  }

  // The title of the window that `id` is modal to.
  static std::string owner_title(const std::string& id) {
    std::string line = tool_output({"xprop", "-id", id, "WM_TRANSIENT_FOR"});
    auto hash = line.find("# ");
    if (hash == std::string::npos) return "not transient: " + line;
    return tool_output({"xdotool", "getwindowname",
                        std::to_string(std::stoul(line.substr(hash + 2), nullptr, 16))});
  }

  static void keys(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      tool_output({"xdotool", "key", "--clearmodifiers", name});
      usleep(150000);
    }
  }
  static void type(const std::string& text) {
    tool_output({"xdotool", "type", "--delay", "30", text});
    usleep(300000);
  }

 private:
  SpawnedProgram& m_client;
};

std::string json_text(const std::string& text) { return framework::Json(text).dump(); }

TEST(DialogEndToEnd, DialogsAnswerKeystrokesAndANotificationReachesTheService) {
  testing::PrivateDisplay display(testing::PrivateDisplay::Manager::none, "1280x1024x24");
  ASSERT_TRUE(display.started()) << "no display of its own";
  ::setenv("NO_AT_BRIDGE", "1", 1);
  testing::PrivateBus bus;
  testing::NotificationStandIn service(bus.address());
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);

  const auto home = testing::isolate_user_folders("orvanel-dialog-e2e");
  // Outside every fs scope of the client: a pick answers it all the same.
  const testing::TempDir folder("orvanel-picked");
  const std::filesystem::path book = folder / "a book.epub";
  std::ofstream(book) << "epub\n";

  SpawnedProgram client({DIALOG_HOST_PATH, folder.path().string()});
  ASSERT_TRUE(client.started());
  DialogSession session(client);

  std::string open = session.dialog("E2E open");
  ASSERT_FALSE(open.empty()) << "no open dialog";
  EXPECT_EQ(DialogSession::owner_title(open), "Orvanel");
  // Reported while the dialog is still waiting for its keys.
  EXPECT_TRUE(session.report("calls_answer_while_open").starts_with("ok"));
  DialogSession::keys({"ctrl+l"});
  DialogSession::type(book.string());
  DialogSession::keys({"Return"});
  EXPECT_EQ(session.report("open_typed"), "ok " + json_text(book.string()));
  EXPECT_EQ(session.report("picked_still_refused"),
            "FAIL rejected: " + json_text("forbidden path: " + book.string()));

  ASSERT_FALSE(session.dialog("E2E cancel").empty());
  DialogSession::keys({"Escape"});
  EXPECT_EQ(session.report("open_cancelled"), "ok null");

  ASSERT_FALSE(session.dialog("E2E save").empty());
  DialogSession::keys({"ctrl+a"});
  DialogSession::type("typed name.txt");
  DialogSession::keys({"Return"});
  EXPECT_EQ(session.report("save_typed"), "ok " + json_text((folder / "typed name.txt").string()));

  std::string message = session.dialog("E2E message");
  ASSERT_FALSE(message.empty());
  EXPECT_EQ(DialogSession::owner_title(message), "Orvanel");
  DialogSession::keys({"Return"});
  EXPECT_EQ(session.report("message_ok"), "ok true");

  ASSERT_FALSE(session.dialog("E2E ask yes").empty());
  DialogSession::keys({"Return"});
  EXPECT_EQ(session.report("ask_yes"), "ok true");

  ASSERT_FALSE(session.dialog("E2E ask no").empty());
  DialogSession::keys({"Escape"});
  EXPECT_EQ(session.report("ask_no"), "ok false");

  std::string notified = session.report("notify");
  ASSERT_TRUE(service.wait_shown(1)) << notified;
  auto shown = service.shown();
  EXPECT_EQ(notified, "ok " + std::to_string(shown[0].id));
  EXPECT_EQ(shown[0].title, "From the page");
  EXPECT_EQ(shown[0].body, "Body text");

  auto status = client.wait_exit(20);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status));
}

}  // namespace
}  // namespace orvanel
