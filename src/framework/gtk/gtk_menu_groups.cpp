/*
 * Assembles the "menu" and "tray" command groups around one MenuModel and one GtkMenuBackend. Both
 * groups take an icon loader that turns the three icon forms into a shared RgbaImage. An image id
 * is read through the "image" group's size and rgba commands, which answer synchronously on the
 * main thread. Picture bytes are sniffed and decoded with decode_image. A path goes to the image
 * group's from_path, whose answer is posted back to the main thread, read like an id, and then
 * closed.
 */
#include "framework/gtk/gtk_menu_groups.h"

#include <utility>

#include "framework/gtk/gtk_image.h"
#include "framework/gtk/gtk_main_thread.h"
#include "framework/gtk/gtk_menu.h"
#include "framework/gtk/gtk_tray.h"
#include "framework/plugins/http_fs_common.h"
#include "framework/plugins/tray_plugin.h"

namespace orvanel::framework::gtk {
namespace {

using plugins::RgbaImage;
using IconDone = std::function<void(Result<std::shared_ptr<const RgbaImage>>)>;

// A linear search over the bridge's plugins by name; null when none matches.
Plugin* find_plugin(Bridge& bridge, std::string_view name) {
  for (const auto& plugin : bridge.plugins())
    if (plugin->name() == name) return plugin.get();
  return nullptr;
}

// Calls a command of the "image" group for the page's call; the answer
// arrives through `answer`, on the thread the command runs on: "size" and
// "rgba" run on the main thread and have answered when this returns,
// "from_path" answers later from the worker pool.
void call_image(Bridge& bridge, const Invoke& call, const std::string& command, Json body,
                InvokeResolver::Sink answer) {
  // Reuses the page call's message, access and app, so the image group applies the page's own
  // permissions.
  Invoke inner{"plugin:image|" + command, call.message, InvokeResolver(std::move(answer)),
               call.access, call.app};
  inner.message.body = std::move(body);
  Plugin* image = find_plugin(bridge, "image");
  // A missing group, or one that declines the command, rejects the inner call, which reaches
  // `answer` as an error.
  if (!image || !image->run(command, inner)) inner.resolver.reject("images cannot be read here");
}

void read_image(Bridge& bridge, const Invoke& call, std::uint32_t rid, IconDone done) {
  // Shared so the answer callback can hand its result back here; this only works because "size"
  // has answered when call_image returns.
  auto size = std::make_shared<Json>();
  call_image(bridge, call, "size", Json{{"rid", rid}}, [size](InvokeResponse response) {
    *size = Json::parse(response.to_json_text(), nullptr, false);
    // An error response is nulled so the check below reports the image as not open.
    if (response.is_error()) *size = nullptr;
  });
  if (!size->is_object() || !(*size)["width"].is_number_unsigned() ||
      !(*size)["height"].is_number_unsigned())
    return done(make_error("image " + std::to_string(rid) + " is not open"));
  auto image = std::make_shared<RgbaImage>();
  image->width = (*size)["width"].get<std::uint32_t>();
  image->height = (*size)["height"].get<std::uint32_t>();
  call_image(bridge, call, "rgba", Json{{"rid", rid}}, [image](InvokeResponse response) {
    if (response.kind == InvokeResponse::Kind::ok_byte_array)
      image->rgba = std::move(response.bytes);
  });
  // Any answer other than a byte array leaves rgba empty, which fails this check for a non-zero
  // size.
  if (image->rgba.size() != std::size_t(image->width) * image->height * 4)
    return done(make_error("image " + std::to_string(rid) + " cannot be read"));
  done(std::shared_ptr<const RgbaImage>(std::move(image)));
}

plugins::IconLoader make_icon_loader(Application& app) {
  Bridge* bridge = &app.bridge();
  return [bridge](const Invoke& call, const Json& icon, IconDone done) {
    if (icon.is_number()) {
      // Negative, fractional or above-32-bit numbers are refused before the narrowing get.
      if (!icon.is_number_unsigned() || icon.get<std::uint64_t>() > UINT32_MAX)
        return done(make_error("an icon id must be a whole number"));
      return read_image(*bridge, call, icon.get<std::uint32_t>(), std::move(done));
    }
    if (icon.is_array()) {
      auto bytes = plugins::json_to_bytes(call, "icon", icon);
      if (!bytes) return done(make_error(bytes.error()));
      auto format = plugins::sniff_image_format(*bytes);
      // Only the sniffed format picks the loader; the bytes never reach a loader for another type.
      if (!format) return done(make_error("the icon is no PNG, JPEG or ICO picture"));
      auto image = decode_image(*format, *bytes);
      if (!image) return done(make_error(image.error()));
      return done(std::make_shared<const RgbaImage>(std::move(image).value()));
    }
    if (icon.is_string()) {
      // A path is read exactly as the image group would read it for the page:
      // within the fs scope, off the main thread.
      Invoke keep = call;
      call_image(*bridge, call, "from_path", Json{{"path", icon}},
                 [bridge, keep, done = std::move(done)](InvokeResponse response) {
                   // from_path answers on a worker, but read_image needs "size" and "rgba", which
                   // run on the main thread.
                   post_to_main([bridge, keep, done, response = std::move(response)] {
                     Json reply = Json::parse(response.to_json_text(), nullptr, false);
                     if (response.is_error() || !reply.is_number_unsigned())
                       return done(make_error(reply.is_string() ? reply.get<std::string>()
                                                                : "cannot read the icon"));
                     std::uint32_t rid = reply.get<std::uint32_t>();
                     read_image(*bridge, keep, rid, done);
                     // The temporary image from from_path is closed after its pixels are copied,
                     // whether or not the read succeeded.
                     if (Plugin* image = find_plugin(*bridge, "image")) image->close_resource(rid);
                   });
                 });
      return;
    }
    done(make_error("an icon is an image id, a path or a picture file's bytes"));
  };
}

}  // namespace

std::vector<std::unique_ptr<Plugin>> make_gtk_menu_groups(Application& app) {
  // One id counter serves menu items and tray icons alike.
  auto model = std::make_shared<plugins::MenuModel>(&plugins::next_resource_id);
  auto menus = std::make_shared<GtkMenuBackend>(model);
  auto icons = make_icon_loader(app);
  std::vector<std::unique_ptr<Plugin>> groups;
  groups.push_back(plugins::make_menu_plugin({model, menus, icons}));
  // The tray gets the same menu backend, so tray menus come from build_menu.
  groups.push_back(plugins::make_tray_plugin(
      {model, make_gtk_tray_backend(menus), icons, &plugins::next_resource_id}));
  return groups;
}

}  // namespace orvanel::framework::gtk
