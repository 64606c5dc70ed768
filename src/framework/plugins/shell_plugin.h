// The "shell" plugin. "execute" runs a program that the call's shell scope
// names (the page asks by name; what runs is that entry's "cmd") with the
// page's arguments as an argument vector, never through a shell, and answers
// its exit and output. "open" hands an http, https, mailto or tel URL to the
// system opener.
//
// Both commands run on the worker pool, which waits for the programs.
// A name or arguments that the scope does not admit, and any other URL, are
// refused with a text naming the refused value, and nothing runs.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/plugin.h"
#include "framework/plugins/os_process.h"
#include "framework/result.h"

namespace orvanel::framework::plugins {

using ProgramRunner = std::function<Result<ProgramOutput>(const std::string& program,
                                                          const std::vector<std::string>& args)>;
using SystemOpener = std::function<Result<void>(const std::vector<std::string>& args)>;

// What actually starts processes; the defaults are run_program and
// run_system_opener. Tests put recorders in their place.
struct ShellPluginOptions {
  ProgramRunner run_program;
  SystemOpener open;
};

// The reply of "execute": {code, signal, stdout, stderr}.
Json program_output_json(const ProgramOutput& output);

std::unique_ptr<Plugin> make_shell_plugin(ShellPluginOptions options);

}  // namespace orvanel::framework::plugins
