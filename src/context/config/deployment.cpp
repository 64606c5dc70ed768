/*
 * Reads the deployment's host names from a JSON object, checks each one and hands them out as a
 * struct or as a name-to-host map. The kMembers table pairs each configuration name with a member
 * pointer, so parsing, by_name and the set of accepted keys all follow one list. deployment_hosts
 * parses the compiled-in document on first call and ends the process through fatal_config_error,
 * also defined here, when that document is refused.
 */
#include "context/config/deployment.h"

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "context/config/config_documents.h"
#include "context/config/fatal.h"

namespace orvanel::context {
namespace {

using Member = std::string DeploymentHosts::*;

// Adding a host takes a struct member and a row here; a member without a row is neither filled by
// parse_deployment nor listed by by_name, and its key in the document is refused as unknown.
constexpr std::pair<std::string_view, Member> kMembers[] = {
    {"webHost", &DeploymentHosts::web_host},
    {"bareDomain", &DeploymentHosts::bare_domain},
    {"googleFontsStyleHost", &DeploymentHosts::google_fonts_style_host},
    {"googleFontsFileHost", &DeploymentHosts::google_fonts_file_host},
    {"jsdelivrHost", &DeploymentHosts::jsdelivr_host},
    {"googleSignInHost", &DeploymentHosts::google_sign_in_host},
    {"googleOAuthHost", &DeploymentHosts::google_oauth_host},
    {"githubWebHost", &DeploymentHosts::github_web_host},
    {"githubApiHost", &DeploymentHosts::github_api_host},
};

// The hosts end up inside a security policy and in URLs, so anything beyond a
// plain DNS name (a scheme, a path, a space, a semicolon) is refused.
bool is_bare_host(std::string_view host) {
  if (host.empty() || host.front() == '.' || host.front() == '-' || host.back() == '.')
    return false;
  for (char c : host) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::map<std::string, std::string> DeploymentHosts::by_name() const {
  std::map<std::string, std::string> out;
  for (const auto& [name, member] : kMembers) out.emplace(std::string(name), this->*member);
  return out;
}

framework::Result<DeploymentHosts> parse_deployment(std::string_view json_text) {
  auto doc = nlohmann::json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return framework::make_error("deployment hosts: not valid JSON");
  if (!doc.is_object()) return framework::make_error("deployment hosts: expected a JSON object");

  DeploymentHosts hosts;
  // Required members are checked in table order, so the first missing or malformed member in
  // kMembers is the one reported.
  for (const auto& [name, member] : kMembers) {
    auto it = doc.find(std::string(name));
    if (it == doc.end())
      return framework::make_error("deployment hosts: missing \"" + std::string(name) + "\"");
    if (!it->is_string() || !is_bare_host(it->get_ref<const std::string&>()))
      return framework::make_error("deployment hosts: \"" + std::string(name) +
                                   "\" must be a bare host name");
    hosts.*member = it->get<std::string>();
  }
  // Unknown keys are looked for only after every required one has passed, so a document with both
  // faults reports the missing or bad member.
  for (const auto& item : doc.items()) {
    bool known = false;
    for (const auto& [name, member] : kMembers) known = known || item.key() == name;
    if (!known)
      return framework::make_error("deployment hosts: unknown member \"" + item.key() + "\"");
  }
  return hosts;
}

const DeploymentHosts& deployment_hosts() {
  // Built once and never destroyed, so late readers on other threads stay safe.
  static const DeploymentHosts* hosts = [] {
    auto parsed = parse_deployment(generated::kDeploymentJson);
    if (!parsed)
      detail::fatal_config_error("the compiled-in deployment hosts are unusable", parsed.error());
    return new DeploymentHosts(std::move(parsed).value());
  }();
  return *hosts;
}

namespace detail {

void fatal_config_error(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "orvanel: %.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size()), detail.data());
  // abort does not promise to flush stdio streams, so the report is flushed first.
  std::fflush(stderr);
  std::abort();
}

}  // namespace detail
}  // namespace orvanel::context
