// The application context's asset provider: serves the framework's asset
// interface from an `AssetTable`. It copies only the twelve descriptor values;
// the tables stay in static data. Any thread may call it at once. A path that
// is not stored, or whose stream does not decode, is reported as not found.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "context/assets/asset_table.h"
#include "framework/asset_provider.h"

namespace orvanel::context {

std::unique_ptr<framework::AssetProvider> make_asset_provider(const AssetTable& table);

// One complete raw brotli stream (RFC 7932) into a fresh buffer whose first
// capacity is the stream's own length. Nothing on error or truncated input.
std::optional<std::vector<std::uint8_t>> decode_brotli_stream(std::span<const std::uint8_t> stored);

}  // namespace orvanel::context
