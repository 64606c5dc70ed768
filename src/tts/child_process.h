// Runs a system program by name to its end, for the speech commands.
//
// The program is looked up through PATH and gets the environment and working
// directory of the process, /dev/null as standard input and two pipes as
// standard output and error, which are read to the end and discarded. No other
// descriptor of the client reaches it and no shell sees its arguments. The
// child is always reaped, also when reading its output fails.
//
// Blocking; call from a worker thread, never from the main thread.
// Fails with the description of the error that kept the program from being
// started or collected: "<strerror text> (os error N)" for a system error, or
// "nul byte found in provided data" for an argument holding a NUL.
#pragma once

#include <string>
#include <vector>

#include "framework/result.h"

namespace orvanel::tts {

// How a collected child ended, as waitpid reported it.
struct ChildExit {
  int wait_status = 0;

  bool success() const;  // exited with status 0
};

framework::Result<ChildExit> run_to_end(const std::string& program,
                                        const std::vector<std::string>& args);

}  // namespace orvanel::tts
