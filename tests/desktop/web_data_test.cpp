// The web engine's data and cache belong to the application's identifier,
// not to the executable's file name, and so does the window class.
#include "desktop_client.h"

namespace orvanel::testing {
namespace {

TEST_F(DesktopClient, WebDataAndWindowClassFollowTheIdentifierWhateverTheExecutableIsCalled) {
  const std::vector<std::pair<std::string, std::string>> starts = {{"renamed-client", "null"},
                                                                   {"another-name", "kept"}};
  for (const auto& [name, stored_before] : starts) {
    SCOPED_TRACE(name);
    fs::path renamed = bin() / name;
    fs::create_symlink(DESKTOP_HOST_PATH, renamed);
    auto client = start({"--scenario=webData"}, renamed.string());
    ASSERT_TRUE(await_report(*client, "stored_before"));
    expect_passed({"window_class"});
    // What the first start stored, the second one finds.
    EXPECT_EQ(report("stored_before").detail, stored_before);
    EXPECT_TRUE(exits_cleanly(*client));

    EXPECT_FALSE(fs::exists(data_home() / name));
    EXPECT_FALSE(fs::exists(cache_home() / name));
  }
  fs::path data = data_home() / "com.orvanel.nuvell/webview";
  fs::path cache = cache_home() / "com.orvanel.nuvell/webview";
  EXPECT_TRUE(fs::is_directory(data));
  EXPECT_FALSE(fs::is_empty(data));
  EXPECT_TRUE(fs::is_directory(cache));
}

}  // namespace
}  // namespace orvanel::testing
