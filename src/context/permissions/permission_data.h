// The permission data compiled into the executable: the catalogue rules and
// command lists, the capability "default" and the application's own
// permissions, as JSON texts. Generated at build time from
// src/context/permissions/catalogues.json and the config/ folder.
#pragma once

#include <span>
#include <string_view>

namespace orvanel::context::permission_data {

extern const std::string_view kCatalogues;
extern const std::string_view kDefaultCapability;
// One text per file of config/permissions, in file-name order.
extern const std::span<const std::string_view> kAppPermissions;

}  // namespace orvanel::context::permission_data
