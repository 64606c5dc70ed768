/*
 * Registers the "resources" group with one "close" command. It reads the "rid" argument and offers
 * that id to each plugin of the bridge in turn; the bridge must outlive this plugin.
 */
#include "framework/resources.h"

#include "framework/args.h"
#include "framework/bridge.h"

namespace orvanel::framework {
namespace {

class ResourcesPlugin final : public Plugin {
 public:
  explicit ResourcesPlugin(const Bridge& bridge) : Plugin("resources"), m_bridge(bridge) {
    add_command("close", RunsOn::main, [this](Invoke& call) { return close(call); });
  }

 private:
  CommandResult close(Invoke& call) {
    auto rid = get_id_arg(call, "rid");
    if (!rid) return std::move(rid).take_error();
    // The first plugin that accepts the id ends the search with a null reply. If no plugin accepts
    // it, the error names the id.
    for (const auto& plugin : m_bridge.plugins())
      if (plugin->close_resource(*rid)) return nullptr;
    return make_error("resource id " + std::to_string(*rid) + " is not open");
  }

  const Bridge& m_bridge;
};

}  // namespace

std::unique_ptr<Plugin> make_resources_plugin(const Bridge& bridge) {
  return std::make_unique<ResourcesPlugin>(bridge);
}

}  // namespace orvanel::framework
