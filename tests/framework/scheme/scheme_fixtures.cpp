/*
 * Builds test doubles for the scheme tests. parse_policy turns a policy string into a map from
 * each directive name to its remaining space-separated items. MapAssetProvider answers look-ups,
 * iteration and digest queries from its three public maps, which a test fills before use.
 */
#include "framework/scheme/scheme_fixtures.h"

#include <gtest/gtest.h>

namespace orvanel::testing {

Policy parse_policy(std::string_view text) {
  Policy policy;
  // Directives are split at "; ", and items within a directive at single spaces: "default-src
  // 'self'; img-src data:" yields default-src -> ['self'] and img-src -> [data:].
  while (!text.empty()) {
    const std::size_t end = text.find("; ");
    std::string_view part = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 2);
    std::vector<std::string> items;
    while (!part.empty()) {
      const std::size_t space = part.find(' ');
      items.emplace_back(part.substr(0, space));
      part = space == std::string_view::npos ? std::string_view{} : part.substr(space + 1);
    }
    const std::string name = items.front();
    items.erase(items.begin());
    EXPECT_FALSE(policy.contains(name)) << "repeated directive " << name;
    policy[name] = std::move(items);
  }
  return policy;
}

std::optional<std::vector<std::uint8_t>> MapAssetProvider::get(std::string_view key) const {
  auto it = files.find(std::string(key));
  if (it == files.end()) return std::nullopt;
  return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
}

void MapAssetProvider::for_each(
    const std::function<void(std::string_view, std::span<const std::uint8_t>)>& visit) const {
  for (const auto& [path, content] : files)
    visit(path, {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
}

std::vector<framework::CspDigest> MapAssetProvider::digests_for(std::string_view key) const {
  // Global digests come first, followed by those registered for this exact key, if there are any.
  std::vector<framework::CspDigest> out = global;
  if (auto it = pages.find(std::string(key)); it != pages.end())
    out.insert(out.end(), it->second.begin(), it->second.end());
  return out;
}

}  // namespace orvanel::testing
