// Child processes of the client: every program it starts goes through here.
//
// A program is started with posix_spawn and an argument vector, so no shell
// ever sees an argument. The child gets the client's environment and working
// directory, /dev/null as standard input, default signal dispositions and an
// empty signal mask, and no descriptor of the client besides its standard
// streams.
//
// Blocking: call from a worker thread, never from the main thread. Failures
// carry the bare description of what kept the program from being started or
// collected: os_error_text's "<system text> (os error N)", or
// kNulByteDescription for a program or argument holding a NUL byte. Callers
// put their own prefix in front.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.h"

namespace orvanel::framework {

inline constexpr std::string_view kNulByteDescription = "nul byte found in provided data";

enum class ProgramLookup {
  path_as_given,  // the program is a path; PATH is never searched
  search_path,    // a bare name is looked up through PATH
};

struct ProgramOutput {
  std::optional<int> code;    // exit status, when the program exited
  std::optional<int> signal;  // the signal that ended it otherwise
  std::string stdout_text;
  std::string stderr_text;
  bool truncated = false;  // some output was beyond max_output and dropped

  bool success() const { return code == 0; }
};

enum class ChildLifetime {
  own,               // runs to its own end, even past the client's
  ends_with_client,  // ended by end_client_children (speech)
};

// Runs `program` with `args` to its end. Both output streams are read to
// their end whichever fills first; at most `max_output` bytes of each are
// kept (0 keeps nothing: the output is read and discarded). The child is
// always reaped, also when reading its output fails. A child that ends with
// the client is not started once end_client_children has run.
Result<ProgramOutput> run_program(const std::string& program, const std::vector<std::string>& args,
                                  ProgramLookup lookup, std::size_t max_output,
                                  ChildLifetime lifetime = ChildLifetime::own);

// Ends every running child started with ChildLifetime::ends_with_client:
// SIGTERM at once, SIGKILL to those still running after `grace`; from then on
// no such child is started. Blocks up to `grace`. Any thread; called when the
// client ends or replaces itself. A child is signalled only while it has not
// been reaped, so a recycled process id is never hit.
void end_client_children(std::chrono::milliseconds grace);

// Undoes the refusal of end_client_children (a restart that failed).
void resume_client_children();

// Collects, on a thread of its own, the children that this process image
// inherited from the one it replaced (a restart: the old image's web engine
// and speech processes end after the exec and would stay zombies). Call once
// at start-up, before the client starts any child of its own. Linux only;
// elsewhere it does nothing.
void collect_inherited_children();

// Starts `program` with `args` and returns its pid without waiting. Its
// standard output and error go to `stdout_fd`/`stderr_fd`, or to the
// client's own streams when below 0. The caller must reap the child
// (wait_for_child).
Result<pid_t> spawn_program(const std::string& program, const std::vector<std::string>& args,
                            ProgramLookup lookup, int stdout_fd = -1, int stderr_fd = -1);

enum class ChildWait { block, poll };

// The child's wait status once it has ended; with ChildWait::poll, nothing
// while it is still running. Interrupted waits are resumed.
Result<std::optional<int>> wait_for_child(pid_t pid, ChildWait mode);

}  // namespace orvanel::framework
