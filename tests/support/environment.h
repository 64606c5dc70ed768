// Environment variables for one scope of a test. The environment belongs to
// the whole process: use it from the test's own thread while no other thread
// of the test reads it.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvanel::testing {

// Sets and removes variables and, when dropped, puts back what each one held
// before its first change, so a failing assertion cannot leak a HOME or PATH
// into the next test.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ScopedEnvironment(const std::string& name, const std::string& value) { set(name, value); }
  ~ScopedEnvironment() {
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) restore(it->first, it->second);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  ScopedEnvironment& set(const std::string& name, const std::string& value) {
    save(name);
    ::setenv(name.c_str(), value.c_str(), 1);
    return *this;
  }

  ScopedEnvironment& unset(const std::string& name) {
    save(name);
    ::unsetenv(name.c_str());
    return *this;
  }

  // `dir` searched before the PATH the process had.
  ScopedEnvironment& prepend_path(const std::string& dir) {
    const std::optional<std::string> old = get("PATH");
    return set("PATH", old ? dir + ":" + *old : dir);
  }

  static std::optional<std::string> get(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
  }

 private:
  void save(const std::string& name) {
    for (const auto& [saved, value] : m_saved)
      if (saved == name) return;
    m_saved.emplace_back(name, get(name));
  }

  static void restore(const std::string& name, const std::optional<std::string>& value) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

}  // namespace orvanel::testing
