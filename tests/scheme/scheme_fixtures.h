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

namespace orvanel::testing {

// The configured policy with the deployment's host names filled in.
inline const std::string kShippedPolicy =
    "default-src 'self'; "
    "script-src 'self' 'unsafe-inline' 'unsafe-eval'; "
    "style-src 'self' 'unsafe-inline' blob: https://fonts.googleapis.com https://cdn.jsdelivr.net; "
    "img-src 'self' data: blob: asset: http://localhost:* http://127.0.0.1:* http://10.0.2.2:* "
    "https://www.orvanel.com https://orvanel.com; "
    "font-src 'self' data: blob: https://fonts.gstatic.com https://cdn.jsdelivr.net; "
    "connect-src 'self' http://ipc.localhost http://localhost:* http://127.0.0.1:* "
    "http://10.0.2.2:* https://www.orvanel.com https://orvanel.com https://accounts.google.com "
    "https://oauth2.googleapis.com https://github.com https://api.github.com ws://localhost:* "
    "wss://www.orvanel.com wss://orvanel.com ipc: app:; "
    "frame-ancestors 'none'; base-uri 'self'; form-action 'self'";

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
