// The entries of a discovery's reply: one per accepted file, in reply order.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <vector>

#include "kindle_clippings/kindle_clippings.h"

namespace orvanel::kindle_clippings {

std::optional<KindleClippingsEntry> kindle_entry_from_candidate(const KindleCandidate& candidate);

// Newest first, entries without a time last, then by path bytes.
std::strong_ordering compare_clippings_entries(const KindleClippingsEntry& a,
                                               const KindleClippingsEntry& b);

// The body of `find_kindle_clippings`, with the roots passed in.
std::vector<KindleClippingsEntry> discover_kindle_clippings(const DiscoveryRoots& roots);

// Compact JSON array of entries, keys in reply order.
std::string kindle_entries_json_text(const std::vector<KindleClippingsEntry>& entries);

}  // namespace orvanel::kindle_clippings
