#include "framework/plugin.h"

namespace orvanel::framework {
namespace {

class NamedPlugin final : public Plugin {
 public:
  explicit NamedPlugin(std::string name) : m_name(std::move(name)) {}
  const std::string& name() const override { return m_name; }

 private:
  std::string m_name;
};

}  // namespace

std::unique_ptr<Plugin> make_named_plugin(std::string name) {
  return std::make_unique<NamedPlugin>(std::move(name));
}

}  // namespace orvanel::framework
