// The one way a system error number is written for people and pages:
// "<the system's text> (os error N)", as "No such file or directory (os error 2)".
// Any thread; cannot fail (an unknown number gets the system's "Unknown error").
#pragma once

#include <string>

namespace orvanel::framework {

std::string os_error_text(int error_number);

}  // namespace orvanel::framework
