// The "image" group with a decoder of our own: what reaches the decoder,
// the checks of "new", images as resources, and "from_path" judged by the fs
// plugin's scope.
#include "framework/plugins/image_plugin.h"

#include <gtest/gtest.h>

#include "context/permissions/build_permission_tables.h"
#include "framework/acl/access_check.h"
#include "framework/resources.h"
#include "plugin_harness.h"

namespace orvanel::framework::plugins {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using Bytes = std::vector<std::uint8_t>;

// Ten bytes that the sniffer must take for PNG; the length matters because the decoder here fails
// on fewer than 10 bytes.
const Bytes kPngStart = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0};

TEST(ImageFormat, SniffedFromTheFirstBytes) {
  const std::pair<Bytes, std::optional<ImageFormat>> cases[] = {
      {kPngStart, ImageFormat::png},
      {{0xFF, 0xD8, 0xFF, 0xE0}, ImageFormat::jpeg},
      {{0, 0, 1, 0, 1, 0}, ImageFormat::ico},
      {{0, 0, 1, 0, 0, 0}, std::nullopt},     // an icon directory without images
      {{0, 0, 2, 0, 1, 0}, std::nullopt},     // a cursor file
      {{0x89, 'P', 'N', 'G'}, std::nullopt},  // cut short
      {{'G', 'I', 'F', '8', '9', 'a'}, std::nullopt},
      {{'<', 's', 'v', 'g'}, std::nullopt},
      {{}, std::nullopt},
  };
  // Every case is checked against sniff_image_format's answer.
  for (const auto& [bytes, format] : cases) EXPECT_EQ(sniff_image_format(bytes), format);
}

class ImageGroup : public ::testing::Test {
 protected:
  // The decoder records the format and bytes of every call in "decoded", fails below 10 bytes, and
  // otherwise returns a fixed 2x1 image.
  ImageGroup() : harness(root.path()) {
    auto decoder = [this](ImageFormat format,
                          std::span<const std::uint8_t> bytes) -> Result<RgbaImage> {
      decoded.emplace_back(format, Bytes(bytes.begin(), bytes.end()));
      if (bytes.size() < 10) return make_error("cannot decode the picture");
      return RgbaImage{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
    };
    // The real permission tables, passed through fs_read_access, so "from_path" is judged by the
    // fs plugin's scope.
    AccessCheck check = [](const std::string& command, const InvokeMessage& message) {
      auto access = acl::check_call(testing::PluginHarness::tables(), command, message);
      return access ? AccessDecision{true, *access} : AccessDecision{};
    };
    image = make_image_plugin(decoder, fs_read_access(check));
    EXPECT_TRUE(harness.setup(*image));
  }

  Answer call(const std::string& command, Json body = Json::object()) {
    return harness.call(*image, "plugin:image|" + command, std::move(body));
  }

  // The id of a new image; fails the test when there is none.
  std::uint32_t open_image(const Json& body) {
    Answer answer = call("new", body);
    EXPECT_TRUE(answer.ok) << answer.value;
    // Returns 0 when "new" failed, after the EXPECT has already failed the test.
    return answer.ok ? answer.value.get<std::uint32_t>() : 0;
  }

  // Declared before harness, so it exists when harness is built from root.path().
  testing::TempDir root;
  testing::PluginHarness harness;
  std::vector<std::pair<ImageFormat, Bytes>> decoded;
  std::unique_ptr<Plugin> image;
};

TEST_F(ImageGroup, NewImageIsAResourceUntilClosed) {
  // 1x2 pixels need 2 * 4 = 8 RGBA bytes.
  std::uint32_t rid = open_image({{"rgba", {9, 8, 7, 6, 5, 4, 3, 2}}, {"width", 1}, {"height", 2}});
  EXPECT_EQ(call("size", {{"rid", rid}}).value, Json::parse(R"({"width":1,"height":2})"));
  EXPECT_EQ(call("rgba", {{"rid", rid}}).value, Json::parse("[9,8,7,6,5,4,3,2]"));

  // Closed through the generic close, as a page does.
  Bridge bridge(AppHandle{});
  bridge.add_plugin(make_resources_plugin(bridge));
  // The raw pointer stays usable after the plugin is moved into the bridge.
  Plugin* images = image.get();
  bridge.add_plugin(std::move(image));
  EXPECT_TRUE(
      harness.call(*bridge.find_plugin("resources"), "plugin:resources|close", {{"rid", rid}}).ok);
  // The close through "resources" removed the image from the image plugin.
  Answer gone = harness.call(*images, "plugin:image|size", {{"rid", rid}});
  EXPECT_EQ(gone.error(), "image " + std::to_string(rid) + " is not open");
}

TEST_F(ImageGroup, ImagesGoWithTheDocumentThatMadeThem) {
  testing::CallRecorder recorder;
  Invoke made =
      recorder.call("plugin:image|new", Json{{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}});
  // The image is made as document 7, through run, so the document id can be set.
  made.message.document = 7;
  ASSERT_TRUE(image->run("new", made));
  ASSERT_TRUE(recorder.wait_for(1));
  Json rid = Json::parse(recorder.only().json_text);
  std::uint32_t untouched = open_image({{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}});

  // Releasing another document leaves it open.
  image->release_document(8);
  EXPECT_TRUE(call("size", {{"rid", rid}}).ok);
  image->release_document(7);
  EXPECT_EQ(call("size", {{"rid", rid}}).error(), "image " + rid.dump() + " is not open");
  // An image made without a document survives the release of 7.
  EXPECT_TRUE(call("size", {{"rid", untouched}}).ok);
}

TEST_F(ImageGroup, NewChecksSidesAndLength) {
  const std::pair<Json, std::string> cases[] = {
      {{{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}},
       "expected 4 bytes of RGBA for 1x1 pixels, but got 3"},
      {{{"rgba", Json::array()}, {"width", 0}, {"height", 1}}, "width"},
      {{{"rgba", Json::array()}, {"width", -1}, {"height", 1}}, "width"},
      {{{"rgba", Json::array()}, {"width", 1.5}, {"height", 1}}, "width"},
      {{{"rgba", Json::array()}, {"width", 1}, {"height", 16385}}, "height"},
      {{{"rgba", Json::array()}, {"width", 16384}, {"height", 16384}}, "the image is too large"},
      {{{"width", 1}, {"height", 1}}, "rgba"},
      {{{"rgba", {1, 2, 3, 256}}, {"width", 1}, {"height", 1}}, "rgba"},
  };
  for (const auto& [body, text] : cases) {
    SCOPED_TRACE(body.dump());
    Answer answer = call("new", body);
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.error().find(text), std::string::npos) << answer.error();
  }
  // An id never issued is reported as not open.
  EXPECT_EQ(call("size", {{"rid", 4000000}}).error(), "image 4000000 is not open");
  EXPECT_FALSE(call("rgba").ok);
}

