// Version texts of the configuration.
#pragma once

#include <string_view>

#include "framework/config.h"
#include "framework/result.h"

namespace orvanel::context {

// major.minor.patch, each a decimal number without leading zeros, then an
// optional "-" pre-release and an optional "+" build-metadata part made of
// dot-separated identifiers of [0-9A-Za-z-].
framework::Result<framework::SemVer> parse_semver(std::string_view text);

}  // namespace orvanel::context
