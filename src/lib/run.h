// The program's spine: assembles the application, has the context built on
// its own thread and hands the main thread to the event loop.
#pragma once

#include "context/assets/asset_table.h"
#include "framework/application.h"

namespace orvanel {

// Plugins in their fixed order, the managed error-reporting state, the
// command handler and the setup hook (steps that touch only the builder).
framework::AppBuilder assemble_builder();

// Builds the context from `assets` on the context thread; aborts on failure.
framework::GeneratedContext build_context(const context::AssetTable& assets);

// Builds and runs the application; aborts with a report when that fails.
[[noreturn]] void build_and_run(framework::AppBuilder builder, framework::GeneratedContext context);

[[noreturn]] void run();
void program_entry();

}  // namespace orvanel
