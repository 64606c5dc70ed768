// Answers the webview's requests on the application scheme from the embedded
// assets: URL to key, the fallbacks to the ".html" page, the folder's index
// and the start page, the page's content security policy, the MIME type.
// No window is involved, so any thread may call it; it never throws. A path
// for which even the start page cannot be read is answered with status 500.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/asset_provider.h"
#include "framework/config.h"

namespace orvanel::framework {

struct SchemeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in sending order
  std::vector<std::uint8_t> body;

  // The first header of that name (ASCII case-insensitive), if any.
  std::optional<std::string_view> header(std::string_view name) const;
};

SchemeResponse serve_asset_request(std::string_view request_url, const AssetProvider& assets,
                                   const ShellSecuritySettings& security);

}  // namespace orvanel::framework
