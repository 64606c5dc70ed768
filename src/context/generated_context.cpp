/*
 * Fills a framework context from the compiled-in configuration, identity, icon and permission
 * tables plus the given assets, building it in a local and moving it into `out` in one assignment.
 */
#include "context/generated_context.h"

#include "context/assets/embedded_assets.h"
#include "context/config/app_config.h"
#include "context/permissions/build_permission_tables.h"

namespace orvanel::context {

void build_generated_context(framework::GeneratedContext& out, const AssetTable& assets) {
  framework::GeneratedContext context;
  context.config = build_config();
  context.assets = make_asset_provider(assets);
  context.default_window_icon = default_window_icon();
  context.package = build_product_identity();
  context.pattern = framework::BridgePattern::plain;
  context.permissions = build_permission_tables();
  out = std::move(context);
}

}  // namespace orvanel::context
