/*
 * Keeps decoded pictures in one table shared by all commands, keyed by resource id and tagged with
 * the document that made them. "new" checks raw RGBA against its stated width and height.
 * "from_bytes" and "from_path" tell the format from the leading bytes before handing them to the
 * decoder, and "from_path" first has the fs plugin's read access judge the path, then reads the
 * file under a size cap. Every image enters through State::add under one mutex, which also caps
 * the count. "rgba" and "size" take a shared pointer out under that lock, so the pixels outlive a
 * close that happens meanwhile.
 */
#include "framework/plugins/image_plugin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "framework/args.h"
#include "framework/plugins/fs_paths.h"
#include "framework/plugins/http_fs_common.h"

namespace orvanel::framework::plugins {
namespace {

namespace fs = std::filesystem;

// True only when `bytes` is at least as long as `magic` and starts with it, so a short input is
// never read past its end: two bytes tested against the three-byte JPEG start answer false.
bool begins_with(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> magic) {
  return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

// A file's whole content, refused past `limit` bytes: an image file larger
// than the largest picture it may hold is not read at all.
Result<std::vector<std::uint8_t>> read_whole(const fs::path& path, std::size_t limit) {
  int fd = fs_paths::open_resolved(path, O_RDONLY);
  if (fd < 0) return make_error(fs_paths::io_error_text("cannot read the image", path, errno));
  // fstat on the open descriptor judges the very file that will be read; directories, devices and
  // pipes are refused here.
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return make_error("cannot read the image " + path.string() + ": not a regular file");
  }
  // The size is checked before any allocation, so an oversized file costs no memory: with the
  // kMaxImageBytes limit of 256 MiB, a 300 MiB file fails here.
  if (static_cast<std::uint64_t>(info.st_size) > limit) {
    ::close(fd);
    return make_error("the image file " + path.string() + " is too large");
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
    // A read interrupted by a signal is retried rather than reported as a failure.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // errno is saved first because close() may overwrite it before the message is built.
      int error = errno;
      ::close(fd);
      return make_error(fs_paths::io_error_text("cannot read the image", path, error));
    }
    if (got == 0) break;  // the file shrank meanwhile
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  // Drops the unfilled tail when the file shrank; a file that grew after fstat is read only up to
  // its size at that moment.
  bytes.resize(done);
  return bytes;
}

class ImagePlugin final : public Plugin {
 public:
  // The commands capture `this` and reach the images through m_state; the pool commands decode on
  // worker threads and touch the table only through State's locked methods.
  ImagePlugin(ImageDecoder decoder, FsReadAccess fs_access)
      : Plugin("image"),
        m_state(std::make_shared<State>(std::move(decoder), std::move(fs_access))) {
    // "size" and "rgba" answer at once on the main thread: the menu and tray
    // groups read icons through them and expect the answer when run() returns.
    add_command("new", RunsOn::main, [this](Invoke& call) { return create(call); });
    add_command("from_bytes", RunsOn::pool, [this](Invoke& call) { return from_bytes(call); });
    add_command("from_path", RunsOn::pool, [this](Invoke& call) { return from_path(call); });
    add_command("rgba", RunsOn::main, [this](Invoke& call) { return rgba(call); });
    add_command("size", RunsOn::main, [this](Invoke& call) { return size(call); });
  }

  Result<void> setup(PluginContext& context) override {
    m_state->dirs = context.dirs;
    // Wildcards of the fs scope match names that begin with "." exactly when
    // the fs plugin's own setting says so.
    m_state->dots = acl::LeadingDot::literal_required;
    // Only an explicit boolean false under the fs plugin's settings switches to wildcard_matches;
    // a missing entry, a non-object or a non-boolean value keeps literal_required.
    auto settings = context.config.plugins.find("fs");
    if (settings != context.config.plugins.end() && settings->second.is_object()) {
      auto flag = settings->second.find("requireLiteralLeadingDot");
      if (flag != settings->second.end() && flag->is_boolean() && !flag->get<bool>())
        m_state->dots = acl::LeadingDot::wildcard_matches;
    }
    return {};
  }

  // True only when the id was in the table; an unknown or already closed id erases nothing.
  bool close_resource(std::uint32_t rid) override {
    std::lock_guard lock(m_state->mutex);
    return m_state->images.erase(rid) > 0;
  }

  // A page's images go with the page.
  void release_document(DocumentId document) override {
    // Images recorded with kNoDocument as owner are never erased here and leave only through
    // close_resource.
    if (document == kNoDocument) return;
    std::lock_guard lock(m_state->mutex);
    std::erase_if(m_state->images,
                  [&](const auto& entry) { return entry.second.owner == document; });
  }

 private:
  struct State {
    State(ImageDecoder image_decoder, FsReadAccess read_access)
        : decoder(std::move(image_decoder)), fs_access(std::move(read_access)) {}

    // Decodes on the calling thread and answers the new image's id.
    CommandResult decode_and_add(DocumentId owner, std::span<const std::uint8_t> bytes) {
      // The sniff runs before the decoder, so bytes of any other kind never reach it.
      auto format = sniff_image_format(bytes);
      if (!format) return make_error("the bytes are no PNG, JPEG or ICO picture");
      auto image = decoder(*format, bytes);
      if (!image) return std::move(image).take_error();
      return add(owner, std::move(*image));
    }

    CommandResult add(DocumentId owner, RgbaImage image) {
      std::lock_guard lock(mutex);
      // The count is checked under the same lock as the insert, so concurrent adds from pool
      // threads cannot push the table past kMaxOpenImages.
      if (images.size() >= kMaxOpenImages) return make_error("too many open images");
      std::uint32_t rid = next_resource_id();
      images.emplace(rid, Owned{owner, std::make_shared<const RgbaImage>(std::move(image))});
      return rid;
    }

