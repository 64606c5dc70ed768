// The content security policy served with one HTML page: the configured policy
// with the page's digests (and nonces, where the page asks for them) added.
// Pure apart from drawing random nonces; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/asset_provider.h"

namespace orvanel::framework {

// Placeholders a page may carry where the scheme is to put a fresh nonce.
inline constexpr std::string_view kScriptNoncePlaceholder = "__ORVANEL_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__ORVANEL_STYLE_NONCE__";

enum class CspModification { allowed, forbidden };

// Builds the page's policy from `configured`. When modification is allowed,
// replaces each nonce placeholder in `page_text` by its own random number and
// adds "'self'", the nonces and the digests of each kind to "script-src" and
// "style-src". Directives come out in hash-map order; sources keep theirs.
std::string build_page_policy(std::string_view configured, const std::vector<CspDigest>& digests,
                              std::string& page_text, CspModification modification);

}  // namespace orvanel::framework
