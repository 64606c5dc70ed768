/*
 * Binds the two kindle commands to the discovery and guarded read operations, always using the
 * live system roots from the environment.
 */
#include "kindle_clippings/kindle_clippings.h"

#include "framework/args.h"
#include "kindle_clippings/discovery.h"
#include "kindle_clippings/entries.h"
#include "kindle_clippings/read.h"

namespace orvanel::kindle_clippings {

framework::CommandResult find_kindle_clippings(framework::Invoke&) {
  // Arguments are ignored; discovery cannot fail.
  return framework::Reply::json_text(
      kindle_entries_json_text(discover_kindle_clippings(system_discovery_roots())));
}

framework::CommandResult read_kindle_clippings_file(framework::Invoke& call) {
  auto path = framework::get_arg<std::string>(call, "path");
  // A missing or ill-typed "path" argument is answered with get_arg's error, before any file is
  // touched.
  if (!path) return std::move(path).take_error();
  // The read is checked against the same live roots that a discovery would walk right now.
  auto bytes = read_kindle_clippings(*path, system_discovery_roots());
  if (!bytes) return std::move(bytes).take_error();
  return framework::Reply::byte_array(std::move(bytes).value());
}

}  // namespace orvanel::kindle_clippings
