// Finds the inline script elements of an HTML page, the ones a content
// security policy must list by digest. Pure functions; build time only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvanel::asset_gen {

// The text of every <script> element without a "src" attribute, whatever its
// type, in document order: the exact bytes between the end of the opening tag
// and the closing tag. Scripts inside comments are not elements and are skipped.
std::vector<std::string_view> inline_scripts(std::string_view html);

// CSP hash source (CSP Level 3 hash-source): "'sha256-" + Base64(SHA-256) + "'".
std::string sha256_source(std::string_view bytes);

// The hash source of an inline script as a browser computes it: over the
// element's text after the HTML parser's newline normalisation (CR LF and lone
// CR become LF) and with each NUL as U+FFFD, which is the raw text whenever
// the page uses LF line ends and holds no NUL.
std::string inline_script_source(std::string_view script_text);

}  // namespace orvanel::asset_gen
