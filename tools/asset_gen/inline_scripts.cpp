#include "tools/asset_gen/inline_scripts.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>

#include "framework/text.h"

namespace orvanel::asset_gen {
namespace {

// The scan follows the tokenizer of the HTML standard (§13.2.5) as far as
// script elements depend on it: markup declarations and comments, tags and
// their attribute values, the elements whose text is no markup (raw text,
// RCDATA, plaintext) and, inside a script, the script-data states with their
// escaped and double-escaped forms. Carriage returns count as the line feeds
// that the input stream makes of them.

constexpr std::size_t npos = std::string_view::npos;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether `text` at `pos` starts with the lower-case `word`, ignoring ASCII case.
bool starts_with_nocase(std::string_view text, std::size_t pos, std::string_view word) {
  if (pos > text.size() || text.size() - pos < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (framework::to_ascii_lower(text[pos + i]) != word[i]) return false;
  return true;
}

// A tag name ends at white space, "/" or ">".
bool ends_tag_name(char c) { return is_space(c) || c == '/' || c == '>'; }

// The lower-case letters of a tag name from `pos` up to the first byte that
// is no ASCII letter; `pos` is moved past them.
std::string ascii_letters(std::string_view html, std::size_t& pos) {
  std::string name;
  while (pos < html.size() && is_alpha(html[pos])) name += framework::to_ascii_lower(html[pos++]);
  return name;
}

// Whether an end tag "</`name`" that ends the element's text starts at `pos`:
// the tokenizer's "appropriate end tag", followed by what ends a tag name.
bool is_end_tag(std::string_view html, std::size_t pos, std::string_view name) {
  return html.compare(pos, 2, "</") == 0 && starts_with_nocase(html, pos + 2, name) &&
         pos + 2 + name.size() < html.size() && ends_tag_name(html[pos + 2 + name.size()]);
}

// The rest of a tag from `pos` (after its name): attributes up to the ">"
// that closes it, quoted values skipped whole. Returns the position after
// the ">" (npos when the document ends first) and whether an attribute
// named "src" was seen.
std::size_t scan_attributes(std::string_view html, std::size_t pos, bool& has_src) {
  has_src = false;
  while (pos < html.size()) {
    const char c = html[pos];
    if (c == '>') return pos + 1;
    if (is_space(c) || c == '/') {
      ++pos;
      continue;
    }
    // An attribute name takes every byte up to white space, "/", ">" or "=",
    // except that a leading "=" is part of it.
    const std::size_t name_start = pos;
    while (pos < html.size() && !ends_tag_name(html[pos]) &&
           (html[pos] != '=' || pos == name_start))
      ++pos;
    if (pos - name_start == 3 && starts_with_nocase(html, name_start, "src")) has_src = true;
    while (pos < html.size() && is_space(html[pos])) ++pos;
    if (pos >= html.size() || html[pos] != '=') continue;
    ++pos;
    while (pos < html.size() && is_space(html[pos])) ++pos;
    if (pos < html.size() && (html[pos] == '"' || html[pos] == '\'')) {
      const std::size_t close = html.find(html[pos], pos + 1);
      if (close == npos) return npos;
      pos = close + 1;
    } else {
      while (pos < html.size() && !is_space(html[pos]) && html[pos] != '>') ++pos;
    }
  }
  return npos;
}

// The end of a comment that begins at `pos` ("<!--"): the position after
// "-->" or "--!>", or after "<!-->" and "<!--->" that close it at once.
std::size_t comment_end(std::string_view html, std::size_t pos) {
  const std::size_t body = pos + 4;
  if (html.compare(body, 1, ">") == 0) return body + 1;
  if (html.compare(body, 2, "->") == 0) return body + 2;
  for (std::size_t at = body; (at = html.find("--", at)) != npos; ++at) {
    if (html.compare(at + 2, 1, ">") == 0) return at + 3;
    if (html.compare(at + 2, 2, "!>") == 0) return at + 4;
  }
  return html.size();
}

// Where the text of a script element that starts at `pos` ends: the "<" of
// its "</script" end tag, or npos when the document ends first. The states
// are those of the tokenizer's script data; in the escaped states ("<!--"
// seen) a "<script" switches to double-escaped, where "</script" does not end
// the element but only returns to escaped, and "-->" leaves both.
std::size_t script_end(std::string_view html, std::size_t pos) {
  enum class State { data, escaped, double_escaped };
  State state = State::data;
  // Dashes just seen in an escaped state: "-->" needs two before the ">".
  int dashes = 0;
  while (pos < html.size()) {
    const char c = html[pos];
    if (state == State::data) {
      if (c == '<' && html.compare(pos, 4, "<!--") == 0) {
        state = State::escaped;
        // The dashes of "<!--" count: "<!-->" leaves at once.
        dashes = 2;
        pos += 4;
        continue;
      }
      if (c == '<' && is_end_tag(html, pos, "script")) return pos;
      ++pos;
      continue;
    }
    if (c == '-') {
      ++dashes;
      ++pos;
      continue;
    }
    const bool closes = c == '>' && dashes >= 2;
    dashes = 0;
    if (closes) {
      state = State::data;
      ++pos;
      continue;
    }
    if (c != '<') {
      ++pos;
      continue;
    }
    if (state == State::escaped) {
      if (is_end_tag(html, pos, "script")) return pos;
      if (pos + 1 < html.size() && is_alpha(html[pos + 1])) {
        std::size_t after = pos + 1;
        const std::string name = ascii_letters(html, after);
        if (name == "script" && after < html.size() && ends_tag_name(html[after]))
          state = State::double_escaped;
        pos = after;
        continue;
      }
      ++pos;
      continue;
    }
    // Double-escaped: "</script" returns to escaped; the end tag itself is text.
    if (html.compare(pos, 2, "</") == 0) {
      std::size_t after = pos + 2;
      const std::string name = ascii_letters(html, after);
      if (name == "script" && after < html.size() && ends_tag_name(html[after]))
        state = State::escaped;
      pos = after;
      continue;
    }
    ++pos;
  }
  return npos;
}

// Elements whose text the tokenizer reads as no markup, up to their own end
// tag: raw text (with scripting enabled, as in the webview) and RCDATA.
bool has_plain_text(std::string_view name) {
  for (std::string_view element :
       {"style", "xmp", "iframe", "noembed", "noframes", "noscript", "title", "textarea"})
    if (name == element) return true;
  return false;
}

// Where the text of such an element that starts at `pos` ends: at its end
// tag, or with the document.
std::size_t plain_text_end(std::string_view html, std::size_t pos, std::string_view name) {
  for (; (pos = html.find("</", pos)) != npos; pos += 2)
    if (is_end_tag(html, pos, name)) return pos;
  return html.size();
}

}  // namespace

std::vector<std::string_view> inline_scripts(std::string_view html) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while ((pos = html.find('<', pos)) != npos) {
    const std::size_t next = pos + 1;
    if (next >= html.size()) break;
    const char c = html[next];
    if (html.compare(pos, 4, "<!--") == 0) {
      pos = comment_end(html, pos);
      continue;
    }
    if (c == '!' || c == '?') {  // a doctype or a bogus comment, up to ">"
      pos = html.find('>', next);
      if (pos == npos) break;
      continue;
    }
    if (c == '/') {
      if (next + 1 < html.size() && is_alpha(html[next + 1])) {
        bool ignored = false;
        pos = scan_attributes(html, next + 1, ignored);
      } else {
        // "</>" is dropped; "</" before anything else opens a bogus comment.
        pos = html.find('>', next);
      }
      if (pos == npos) break;
      continue;
    }
    if (!is_alpha(c)) {
      pos = next;
      continue;
    }
    std::size_t after_name = next;
    const std::string name = ascii_letters(html, after_name);
    // A tag name runs on up to what ends it; "<scripts" is another element.
    while (after_name < html.size() && !ends_tag_name(html[after_name])) ++after_name;
    const bool exact = after_name == next + name.size();
    bool has_src = false;
    const std::size_t content = scan_attributes(html, after_name, has_src);
    if (content == npos) break;  // an unfinished tag is no element
    pos = content;
    if (!exact) continue;
    if (name == "script") {
      const std::size_t end = script_end(html, content);
      if (end == npos) break;  // unclosed: the browser never runs it
      if (!has_src) out.push_back(html.substr(content, end - content));
      pos = end;
    } else if (name == "plaintext") {
      break;
    } else if (has_plain_text(name)) {
      pos = plain_text_end(html, content, name);
    }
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
  if (script_text.find_first_of(std::string_view("\r\0", 2)) == std::string_view::npos)
    return sha256_source(script_text);
  std::string normalised;
  normalised.reserve(script_text.size());
  for (std::size_t i = 0; i < script_text.size(); ++i) {
    const char c = script_text[i];
    if (c == '\0') {
      // The tokenizer's script data turns NUL into U+FFFD.
      normalised += "\xEF\xBF\xBD";
      continue;
    }
    if (c != '\r') {
      normalised += c;
      continue;
    }
    normalised += '\n';
    if (i + 1 < script_text.size() && script_text[i + 1] == '\n') ++i;
  }
  return sha256_source(normalised);
}

}  // namespace orvanel::asset_gen
