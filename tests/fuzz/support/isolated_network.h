// Puts the fuzzing process into a network namespace of its own with only the
// loopback interface up, before any thread starts: whatever a fuzzed server
// answer redirects to, no packet can leave the machine.
#pragma once

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fuzz/support/fuzz_check.h"

namespace orvanel::fuzz {

inline void bring_loopback_up() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  check(fd >= 0, "socket for the loopback interface");
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  check(::ioctl(fd, SIOCGIFFLAGS, &request) == 0, "read the loopback interface's flags");
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  check(::ioctl(fd, SIOCSIFFLAGS, &request) == 0, "bring the loopback interface up");
  ::close(fd);
}

// Root gets a plain network namespace; anyone else one inside a user namespace.
inline void isolate_network() {
  if (::unshare(CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
    fail("no network namespace of its own (needs root or unprivileged user namespaces)");
  bring_loopback_up();
}

}  // namespace orvanel::fuzz
