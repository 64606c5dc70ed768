/*
 * Checks the compiled-in application configuration, product identity and deployment hosts value by
 * value. It also feeds altered copies of the real JSON files from the config directory to
 * parse_deployment and parse_config, to confirm that each fault is refused with a message naming
 * it. Host names reach the configuration only through the DeploymentHosts passed to parse_config,
 * which one test shows by swapping the web host. The remaining test covers how parse_dev_url
 * accepts and normalises development-server addresses.
 */
#include "context/config/app_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "support/shipped_policy.h"
#include "support/temp_files.h"

namespace orvanel::context {
namespace {

using orvanel::testing::read_file;

// The directory comes from a macro set at build time. Icon paths and the JSON files read below are
// resolved against it.
const std::filesystem::path kConfigDir = ORVANEL_CONFIG_DIR;

// build_config takes no input, so these expectations pin the compiled-in values.
TEST(BuildConfig, IdentityAndBuildSettings) {
  auto config = build_config();
  EXPECT_EQ(config.product_name, "Orvanel");
  EXPECT_EQ(config.main_binary_name, std::nullopt);
  EXPECT_EQ(config.version, "6.17.0");
  EXPECT_EQ(config.identifier, "com.orvanel.nuvell");
  EXPECT_EQ(config.build.dev_url, "http://localhost:3000/");
  EXPECT_EQ(config.build.frontend_dist, "../out");
  EXPECT_FALSE(config.app.tray_icon);
  EXPECT_FALSE(config.app.with_global_bridge);
  EXPECT_FALSE(config.app.macos_private_api);
}

TEST(BuildConfig, TheOneWindow) {
  auto config = build_config();
  // The size is asserted first so that indexing [0] never runs on an empty list.
  ASSERT_EQ(config.app.windows.size(), 1u);
  const auto& w = config.app.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_TRUE(w.create);
  EXPECT_EQ(w.start_page, "index.html");
  EXPECT_EQ(w.title, "Orvanel");
  EXPECT_EQ(w.user_agent, std::nullopt);
  EXPECT_TRUE(w.drag_drop_enabled);
  EXPECT_FALSE(w.center);
  EXPECT_EQ(w.x, std::nullopt);
  EXPECT_EQ(w.y, std::nullopt);
  EXPECT_EQ(w.width, 1280.0);
  EXPECT_EQ(w.height, 800.0);
  EXPECT_EQ(w.min_width, 960.0);
  EXPECT_EQ(w.min_height, 600.0);
  EXPECT_EQ(w.max_width, std::nullopt);
  EXPECT_EQ(w.max_height, std::nullopt);
  EXPECT_FALSE(w.prevent_overflow);
  // The four flags are checked together, so a failure does not say which of them is false.
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable);
  EXPECT_FALSE(w.fullscreen);
  EXPECT_TRUE(w.focus);
  EXPECT_TRUE(w.focusable);
  EXPECT_FALSE(w.transparent);
  EXPECT_FALSE(w.maximized);
  EXPECT_TRUE(w.visible);
  EXPECT_TRUE(w.decorations);
  // All three placement flags must be false. A failure does not say which one is set.
  EXPECT_FALSE(w.always_on_bottom || w.always_on_top || w.visible_on_all_workspaces);
  EXPECT_FALSE(w.content_protected);
  EXPECT_FALSE(w.skip_taskbar);
  EXPECT_EQ(w.theme, std::nullopt);
  EXPECT_EQ(w.title_bar_style, "Visible");
  EXPECT_FALSE(w.hidden_title);
  EXPECT_FALSE(w.accept_first_mouse);
  EXPECT_TRUE(w.shadow);
  EXPECT_FALSE(w.incognito);
  EXPECT_EQ(w.proxy_url, std::nullopt);
  EXPECT_FALSE(w.zoom_hotkeys_enabled);
  EXPECT_FALSE(w.browser_extensions_enabled);
  EXPECT_FALSE(w.use_https_scheme);
  EXPECT_EQ(w.devtools, std::nullopt);
  EXPECT_EQ(w.background_color, std::nullopt);
  EXPECT_FALSE(w.javascript_disabled);
  EXPECT_TRUE(w.allow_link_preview);
  EXPECT_FALSE(w.disable_input_accessory_view);
}

TEST(BuildConfig, SecurityPolicyCharacterForCharacter) {
  auto security = build_config().app.security;
  ASSERT_TRUE(security.csp.has_value());
  // Full string equality against the shipped policy, so any change in directive order, spacing or
  // source list fails.
  EXPECT_EQ(*security.csp, testing::kShippedPolicy);
  EXPECT_EQ(security.dev_csp, std::nullopt);
  EXPECT_TRUE(security.allow_csp_modification);
  EXPECT_EQ(security.headers, std::nullopt);
  EXPECT_EQ(security.capabilities, std::vector<std::string>{"default"});
  EXPECT_EQ(security.pattern, framework::BridgePattern::plain);
}

TEST(BuildConfig, BundleSettingsAndTheirIconFilesExist) {
  auto bundle = build_config().bundle;
  const std::vector<std::string> icons = {"icons/32x32.png", "icons/128x128.png",
                                          "icons/128x128@2x.png", "icons/icon.icns",
                                          "icons/icon.ico"};
  EXPECT_EQ(bundle.icons, icons);
  // Each listed icon must exist as a regular file beneath the config directory, and a failure
  // names the missing file.
  for (const auto& icon : bundle.icons)
    EXPECT_TRUE(std::filesystem::is_regular_file(kConfigDir / icon)) << icon;
  EXPECT_EQ(bundle.minimum_macos_version, "10.13");
  EXPECT_EQ(bundle.minimum_ios_version, "14.0");
  EXPECT_EQ(bundle.minimum_android_sdk, 24u);
  EXPECT_EQ(bundle.dmg.window_width, 660u);
  EXPECT_EQ(bundle.dmg.window_height, 400u);
  EXPECT_EQ(bundle.dmg.app_x, 180u);
  EXPECT_EQ(bundle.dmg.app_y, 170u);
  EXPECT_EQ(bundle.dmg.applications_x, 480u);
  EXPECT_EQ(bundle.dmg.applications_y, 170u);
}

TEST(BuildConfig, PluginSettingsAreExactlyFsAndDeepLink) {
  auto plugins = build_config().plugins;
  ASSERT_EQ(plugins.size(), 2u);
  // Comparing dump() text checks the whole value at once: structure, key order as dumped, and
  // every string.
  EXPECT_EQ(plugins.at("fs").dump(), R"({"requireLiteralLeadingDot":false})");
  EXPECT_EQ(
      plugins.at("deep-link").dump(),
      R"({"desktop":{"schemes":["orvanel"]},"mobile":[{"host":"www.orvanel.com","pathPrefix":)"
      R"(["/api/v1/auth/callback","/auth/callback","/user/payment/success","/shared"]}]})");
}

TEST(BuildProductIdentity, NameVersionAndPackageTexts) {
  auto identity = build_product_identity();
  EXPECT_EQ(identity.name, "Orvanel");
  // The SemVer fields are major, minor, patch, pre-release and build metadata, in that order.
  EXPECT_EQ(identity.version, (framework::SemVer{6, 17, 0, "", ""}));
  EXPECT_EQ(identity.authors, "you");
  EXPECT_EQ(identity.description, "Orvanel - AI + Reading + Commerce Platform");
  EXPECT_EQ(identity.package_name, "orvanel");
  // The texts are borrowed from storage that outlives every caller.
  EXPECT_EQ(identity.authors.data(), build_product_identity().authors.data());
}

TEST(DeploymentHosts, CompiledInHosts) {
  const auto& hosts = deployment_hosts();
  EXPECT_EQ(hosts.web_host, "www.orvanel.com");
  EXPECT_EQ(hosts.bare_domain, "orvanel.com");
  EXPECT_EQ(hosts.google_sign_in_host, "accounts.google.com");
  EXPECT_EQ(hosts.google_oauth_host, "oauth2.googleapis.com");
  // The map has nine entries, more than the four hosts checked by name above.
  EXPECT_EQ(hosts.by_name().size(), 9u);
}

TEST(DeploymentHosts, RefusesAnythingButBareHostNames) {
  // The real deployment file is dumped back to text and must parse. Each case then starts from a
  // known-good document, so its single mutation is the only cause of failure.
  auto valid = nlohmann::json::parse(read_file(kConfigDir / "deployment.json"));
  ASSERT_TRUE(parse_deployment(valid.dump()).ok());

  struct Case {
    const char* name;
    std::function<void(nlohmann::json&)> mutate;
    const char* error;
  };
  // The expected errors are substrings found with find, so "\"jsdelivrHost\" must be" matches the
  // start of a longer message.
  const Case cases[] = {
      {"scheme", [](auto& j) { j["webHost"] = "https://www.orvanel.com"; },
       "\"webHost\" must be a bare host name"},
      {"path", [](auto& j) { j["jsdelivrHost"] = "cdn.jsdelivr.net/npm"; },
       "\"jsdelivrHost\" must be"},
      {"policy injection", [](auto& j) { j["bareDomain"] = "a.com; script-src *"; },
       "\"bareDomain\" must be"},
      {"empty", [](auto& j) { j["githubApiHost"] = ""; }, "\"githubApiHost\" must be"},
      {"missing", [](auto& j) { j.erase("googleOAuthHost"); }, "missing \"googleOAuthHost\""},
      {"unknown", [](auto& j) { j["extraHost"] = "x.com"; }, "unknown member \"extraHost\""},
  };
  for (const auto& c : cases) {
    // Each case mutates its own copy, so faults never pile up across cases.
    auto doc = valid;
    c.mutate(doc);
    auto result = parse_deployment(doc.dump());
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_NE(result.error().find(c.error), std::string::npos) << c.name << ": " << result.error();
  }
  // Malformed JSON text is refused before any member is checked.
  EXPECT_FALSE(parse_deployment("{").ok());
}

// The compiled-in document is the one in config/, so its faults are found by
// feeding altered copies of the real file to the parser.
TEST(ParseConfig, RefusesFaultyDocuments) {
  const std::string text = read_file(kConfigDir / "app.conf.json");
  // The unaltered file must parse, otherwise every case below would fail for the wrong reason.
  ASSERT_TRUE(parse_config(text, deployment_hosts()).ok())
      << parse_config(text, deployment_hosts()).error();

  using Doc = nlohmann::ordered_json;
  // Doc is ordered_json, so dump() keeps the file's member order while one value is altered.
  struct Case {
    const char* name;
    std::function<void(Doc&)> mutate;
    const char* error;
  };
  // The messages carry a path such as config.app.windows[0].minWidht. Cases cover unknown keys,
  // wrong types, "${...}" placeholders, the address, the version, policy text that breaks out,
  // missing members and negative numbers.
  const Case cases[] = {
      {"misspelt window setting", [](Doc& j) { j["app"]["windows"][0]["minWidht"] = 1.0; },
       "config.app.windows[0].minWidht: unknown setting"},
      {"wrong type", [](Doc& j) { j["app"]["windows"][0]["width"] = "1280"; },
       "config.app.windows[0].width: expected a number"},
      {"unknown host name",
       [](Doc& j) { j["plugins"]["deep-link"]["mobile"][0]["host"] = "${webhost}"; },
       "unknown name \"${webhost}\""},
      {"unterminated placeholder", [](Doc& j) { j["app"]["windows"][0]["title"] = "${webHost"; },
       "unterminated"},
      {"development address not a URL",
       [](Doc& j) { j["build"]["devUrl"] = "http://local host:3000/"; },
       "config.build.devUrl: invalid development server address"},
      {"version not semantic", [](Doc& j) { j["version"] = "6.17"; },
       "config.version: invalid version"},
      {"policy source breaks out",
       [](Doc& j) { j["app"]["security"]["csp"]["img-src"][0] = "'self'; x"; }, "malformed source"},
      {"empty directive", [](Doc& j) { j["app"]["security"]["csp"]["base-uri"] = Doc::array(); },
       "empty directive"},
      {"directive name breaks out",
       [](Doc& j) { j["app"]["security"]["csp"]["script-src; x"] = Doc::array({"'self'"}); },
       "malformed directive name"},
      {"other bridge pattern", [](Doc& j) { j["app"]["security"]["pattern"] = "isolation"; },
       "only \"plain\""},
      {"missing identifier", [](Doc& j) { j.erase("identifier"); }, "config.identifier: missing"},
      {"missing package texts", [](Doc& j) { j["package"].erase("authors"); },
       "config.package.authors: missing"},
      {"negative sdk level", [](Doc& j) { j["bundle"]["android"]["minSdkVersion"] = -1; },
       "config.bundle.android.minSdkVersion: expected a whole number"},
  };
  for (const auto& c : cases) {
    // Each case re-parses from the original text, so no mutation leaks into the next case.
    auto doc = Doc::parse(text);
    c.mutate(doc);
    auto result = parse_config(doc.dump(), deployment_hosts());
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_NE(result.error().find(c.error), std::string::npos) << c.name << ": " << result.error();
  }
  // Cutting the text in half yields broken JSON. The error must still carry the "config: " prefix.
  auto broken = parse_config(text.substr(0, text.size() / 2), deployment_hosts());
  ASSERT_FALSE(broken.ok());
  EXPECT_NE(broken.error().find("config: "), std::string::npos);
}

TEST(ParseConfig, HostsComeFromTheDeploymentOnly) {
  DeploymentHosts hosts = deployment_hosts();
  // Only web_host changes. The policy and the deep-link host must follow it, showing that those
  // places read the host from here.
  hosts.web_host = "staging.example.org";
  auto config = parse_config(read_file(kConfigDir / "app.conf.json"), hosts);
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_NE(config->app.security.csp->find(
                "http://10.0.2.2:* https://staging.example.org https://orvanel.com;"),
            std::string::npos);
  EXPECT_NE(config->app.security.csp->find("wss://staging.example.org wss://orvanel.com ipc:"),
            std::string::npos);
  EXPECT_EQ(config->plugins.at("deep-link")["mobile"][0]["host"], "staging.example.org");
  // The default web host must not appear anywhere in the policy, so none of it is written into the
  // document.
  EXPECT_EQ(config->app.security.csp->find("www.orvanel.com"), std::string::npos);
}

TEST(ParseDevUrl, AcceptsAbsoluteUrlsOnly) {
  EXPECT_EQ(parse_dev_url("http://localhost:3000/").value(), "http://localhost:3000/");
  // An address without a path gets a trailing "/", so both forms yield the same text.
  EXPECT_EQ(parse_dev_url("http://localhost:3000").value(), "http://localhost:3000/");
  // Refused inputs: empty, no scheme, a bare path, a scheme with no host, and a host containing a
  // space.
  for (std::string_view bad :
       {"", "localhost:3000", "/index.html", "http://", "http://exa mple.com/"})
    EXPECT_FALSE(parse_dev_url(bad).ok()) << bad;
}

}  // namespace
}  // namespace orvanel::context
