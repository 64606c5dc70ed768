#include "framework/os_error.h"

#include <cstring>

namespace orvanel::framework {

std::string os_error_text(int error_number) {
  // strerror itself may share one buffer between threads; strerror_r does not.
  char buffer[256];
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  // The GNU variant may return a static text instead of filling the buffer.
  const char* text = ::strerror_r(error_number, buffer, sizeof buffer);
#else
  const char* text =
      ::strerror_r(error_number, buffer, sizeof buffer) == 0 ? buffer : "Unknown error";
#endif
  return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace orvanel::framework
