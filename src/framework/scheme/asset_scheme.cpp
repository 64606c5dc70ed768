#include "framework/scheme/asset_scheme.h"

#include <algorithm>

#include "framework/log.h"
#include "framework/result.h"
#include "framework/scheme/app_scheme.h"
#include "framework/scheme/mime_type.h"
#include "framework/scheme/page_policy.h"
#include "framework/text.h"

namespace orvanel::framework {
namespace {

constexpr std::string_view kStartPage = "index.html";

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool equals_nocase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

std::string to_key(std::string_view path) {
  return path.starts_with('/') ? std::string(path) : "/" + std::string(path);
}

// The path of the request, with the leading "/" dropped and "" meaning the start page.
std::string request_path(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  std::string_view path;
  if (url.starts_with(kAppOrigin)) path = url.substr(kAppOrigin.size());
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = utf8_lossy(percent_decode(path));
  if (decoded.empty()) return std::string(kStartPage);
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

struct Found {
  std::string key;
  std::vector<std::uint8_t> bytes;
};

void log_fallback(std::string_view path, std::string_view next) {
  log_record(LogLevel::debug, kManagerLogTarget,
             "Asset `" + std::string(path) + "` not found; fallback to " + std::string(next));
}

Result<Found> find_with_fallbacks(const AssetProvider& assets, const std::string& path) {
  std::string key = to_key(path);
  if (auto bytes = assets.get(key)) return Found{std::move(key), std::move(*bytes)};

  const std::string html = path + ".html";
  log_fallback(path, html);
  key = to_key(html);
  if (auto bytes = assets.get(key)) return Found{std::move(key), std::move(*bytes)};

  const std::string index = path + "/index.html";
  log_fallback(path, index);
  key = to_key(index);
  if (auto bytes = assets.get(key)) return Found{std::move(key), std::move(*bytes)};

  log_fallback(path, kStartPage);
  key = to_key(kStartPage);
  if (auto bytes = assets.get(key)) return Found{std::move(key), std::move(*bytes)};

  return make_error("asset not found: " + path);
}

// Rendering of an error for the log, with its message quoted.
std::string debug_form(const std::string& message) {
  std::string out = "Error(\"";
  for (char c : message) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\")";
}

}  // namespace

std::optional<std::string_view> SchemeResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (equals_nocase(key, name)) return value;
  return std::nullopt;
}

SchemeResponse serve_asset_request(std::string_view request_url, const AssetProvider& assets,
                                   const ShellSecuritySettings& security) {
  const std::string path = request_path(request_url);
  SchemeResponse response;

  Result<Found> found = find_with_fallbacks(assets, path);
  if (!found) {
    log_record(LogLevel::error, kManagerLogTarget, debug_form(found.error()));
    response.status = 500;
    response.headers.emplace_back("Access-Control-Allow-Origin", kAppOrigin);
    response.headers.emplace_back("Content-Type", "text/plain");
    response.body.assign(found.error().begin(), found.error().end());
    return response;
  }

  std::vector<std::uint8_t>& bytes = found->bytes;
  std::optional<std::string> policy;
  if (ends_with(found->key, ".html") && security.csp) {
    std::string text = utf8_lossy({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    policy = build_page_policy(*security.csp, assets.digests_for(found->key), text,
                               security.allow_csp_modification ? CspModification::allowed
                                                               : CspModification::forbidden);
    bytes.assign(text.begin(), text.end());
  }

  response.headers.emplace_back("Access-Control-Allow-Origin", kAppOrigin);
  response.headers.emplace_back("Content-Type", mime_type_for(bytes, path));
  if (policy) response.headers.emplace_back("Content-Security-Policy", std::move(*policy));
  if (security.headers)
    for (const auto& [name, value] : *security.headers) response.headers.emplace_back(name, value);
  response.body = std::move(bytes);
  return response;
}

}  // namespace orvanel::framework
