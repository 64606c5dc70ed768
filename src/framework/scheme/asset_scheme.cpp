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

// A request path reaches the log only in this form: its control characters
// (C0, DEL, C1) escaped, so that it can neither end a line, forge another
// one nor write raw bytes, and at most this many bytes of it, so that one
// request cannot push the earlier lines out of the size-capped log file.
constexpr std::size_t kLoggedTextLimit = 1024;

std::string control_escape(char32_t c) {
  switch (c) {
    case U'\n':
      return "\\n";
    case U'\r':
      return "\\r";
    case U'\t':
      return "\\t";
    case U'\0':
      return "\\0";
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      std::string out = "\\u{";
      if (c >= 0x10) out += kHex[(c >> 4) & 0xF];
      out += kHex[c & 0xF];
      return out + "}";
    }
  }
}

// `text` for a log line: controls escaped, the ASCII characters of `quoted`
// preceded by a backslash, cut after kLoggedTextLimit bytes with a marker
// that tells how many bytes of the text were left out.
std::string log_text(std::string_view text, std::string_view quoted = {}) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const Utf8Step step = decode_utf8_at(text, at);
    const char32_t c = step.code_point;
    std::string piece;
    if (!step.valid)
      piece = "\uFFFD";
    else if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
      piece = control_escape(c);
    else if (c < 0x80 && quoted.find(static_cast<char>(c)) != std::string_view::npos)
      piece = {'\\', static_cast<char>(c)};
    else
      piece = text.substr(at, step.length);
    if (out.size() + piece.size() > kLoggedTextLimit) {
      out += "[... " + std::to_string(text.size() - at) + " more bytes]";
      break;
    }
    out += piece;
    at += step.length;
  }
  return out;
}

void log_fallback(std::string_view shown_path, std::string_view next) {
  log_record(LogLevel::debug, kManagerLogTarget,
             "Asset `" + std::string(shown_path) + "` not found; fallback to " + std::string(next));
}

Result<Found> find_with_fallbacks(const AssetProvider& assets, const std::string& path) {
  std::string key = to_key(path);
  if (auto bytes = assets.get(key)) return Found{std::move(key), std::move(*bytes)};

  const std::string shown = log_text(path);
  log_fallback(shown, shown + ".html");
  key = to_key(path + ".html");
  if (auto bytes = assets.get(key)) return Found{std::move(key), std::move(*bytes)};

  log_fallback(shown, shown + "/index.html");
  key = to_key(path + "/index.html");
  if (auto bytes = assets.get(key)) return Found{std::move(key), std::move(*bytes)};

  log_fallback(shown, kStartPage);
  key = to_key(kStartPage);
  if (auto bytes = assets.get(key)) return Found{std::move(key), std::move(*bytes)};

  return make_error("asset not found: " + path);
}

// Rendering of an error for the log, with its message quoted.
std::string debug_form(const std::string& message) {
  return "Error(\"" + log_text(message, "\"\\") + "\")";
}

}  // namespace

std::optional<std::string_view> SchemeResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (equals_ignoring_ascii_case(key, name)) return value;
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
    policy = build_page_policy(
        *security.csp, assets.digests_for(found->key), text,
        security.allow_csp_modification ? CspModification::allowed : CspModification::forbidden);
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
