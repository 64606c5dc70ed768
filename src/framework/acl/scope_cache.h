// A cache of the forms into which plugins turn a scope's JSON values (URL
// patterns, shell programs, path patterns). The permission tables hold one
// cache per command scope id and one shared by every plugin's global scope,
// so each scope is compiled at most once per form and afterwards only read.
//
// Any thread; one lock per cache. Building runs under that lock, so a form
// is never built twice. Building cannot fail: a value that does not compile
// is recorded in the form itself (see the matchers).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace orvanel::framework::acl {

class ScopeCache {
 public:
  // The form of type T kept under `key`; `build` makes it on first use.
  template <typename T>
  std::shared_ptr<const T> get_or_build(std::string_view key, const std::function<T()>& build) {
    std::lock_guard lock(m_mutex);
    for (const Slot& slot : m_slots)
      if (slot.type == std::type_index(typeid(T)) && slot.key == key)
        return std::static_pointer_cast<const T>(slot.value);
    auto value = std::make_shared<const T>(build());
    m_slots.push_back(Slot{std::type_index(typeid(T)), std::string(key), value});
    return value;
  }

  // Number of forms built so far (tests check that nothing is built twice).
  std::size_t size() const {
    std::lock_guard lock(m_mutex);
    return m_slots.size();
  }

 private:
  struct Slot {
    std::type_index type;
    std::string key;
    std::shared_ptr<const void> value;
  };
  mutable std::mutex m_mutex;
  std::vector<Slot> m_slots;
};

}  // namespace orvanel::framework::acl
