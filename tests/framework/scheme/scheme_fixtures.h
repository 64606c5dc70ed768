// Shared pieces of the scheme tests: the shipped policy text, a provider over
// an in-memory file map, and a parser for served policies.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/asset_provider.h"
#include "framework/config.h"
#include "support/shipped_policy.h"

namespace orvanel::testing {

inline framework::ShellSecuritySettings shipped_security() {
  framework::ShellSecuritySettings security;
  security.csp = kShippedPolicy;
  security.capabilities = {"default"};
  return security;
}

using Policy = std::map<std::string, std::vector<std::string>>;

// Directive name to sources; fails the test on a repeated directive.
Policy parse_policy(std::string_view text);

class MapAssetProvider : public framework::AssetProvider {
 public:
  std::map<std::string, std::string> files;
  std::vector<framework::CspDigest> global;
  std::map<std::string, std::vector<framework::CspDigest>> pages;

  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override;
  void for_each(const std::function<void(std::string_view, std::span<const std::uint8_t>)>& visit)
      const override;
  std::vector<framework::CspDigest> digests_for(std::string_view key) const override;
};

}  // namespace orvanel::testing
