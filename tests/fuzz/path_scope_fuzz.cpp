// Path scopes: a pattern of the permission files against a path from a page,
// in a temporary tree with a link that leads out of it. Path patterns with
// many "**" must stay fast (a libFuzzer time-out otherwise).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "framework/acl/path_scope.h"
#include "fuzz/support/fuzz_check.h"
#include "fuzz/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
orvanel::framework::AppDirs g_dirs;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const fs::path root = orvanel::fuzz::make_temp_dir("paths");
  g_dirs = {.data = root / "data",
            .cache = root / "cache",
            .log = root / "log",
            .config = root / "config",
            .webview_data = root / "data/webview",
            .webview_cache = root / "cache/webview",
            .home = root / "home",
            .document = root / "home/Documents",
            .download = root / "home/Downloads"};
  for (const fs::path& dir : {g_dirs.data / "a/b/c", g_dirs.cache, g_dirs.document / ".hidden"})
    fs::create_directories(dir);
  fs::create_symlink(root / "home", g_dirs.data / "out");
  fs::create_symlink("../..", g_dirs.data / "a/up");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvanel::framework;
  namespace fuzz = orvanel::fuzz;
  FuzzedDataProvider input(data, size);
  const auto dots =
      input.ConsumeBool() ? acl::LeadingDot::wildcard_matches : acl::LeadingDot::literal_required;
  const std::string pattern_text = input.ConsumeRandomLengthString(1024);
  std::string path_text = input.ConsumeRemainingBytesAsString();
  // Relative texts are taken below the data folder, where the tree is.
  if (!path_text.starts_with('/')) path_text = (g_dirs.data / path_text).string();

  auto pattern = acl::PathPattern::compile(pattern_text, g_dirs, dots);
  auto resolved = acl::resolve_path(path_text);
  if (!resolved) return 0;
  fuzz::check(resolved->is_absolute(), "a resolved path is absolute");
  for (const auto& part : *resolved)
    fuzz::check(part != "." && part != "..", "no dot segment in a resolved path");

  if (pattern) (void)pattern->matches(*resolved);

  const std::string inside = g_dirs.data.string() + "/";
  const bool below_data =
      resolved->string().starts_with(inside) && resolved->string().size() > inside.size();
  auto everything =
      acl::PathPattern::compile("$APPDATA/**", g_dirs, acl::LeadingDot::wildcard_matches);
  fuzz::check(everything.ok(), "\"$APPDATA/**\" compiles");
  fuzz::check(everything->matches(*resolved) == below_data,
              "\"$APPDATA/**\" is everything below the folder");
  return 0;
}
