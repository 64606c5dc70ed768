// Managed states, looked up by their type. Filled while the application is
// assembled, read-only afterwards, so lookups from any thread need no lock.
#pragma once

#include <any>
#include <memory>
#include <typeindex>
#include <unordered_map>

namespace orvanel::framework {

class StateRegistry {
 public:
  template <typename T>
  void manage(std::shared_ptr<T> state) {
    m_states[std::type_index(typeid(T))] = std::static_pointer_cast<void>(std::move(state));
  }

  template <typename T>
  std::shared_ptr<T> get() const {
    auto found = m_states.find(std::type_index(typeid(T)));
    if (found == m_states.end()) return nullptr;
    return std::static_pointer_cast<T>(found->second);
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> m_states;
};

}  // namespace orvanel::framework
