// The name and origin of the application scheme through which the webview
// loads the embedded front end. Constants only.
#pragma once

#include <string_view>

namespace orvanel::framework {

inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppOrigin = "app://localhost";

}  // namespace orvanel::framework
