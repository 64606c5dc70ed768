// The content security policy the client ships, written out by hand with the
// deployment's host names, so that tests compare against a text of their own.
#pragma once

#include <string>

namespace orvanel::testing {

inline const std::string kShippedPolicy =
    "default-src 'self'; "
    "script-src 'self' 'unsafe-inline' 'unsafe-eval'; "
    "style-src 'self' 'unsafe-inline' blob: https://fonts.googleapis.com https://cdn.jsdelivr.net; "
    "img-src 'self' data: blob: asset: http://localhost:* http://127.0.0.1:* http://10.0.2.2:* "
    "https://www.orvanel.com https://orvanel.com; "
    "font-src 'self' data: blob: https://fonts.gstatic.com https://cdn.jsdelivr.net; "
    "connect-src 'self' http://ipc.localhost http://localhost:* http://127.0.0.1:* "
    "http://10.0.2.2:* https://www.orvanel.com https://orvanel.com https://accounts.google.com "
    "https://oauth2.googleapis.com https://github.com https://api.github.com ws://localhost:* "
    "wss://www.orvanel.com wss://orvanel.com ipc: app:; "
    "frame-ancestors 'none'; base-uri 'self'; form-action 'self'";

}  // namespace orvanel::testing
