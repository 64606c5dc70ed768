// Builds the whole application context from what is compiled into the
// executable: configuration, asset provider, permission tables. Runs once on
// the context thread; a failure aborts the process after a report on stderr.
#pragma once

#include "context/assets/asset_table.h"
#include "framework/config.h"

namespace orvanel::context {

void build_generated_context(framework::GeneratedContext& out, const AssetTable& assets);

}  // namespace orvanel::context
