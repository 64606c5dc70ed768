#include "framework/resources.h"

#include "framework/args.h"
#include "framework/bridge.h"

namespace orvanel::framework {
namespace {

class ResourcesPlugin final : public Plugin {
 public:
  explicit ResourcesPlugin(const Bridge& bridge) : m_bridge(bridge) {}

  const std::string& name() const override { return m_name; }

  bool handle(const std::string& command, Invoke& call) override {
    if (command != "close") return false;
    auto rid = get_id_arg(call, "rid");
    if (!rid) {
      call.resolver.reject(rid.error());
      return true;
    }
    for (const auto& plugin : m_bridge.plugins()) {
      if (plugin->close_resource(*rid)) {
        call.resolver.resolve(nullptr);
        return true;
      }
    }
    call.resolver.reject("resource id " + std::to_string(*rid) + " is not open");
    return true;
  }

 private:
  std::string m_name = "resources";
  const Bridge& m_bridge;
};

}  // namespace

std::unique_ptr<Plugin> make_resources_plugin(const Bridge& bridge) {
  return std::make_unique<ResourcesPlugin>(bridge);
}

}  // namespace orvanel::framework
