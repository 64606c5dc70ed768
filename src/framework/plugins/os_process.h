// Child processes of the shell and opener plugins, and this process's own
// command line (deep links, restart).
//
// Programs run through framework/child_process: an argument vector and no
// shell, /dev/null as standard input, the client's environment, and no
// descriptor of the client besides the standard streams.
//
// Blocking: call from a worker thread, never from the main thread. Failures
// are results whose text names the program and the system's error, as
// "failed to run xdg-open: No such file or directory (os error 2)".
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "framework/child_process.h"
#include "framework/result.h"

namespace orvanel::framework::plugins {

// Output beyond this many bytes per stream is read and dropped, so a chatty
// program cannot exhaust the client's memory.
inline constexpr std::size_t kMaxCapturedOutput = 16 * 1024 * 1024;

using framework::ProgramOutput;

// Runs `program` (a path; never searched in PATH) with `args` to its end and
// collects both output streams.
Result<ProgramOutput> run_program(const std::string& program, const std::vector<std::string>& args,
                                  std::size_t max_output = kMaxCapturedOutput);

// The system's opener: "xdg-open" looked up through PATH on Linux,
// /usr/bin/open on macOS.
const char* system_opener_name();

// Starts the system opener with `args`. Succeeds when it exits with status 0;
// one that is still running after `grace_ms` (some openers wait for the
// browser they started) counts as success and is reaped in the background.
Result<void> run_system_opener(const std::vector<std::string>& args, int grace_ms = 5000);

// This process's argument vector, argv[0] included.
std::vector<std::string> own_command_line();

}  // namespace orvanel::framework::plugins