TEST_F(ImageGroup, FromBytesDecodesOnlyTheThreeKinds) {
  Bytes png = kPngStart;
  Answer made = call("from_bytes", {{"bytes", png}});
  ASSERT_TRUE(made.ok) << made.value;
  // The size comes from the decoder's 2x1 result.
  EXPECT_EQ(call("size", {{"rid", made.value}}).value, Json::parse(R"({"width":2,"height":1})"));
  ASSERT_EQ(decoded.size(), 1u);
  EXPECT_EQ(decoded[0], std::make_pair(ImageFormat::png, png));

  Answer gif = call("from_bytes", {{"bytes", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}}});
  EXPECT_EQ(gif.error(), "the bytes are no PNG, JPEG or ICO picture");
  Answer broken = call("from_bytes", {{"bytes", {0xFF, 0xD8, 0xFF}}});
  EXPECT_EQ(broken.error(), "cannot decode the picture");
  // The GIF was refused by the sniffer; the three-byte JPEG start reached the decoder and failed
  // for being under 10 bytes.
  EXPECT_EQ(decoded.size(), 2u);  // the GIF never reached the decoder
  EXPECT_FALSE(call("from_bytes").ok);
}

TEST_F(ImageGroup, FromPathReadsWhatTheFsScopeAllows) {
  const fs::path inside = harness.dirs().data / "icons/logo.png";
  testing::write_file(inside, std::string(kPngStart.begin(), kPngStart.end()));
  const fs::path outside = root.path() / "elsewhere/logo.png";
  testing::write_file(outside, std::string(kPngStart.begin(), kPngStart.end()));
  // A link inside the data directory that points outside it.
  fs::create_symlink(outside, harness.dirs().data / "icons/link.png");

  // A relative path resolved against the AppData base directory.
  Answer by_base = call("from_path", {{"path", "icons/logo.png"}, {"baseDir", "AppData"}});
  ASSERT_TRUE(by_base.ok) << by_base.value;
  EXPECT_TRUE(call("from_path", {{"path", inside.string()}}).ok);

  for (const fs::path& refused : {outside, harness.dirs().data / "icons/link.png",
                                  harness.dirs().data / "icons/../../elsewhere/logo.png"}) {
    SCOPED_TRACE(refused);
    Answer answer = call("from_path", {{"path", refused.string()}});
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.error().starts_with("forbidden path")) << answer.error();
  }
  // Inside the scope but missing, so it fails at reading.
  Answer missing = call("from_path", {{"path", (harness.dirs().data / "none.png").string()}});
  EXPECT_TRUE(missing.error().starts_with("cannot read the image")) << missing.error();
  // Only the two accepted reads reached the decoder; refused and missing paths never did.
  EXPECT_EQ(decoded.size(), 2u);
}

}  // namespace
}  // namespace orvanel::framework::plugins
