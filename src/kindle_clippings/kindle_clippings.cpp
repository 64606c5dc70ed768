#include "kindle_clippings/kindle_clippings.h"

#include "framework/args.h"
#include "kindle_clippings/discovery.h"
#include "kindle_clippings/entries.h"
#include "kindle_clippings/read.h"

namespace orvanel::kindle_clippings {

void find_kindle_clippings(framework::Invoke call) {
  // Arguments are ignored; discovery cannot fail.
  call.resolver.resolve_json_text(
      kindle_entries_json_text(discover_kindle_clippings(system_discovery_roots())));
}

void read_kindle_clippings_file(framework::Invoke call) {
  auto path = framework::get_arg<std::string>(call, "path");
  if (!path) {
    call.resolver.reject(path.error());
    return;
  }
  auto bytes = read_kindle_clippings(*path, system_discovery_roots());
  if (!bytes) {
    call.resolver.reject(bytes.error());
    return;
  }
  call.resolver.resolve_byte_array(std::move(bytes).value());
}

}  // namespace orvanel::kindle_clippings