    // The id argument is parsed outside the lock; only the lookup holds it, and the answer is a
    // shared pointer to the immutable image.
    Result<std::shared_ptr<const RgbaImage>> find(const Invoke& call) {
      auto rid = get_resource_id(call);
      if (!rid) return std::move(rid).take_error();
      std::lock_guard lock(mutex);
      auto found = images.find(*rid);
      if (found == images.end())
        return make_error("image " + std::to_string(*rid) + " is not open");
      return found->second.image;
    }

    struct Owned {
      DocumentId owner;  // the document that made it
      std::shared_ptr<const RgbaImage> image;
    };

    ImageDecoder decoder;
    FsReadAccess fs_access;
    AppDirs dirs;
    acl::LeadingDot dots = acl::LeadingDot::literal_required;
    std::mutex mutex;
    std::map<std::uint32_t, Owned> images;
  };

  // Reads one side length from the arguments; zero is refused explicitly, and the message names
  // the accepted range of 1 to kMaxImageSide.
  static Result<std::uint32_t> side(const Invoke& call, std::string_view key) {
    auto value = get_arg<Json>(call, key);
    if (!value) return std::move(value).take_error();
    auto number = whole_number(*value, kMaxImageSide);
    if (!number || *number == 0)
      return make_error(detail::invalid_args_text(
          key, call.command, "expected a whole number from 1 to " + std::to_string(kMaxImageSide)));
    return static_cast<std::uint32_t>(*number);
  }

  CommandResult create(Invoke& call) {
    auto payload = split_byte_payload(call, "rgba");
    if (!payload) return std::move(payload).take_error();
    const Invoke& args = payload->args;
    auto width = side(args, "width");
    if (!width) return std::move(width).take_error();
    auto height = side(args, "height");
    if (!height) return std::move(height).take_error();
    // The pixels are required only after both sides parse, so a bad width is reported before
    // missing data.
    if (!payload->data)
      return make_error(detail::invalid_args_text("rgba", call.command, "missing the pixels"));
    // Multiplied in 64 bits: 100 x 50 gives 20000 bytes, and 8192 x 8192 gives 268435456, exactly
    // kMaxImageBytes and still accepted.
    std::uint64_t expected = std::uint64_t{*width} * *height * 4;
    if (expected > kMaxImageBytes) return make_error("the image is too large");
    // The data must match exactly; one row short or one byte extra is refused with both counts in
    // the message.
    if (payload->data->size() != expected)
      return make_error("expected " + std::to_string(expected) + " bytes of RGBA for " +
                        std::to_string(*width) + "x" + std::to_string(*height) +
                        " pixels, but got " + std::to_string(payload->data->size()));
    return m_state->add(call.message.document,
                        RgbaImage{*width, *height, std::move(*payload->data)});
  }

  CommandResult from_bytes(Invoke& call) {
    auto payload = split_byte_payload(call, "bytes");
    if (!payload) return std::move(payload).take_error();
    if (!payload->data)
      return make_error(
          detail::invalid_args_text("bytes", call.command, "missing the picture's bytes"));
    return m_state->decode_and_add(call.message.document, *payload->data);
  }

  CommandResult from_path(Invoke& call) {
    auto requested = fs_paths::requested_path(call, m_state->dirs);
    if (!requested) return std::move(requested).take_error();
    // Judged as the fs plugin's read of the same path from the same page.
    Invoke as_read{call.command, call.message, call.resolver,
                   m_state->fs_access ? m_state->fs_access(call.message) : nullptr, call.app};
    auto path = fs_paths::admit_target(as_read, m_state->dirs, m_state->dots, *requested);
    if (!path) return std::move(path).take_error();
    // The file size is capped at kMaxImageBytes, the same bound as decoded pixels.
    auto bytes = read_whole(*path, kMaxImageBytes);
    if (!bytes) return std::move(bytes).take_error();
    return m_state->decode_and_add(call.message.document, *bytes);
  }

  CommandResult rgba(Invoke& call) {
    auto image = m_state->find(call);
    if (!image) return std::move(image).take_error();
    return Reply::byte_array((*image)->rgba);
  }

  CommandResult size(Invoke& call) {
    auto image = m_state->find(call);
    if (!image) return std::move(image).take_error();
    return Json{{"width", (*image)->width}, {"height", (*image)->height}};
  }

  std::shared_ptr<State> m_state;
};

}  // namespace

std::optional<ImageFormat> sniff_image_format(std::span<const std::uint8_t> bytes) {
  // The eight-byte PNG signature.
  if (begins_with(bytes, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) return ImageFormat::png;
  // JPEG data starts with the FF D8 start-of-image marker followed by the FF of the next marker.
  if (begins_with(bytes, {0xFF, 0xD8, 0xFF})) return ImageFormat::jpeg;
  // An icon directory: reserved 0, type 1, at least one image.
  if (begins_with(bytes, {0, 0, 1, 0}) && bytes.size() >= 6 && (bytes[4] | bytes[5]) != 0)
    return ImageFormat::ico;
  return std::nullopt;
}

FsReadAccess fs_read_access(AccessCheck check) {
  return [check = std::move(check)](
             const InvokeMessage& message) -> std::shared_ptr<const acl::CallAccess> {
    // An empty check answers null for every message, so every path "from_path" is asked for goes
    // to admit_target with a null access.
    if (!check) return nullptr;
    AccessDecision decision = check("plugin:fs|read_file", message);
    return decision.allowed ? decision.access : nullptr;
  };
}

std::unique_ptr<Plugin> make_image_plugin(ImageDecoder decoder, FsReadAccess fs_access) {
  return std::make_unique<ImagePlugin>(std::move(decoder), std::move(fs_access));
}

}  // namespace orvanel::framework::plugins
