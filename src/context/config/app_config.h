// The application's configuration, identity and window icon, built from the
// documents in config/ that are compiled into the executable. Called on the
// context thread at start-up (any thread is safe). The compiled-in values are
// checked when first used: if they do not parse, the process aborts after a
// report on stderr, because the application cannot run without them.
#pragma once

#include <string>
#include <string_view>

#include "context/config/deployment.h"
#include "framework/config.h"
#include "framework/result.h"

namespace orvanel::context {

// The configuration of config/app.conf.json with the deployment's hosts filled
// in. Aborts if the compiled-in documents are unusable.
framework::Config build_config();

// Name, version (parsed from the configured version text), authors,
// description and package name. Aborts if the version does not parse.
framework::ProductIdentity build_product_identity();

// The 32 by 32 RGBA pixels of config/icons/32x32.png, borrowed from static
// storage.
framework::WindowIcon default_window_icon();

// The pieces behind build_config, exposed so that their failures can be
// tested. `${name}` in any string of the document is replaced by the host of
// that name or, for `${appScheme}`, by the application scheme's name. Also
// checks the version text and the package texts.
framework::Result<framework::Config> parse_config(std::string_view app_conf_json,
                                                  const DeploymentHosts& hosts);

// Parses `text` as an absolute URL and returns its normalised form.
framework::Result<std::string> parse_dev_url(std::string_view text);

}  // namespace orvanel::context
