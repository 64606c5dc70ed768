/*
 * Chooses the Content-Type for a served asset. sniff_mime_type returns the type of the first
 * signature-table entry whose masked pattern matches the start of the content; if none matches, it
 * tries the HTML openers, then the MP4 and WebM checks. mime_type_for takes that sniffed type
 * unless the path ends in ".svg" or the type is "text/plain". Otherwise it uses the extension
 * table, which defaults to "text/html".
 */
#include "framework/scheme/mime_type.h"

#include <array>

#include "framework/text.h"

namespace orvanel::framework {
namespace {

// A byte pattern with a mask ("pattern matching algorithm" of the WHATWG MIME
// Sniffing standard): content byte & mask must equal the pattern byte. An
// empty mask means all 0xFF.
struct Signature {
  // The content must hold at least this many bytes from its start, or from after its leading white
  // space, to match.
  std::string_view pattern;
  // Either empty or exactly as long as the pattern, since matches indexes it by pattern position;
  // a 0x00 byte here lets that position match any byte.
  std::string_view mask;
  std::string_view type;
  // Set only for the XML entry, so "<?xml" still matches after blank lines or spaces.
  bool skip_leading_whitespace = false;
};

using namespace std::string_view_literals;

// Signatures from the WHATWG MIME Sniffing standard (image, audio/video, font,
// archive and unknown-type tables), plus a few well-known magic numbers
// (executables, shell scripts, further archives) from the common magic lists.
constexpr std::array kSignatures = {
    // Pictures.
    Signature{"\x00\x00\x01\x00"sv, {}, "image/vnd.microsoft.icon"},
    Signature{"\x00\x00\x02\x00"sv, {}, "image/x-icon"},
    Signature{"BM"sv, {}, "image/bmp"},
    Signature{"GIF87a"sv, {}, "image/gif"},
    Signature{"GIF89a"sv, {}, "image/gif"},
    Signature{"RIFF\x00\x00\x00\x00WEBPVP"sv,
              "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/webp"},
    Signature{"\x89PNG\r\n\x1A\n"sv, {}, "image/png"},
    Signature{"\xFF\xD8\xFF"sv, {}, "image/jpeg"},
    Signature{"II*\x00"sv, {}, "image/tiff"},
    Signature{"MM\x00*"sv, {}, "image/tiff"},
    // Audio and video (MP4 and WebM have their own checks below).
    Signature{".snd"sv, {}, "audio/basic"},
    Signature{"FORM\x00\x00\x00\x00"
              "AIFF"sv,
              "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/aiff"},
    Signature{"ID3"sv, {}, "audio/mpeg"},
    Signature{"OggS\x00"sv, {}, "application/ogg"},
    Signature{"MThd\x00\x00\x00\x06"sv, {}, "audio/midi"},
    Signature{"RIFF\x00\x00\x00\x00"
              "AVI "sv,
              "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "video/avi"},
    Signature{"RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
              "audio/wave"},
    Signature{"fLaC"sv, {}, "audio/flac"},
    // Fonts.
    Signature{"\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
              "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00LP"sv,
              "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
              "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xFF\xFF"sv,
              "application/vnd.ms-fontobject"},
    Signature{"\x00\x01\x00\x00"sv, {}, "font/ttf"},
    Signature{"OTTO"sv, {}, "font/otf"},
    Signature{"ttcf"sv, {}, "font/collection"},
    Signature{"wOFF"sv, {}, "font/woff"},
    Signature{"wOF2"sv, {}, "font/woff2"},
    // Archives and compressed data.
    Signature{"\x1F\x8B\x08"sv, {}, "application/x-gzip"},
    Signature{"PK\x03\x04"sv, {}, "application/zip"},
    Signature{"Rar!\x1A\x07\x00"sv, {}, "application/x-rar-compressed"},
    Signature{"Rar!\x1A\x07\x01\x00"sv, {}, "application/x-rar-compressed"},
    Signature{"7z\xBC\xAF\x27\x1C"sv, {}, "application/x-7z-compressed"},
    Signature{"\xFD"
              "7zXZ\x00"sv,
              {},
              "application/x-xz"},
    Signature{"BZh"sv, {}, "application/x-bzip2"},
    Signature{"\x28\xB5\x2F\xFD"sv, {}, "application/zstd"},
    // Documents.
    Signature{"%PDF-"sv, {}, "application/pdf"},
    Signature{"%!PS-Adobe-"sv, {}, "application/postscript"},
    // Executables and scripts.
    Signature{"\x7F"
              "ELF"sv,
              {},
              "application/x-executable"},
    Signature{"\x00"
              "asm"sv,
              {},
              "application/wasm"},
    Signature{"#!"sv, {}, "text/x-shellscript"},
    // Plain text by its byte-order mark: recognised, then left to the extension table.
    Signature{"\xFE\xFF"sv, {}, "text/plain"},
    Signature{"\xFF\xFE"sv, {}, "text/plain"},
    Signature{"\xEF\xBB\xBF"sv, {}, "text/plain"},
    // XML.
    Signature{"<?xml"sv, {}, "text/xml", true},
};

// HTML openers of the standard: case-insensitive, after leading white space,
// followed by a tag-terminating byte (space or ">").
constexpr std::array kHtmlOpeners = {
    "<!DOCTYPE HTML"sv,
    "<HTML"sv,
    "<HEAD"sv,
    "<SCRIPT"sv,
    "<IFRAME"sv,
    "<H1"sv,
    "<DIV"sv,
    "<FONT"sv,
    "<TABLE"sv,
    "<A"sv,
    "<STYLE"sv,
    "<TITLE"sv,
    "<B"sv,
    "<BODY"sv,
    "<BR"sv,
    "<P"sv,
};

bool is_whitespace_byte(std::uint8_t b) {
  return b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D || b == 0x20;
}

std::size_t skip_whitespace(std::span<const std::uint8_t> content) {
  std::size_t i = 0;
  while (i < content.size() && is_whitespace_byte(content[i])) ++i;
  return i;
}

// Each content byte is ANDed with its mask byte before the comparison, so the RIFF entries accept
// any size at offsets 4-7 and differ only in bytes 8-11.
bool matches(std::span<const std::uint8_t> content, const Signature& signature) {
  const std::size_t start = signature.skip_leading_whitespace ? skip_whitespace(content) : 0;
  // start never exceeds content.size(), so this subtraction cannot wrap; empty content fails every
  // pattern here.
  if (content.size() - start < signature.pattern.size()) return false;
  for (std::size_t i = 0; i < signature.pattern.size(); ++i) {
    const auto mask =
        signature.mask.empty() ? std::uint8_t{0xFF} : static_cast<std::uint8_t>(signature.mask[i]);
    if ((content[start + i] & mask) != static_cast<std::uint8_t>(signature.pattern[i]))
      return false;
  }
  return true;
}

bool is_html(std::span<const std::uint8_t> content) {
  const std::size_t start = skip_whitespace(content);
  const std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
  // A comment opener "<!--" counts as HTML by itself, without the terminating byte that the tag
  // openers need.
  if (content.size() - start >= 4 && content[start] == '<' && content[start + 1] == '!' &&
      content[start + 2] == '-' && content[start + 3] == '-')
    return true;
  for (std::string_view opener : kHtmlOpeners) {
    // Strictly more bytes than the opener are required so the byte after it can be read; content
    // that is exactly "<P" is not HTML.
    if (content.size() - start <= opener.size()) continue;
    const bool same = equals_ignoring_ascii_case(text.substr(start, opener.size()), opener);
    const std::uint8_t next = content[start + opener.size()];
    // The terminating byte keeps "<B" from matching "<BUTTON". For example, "  <html>" passes: two
    // spaces are skipped, "<html" equals "<HTML" ignoring case, and the next byte is '>'.
    if (same && (next == ' ' || next == '>')) return true;
  }
  return false;
}

// Big-endian read of four bytes; both callers first check that the content holds them.
std::uint32_t read_be32(std::span<const std::uint8_t> c, std::size_t at) {
  return (std::uint32_t{c[at]} << 24) | (std::uint32_t{c[at + 1]} << 16) |
         (std::uint32_t{c[at + 2]} << 8) | c[at + 3];
}

// The standard's "matches the signature for MP4": an ISO base media "ftyp"
// box whose major or a compatible brand starts with "mp4".
bool is_mp4(std::span<const std::uint8_t> c) {
  if (c.size() < 12) return false;
  const std::uint32_t box_size = read_be32(c, 0);
  // The box must fit in the content, be a multiple of 4, and hold at least the size, "ftyp" and
  // the major brand (12 bytes).
  if (box_size > c.size() || box_size % 4 != 0 || box_size < 12) return false;
  if (c[4] != 'f' || c[5] != 't' || c[6] != 'y' || c[7] != 'p') return false;
  auto mp4_brand = [&](std::size_t at) {
    return c[at] == 'm' && c[at + 1] == 'p' && c[at + 2] == '4';
  };
  if (mp4_brand(8)) return true;
  // Bytes 12-15 are skipped, and compatible brands are read in 4-byte steps up to the box end; for
  // example, box_size 24 checks offsets 16 and 20.
  for (std::size_t at = 16; at + 3 <= box_size; at += 4)
    if (mp4_brand(at)) return true;
  return false;
}

// The standard's "matches the signature for WebM", simplified: an EBML header
// whose DocType element (0x42 0x82) names "webm" within the first 38 bytes.
bool is_webm(std::span<const std::uint8_t> c) {
  if (c.size() < 4 || read_be32(c, 0) != 0x1A45DFA3) return false;
  // The DocType id is searched only in bytes 4 to 37. Its "webm" may start 2 to 11 bytes after the
  // id, if all four bytes lie within the content.
  const std::size_t limit = std::min<std::size_t>(c.size(), 38);
  for (std::size_t i = 4; i + 1 < limit; ++i) {
    if (c[i] != 0x42 || c[i + 1] != 0x82) continue;
    for (std::size_t j = i + 2; j + 4 <= c.size() && j < i + 12; ++j)
      if (c[j] == 'w' && c[j + 1] == 'e' && c[j + 2] == 'b' && c[j + 3] == 'm') return true;
  }
  return false;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string_view type_for_extension(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  // The text after the last dot, or the whole path when there is no dot. The comparison is
  // case-sensitive, so "app.JS" finds no entry.
  const std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  struct Entry {
    std::string_view ext, type;
  };
  static constexpr std::array kTable = {
      Entry{"bin", "application/octet-stream"},
      Entry{"css", "text/css"},
      Entry{"less", "text/css"},
      Entry{"sass", "text/css"},
      Entry{"styl", "text/css"},
      Entry{"csv", "text/csv"},
      Entry{"html", "text/html"},
      Entry{"ico", "image/vnd.microsoft.icon"},
      Entry{"js", "text/javascript"},
      Entry{"mjs", "text/javascript"},
      Entry{"json", "application/json"},
      Entry{"jsonld", "application/ld+json"},
      Entry{"mp4", "video/mp4"},
      Entry{"rtf", "application/rtf"},
      Entry{"svg", "image/svg+xml"},
      Entry{"txt", "text/plain"},
  };
  for (const Entry& entry : kTable)
    if (entry.ext == ext) return entry.type;
  // Any extension missing from the table, including a path with no dot, is served as "text/html".
  return "text/html";
}

}  // namespace

// The first match wins, so order settles overlaps: a UTF-8 byte-order mark before "<html>" is
// sniffed as "text/plain", because signatures are tried before the HTML openers.
std::optional<std::string_view> sniff_mime_type(std::span<const std::uint8_t> content) {
  for (const Signature& signature : kSignatures)
    if (matches(content, signature)) return signature.type;
  if (is_html(content)) return "text/html";
  if (is_mp4(content)) return "video/mp4";
  if (is_webm(content)) return "video/webm";
  return std::nullopt;
}

std::string_view mime_type_for(std::span<const std::uint8_t> content, std::string_view path) {
  // SVG is never sniffed, because its text may begin with "<?xml" and would otherwise be typed
  // "text/xml" instead of "image/svg+xml".
  if (!ends_with(path, ".svg")) {
    const auto sniffed = sniff_mime_type(content);
    // "text/plain" comes only from a byte-order mark, so it defers to the extension: "main.js"
    // with a UTF-8 mark is served as "text/javascript".
    if (sniffed && *sniffed != "text/plain") return *sniffed;
  }
  return type_for_extension(path);
}

}  // namespace orvanel::framework
