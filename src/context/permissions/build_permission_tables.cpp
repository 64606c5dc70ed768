/*
 * Builds the access-control tables from compiled-in JSON texts. The catalogue data, each
 * application permission and the default capability are parsed; the catalogues are built from the
 * first two, and the capability is then resolved against the tables. try_build_permission_tables
 * returns the first failure as an error, and build_permission_tables turns any failure into a
 * stderr report and an abort.
 */
#include "context/permissions/build_permission_tables.h"

#include <cstdio>
#include <cstdlib>

#include "context/permissions/capability_resolver.h"
#include "context/permissions/catalogue_builder.h"
#include "context/permissions/permission_data.h"

namespace orvanel::context {

using framework::Json;
using framework::make_error;
using framework::Result;
using framework::acl::PermissionTables;

namespace {

Result<Json> parse(std::string_view text, const char* what) {
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  // Only the syntax is checked here, and the error names the text that failed, such as "the
  // capability is not valid JSON".
  if (value.is_discarded()) return make_error(std::string(what) + " is not valid JSON");
  return value;
}

}  // namespace

Result<std::shared_ptr<const PermissionTables>> try_build_permission_tables() {
  auto catalogue_data = parse(permission_data::kCatalogues, "the catalogue data");
  if (!catalogue_data) return make_error(catalogue_data.error());
  std::vector<Json> app_permissions;
  for (std::string_view text : permission_data::kAppPermissions) {
    auto permission = parse(text, "an application permission");
    if (!permission) return make_error(permission.error());
    app_permissions.push_back(std::move(*permission));
  }
  auto capability = parse(permission_data::kDefaultCapability, "the capability");
  if (!capability) return make_error(capability.error());

  // The catalogues are stored before resolve_capability runs because it receives the tables.
  // prepare_for_calls runs last, on the fully filled tables, before they are handed out as const.
  auto tables = std::make_shared<PermissionTables>();
  auto catalogues = build_catalogues(*catalogue_data, app_permissions);
  if (!catalogues) return make_error(catalogues.error());
  tables->catalogues = std::move(*catalogues);
  if (auto resolved = resolve_capability(*capability, *tables); !resolved)
    return make_error(resolved.error());
  tables->has_app_catalogue = tables->catalogues.contains(framework::acl::kAppCatalogueKey);
  framework::acl::prepare_for_calls(*tables);
  return std::shared_ptr<const PermissionTables>(std::move(tables));
}

std::shared_ptr<const PermissionTables> build_permission_tables() {
  auto tables = try_build_permission_tables();
  if (!tables) {
    std::fprintf(stderr, "building the permission tables failed: %s\n", tables.error().c_str());
    std::abort();
  }
  return std::move(tables).value();
}

}  // namespace orvanel::context
