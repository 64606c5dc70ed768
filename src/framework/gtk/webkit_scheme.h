// Answers of the webview's custom-scheme requests: the application scheme
// from the embedded assets, and the bridge's ipc scheme from a call's
// response. Main thread only; each request is finished exactly once.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "framework/asset_provider.h"
#include "framework/config.h"
#include "framework/gtk/webkit_compat.h"
#include "framework/invoke.h"

namespace orvanel::framework::gtk {

// GBytes that own the moved-in buffer, without a copy.
GBytes* bytes_from_string(std::string text);
GBytes* bytes_from_vector(std::vector<std::uint8_t> data);

// Takes over `body`.
void finish_request(WebKitURISchemeRequest* request, GBytes* body, unsigned status,
                    const char* reason,
                    const std::vector<std::pair<std::string, std::string>>& headers);

void finish_ipc(WebKitURISchemeRequest* request, InvokeResponse response);

// The request's body; `too_large` when it exceeds what the bridge accepts.
std::vector<std::uint8_t> read_request_body(WebKitURISchemeRequest* request, bool& too_large);

void answer_app_request(WebKitURISchemeRequest* request, const AssetProvider& assets,
                        const ShellSecuritySettings& security);

}  // namespace orvanel::framework::gtk
