// The host names of this deployment: the platform's own web host and bare
// domain and the outside services the pages reach (fonts, CDN, sign-in, code
// hosting). They live in config/deployment.json only; the policy text and the
// deep-link settings refer to them by name. Read from any thread; a compiled-in
// document that does not parse aborts the process with a report on stderr.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "framework/result.h"

namespace orvanel::context {

struct DeploymentHosts {
  std::string web_host;                 // "webHost"
  std::string bare_domain;              // "bareDomain"
  std::string google_fonts_style_host;  // "googleFontsStyleHost"
  std::string google_fonts_file_host;   // "googleFontsFileHost"
  std::string jsdelivr_host;            // "jsdelivrHost"
  std::string google_sign_in_host;      // "googleSignInHost"
  std::string google_oauth_host;        // "googleOAuthHost"
  std::string github_web_host;          // "githubWebHost"
  std::string github_api_host;          // "githubApiHost"

  // Name as written in the configuration ("webHost") to host.
  std::map<std::string, std::string> by_name() const;
};

// Every member is required and must be a bare host name (no scheme, path,
// port or white space); unknown members are refused.
framework::Result<DeploymentHosts> parse_deployment(std::string_view json_text);

// The compiled-in hosts, parsed once.
const DeploymentHosts& deployment_hosts();

}  // namespace orvanel::context
