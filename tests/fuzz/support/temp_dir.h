// A temporary folder for one fuzzing process, removed when the process exits
// normally (libFuzzer ends a bounded run with exit()).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/support/fuzz_check.h"

namespace orvanel::fuzz {

inline std::filesystem::path make_temp_dir(const std::string& name) {
  struct Remover {
    std::vector<std::filesystem::path> paths;
    ~Remover() {
      std::error_code ignored;
      for (const auto& path : paths) std::filesystem::remove_all(path, ignored);
    }
  };
  static Remover remover;
  std::string pattern =
      (std::filesystem::temp_directory_path() / ("orvanel-fuzz-" + name + "-XXXXXX")).string();
  check(::mkdtemp(pattern.data()) != nullptr, "a temporary folder");
  const std::filesystem::path made = std::filesystem::canonical(pattern);
  remover.paths.push_back(made);
  return made;
}

}  // namespace orvanel::fuzz
