// The interface through which the application scheme reads the embedded front
// end. Implementations refer to static data and may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace orvanel::framework {

enum class CspDigestKind : std::uint64_t { script = 0, style = 1 };

struct CspDigest {
  CspDigestKind kind;
  std::string_view text;  // "'sha256-...'", refers to static data
};

class AssetProvider {
 public:
  virtual ~AssetProvider() = default;

  virtual void setup() {}
  // The decoded bytes of the file stored under `key`, or nothing.
  virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;
  // Every stored entry, still compressed, in table order.
  virtual void for_each(
      const std::function<void(std::string_view path, std::span<const std::uint8_t> stored)>& visit)
      const = 0;
  // The global script digests followed by the page's own.
  virtual std::vector<CspDigest> digests_for(std::string_view key) const = 0;
};

}  // namespace orvanel::framework
