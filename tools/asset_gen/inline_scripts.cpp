#include "tools/asset_gen/inline_scripts.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>

namespace orvanel::asset_gen {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `text` at `pos` starts with the lower-case `word`, ignoring ASCII case.
bool starts_with_nocase(std::string_view text, std::size_t pos, std::string_view word) {
  if (text.size() - pos < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (lower(text[pos + i]) != word[i]) return false;
  return true;
}

// "<script" or "</script" must be followed by what ends a tag name.
bool tag_name_ends(std::string_view text, std::size_t pos) {
  return pos < text.size() && (is_space(text[pos]) || text[pos] == '/' || text[pos] == '>');
}

// Reads the attributes of an opening tag from `pos` (just after the tag name).
// Returns the position after the closing '>' (npos if the tag never closes) and
// whether a "src" attribute was seen.
std::size_t scan_opening_tag(std::string_view html, std::size_t pos, bool& has_src) {
  has_src = false;
  while (pos < html.size()) {
    const char c = html[pos];
    if (c == '>') return pos + 1;
    if (is_space(c) || c == '/') {
      ++pos;
      continue;
    }
    const std::size_t name_start = pos;
    while (pos < html.size() && !is_space(html[pos]) && html[pos] != '/' && html[pos] != '>' &&
           (html[pos] != '=' || pos == name_start))
      ++pos;
    if (pos - name_start == 3 && starts_with_nocase(html, name_start, "src")) has_src = true;
    while (pos < html.size() && is_space(html[pos])) ++pos;
    if (pos >= html.size() || html[pos] != '=') continue;
    ++pos;
    while (pos < html.size() && is_space(html[pos])) ++pos;
    if (pos < html.size() && (html[pos] == '"' || html[pos] == '\'')) {
      const std::size_t close = html.find(html[pos], pos + 1);
      if (close == std::string_view::npos) return std::string_view::npos;
      pos = close + 1;
    } else {
      while (pos < html.size() && !is_space(html[pos]) && html[pos] != '>') ++pos;
    }
  }
  return std::string_view::npos;
}

std::size_t find_script_end(std::string_view html, std::size_t pos) {
  for (;;) {
    pos = html.find("</", pos);
    if (pos == std::string_view::npos) return pos;
    if (starts_with_nocase(html, pos + 2, "script") && tag_name_ends(html, pos + 8)) return pos;
    pos += 2;
  }
}

}  // namespace

std::vector<std::string_view> inline_scripts(std::string_view html) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while ((pos = html.find('<', pos)) != std::string_view::npos) {
    if (html.compare(pos, 4, "<!--") == 0) {
      const std::size_t end = html.find("-->", pos + 4);
      if (end == std::string_view::npos) break;
      pos = end + 3;
      continue;
    }
    if (!starts_with_nocase(html, pos + 1, "script") || !tag_name_ends(html, pos + 7)) {
      ++pos;
      continue;
    }
    bool has_src = false;
    const std::size_t content = scan_opening_tag(html, pos + 7, has_src);
    if (content == std::string_view::npos) break;
    const std::size_t end = find_script_end(html, content);
    if (end == std::string_view::npos) break;  // unclosed: the browser never runs it
    if (!has_src) out.push_back(html.substr(content, end - content));
    pos = end + 2;
  }
  return out;
}

std::string sha256_source(std::string_view bytes) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  std::array<unsigned char, 4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1> base64{};
  const int len = EVP_EncodeBlock(base64.data(), digest.data(), SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<const char*>(base64.data()), len) + "'";
}

std::string inline_script_source(std::string_view script_text) {
  if (script_text.find('\r') == std::string_view::npos) return sha256_source(script_text);
  std::string normalised;
  normalised.reserve(script_text.size());
  for (std::size_t i = 0; i < script_text.size(); ++i) {
    if (script_text[i] != '\r') {
      normalised += script_text[i];
      continue;
    }
    normalised += '\n';
    if (i + 1 < script_text.size() && script_text[i + 1] == '\n') ++i;
  }
  return sha256_source(normalised);
}

}  // namespace orvanel::asset_gen
