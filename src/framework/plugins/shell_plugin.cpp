/*
 * Implements the shell plugin's two pool commands on top of replaceable process starters. The
 * constructor fills any starter left empty with run_program or run_system_opener. Each command
 * checks its arguments against a scope before calling its starter.
 */
#include "framework/plugins/shell_plugin.h"

#include "framework/acl/call_access.h"
#include "framework/acl/shell_scope.h"
#include "framework/acl/url_scope.h"
#include "framework/args.h"
#include "framework/plugins/plugin_commands.h"

namespace orvanel::framework::plugins {
namespace {

// The URLs "open" hands on, in the form of a URL scope.
const acl::UrlScope& openable_urls() {
  // Compiled once, on first use; every call shares the function-local static.
  static const acl::UrlScope scope = acl::compile_url_scope(
      acl::ScopeLists{{Json{{"url", "mailto:*"}}, Json{{"url", "tel:*"}}, Json{{"url", "http://*"}},
                       Json{{"url", "https://*"}}},
                      {}});
  return scope;
}

class ShellPlugin final : public Plugin {
 public:
  explicit ShellPlugin(ShellPluginOptions options)
      : Plugin("shell"), m_options(std::move(options)) {
    if (!m_options.run_program)
      m_options.run_program = [](const std::string& program, const std::vector<std::string>& args) {
        return plugins::run_program(program, args);
      };
    if (!m_options.open)
      m_options.open = [](const std::vector<std::string>& args) { return run_system_opener(args); };
    add_command("execute", RunsOn::pool, [this](Invoke& call) { return execute(call); });
    add_command("open", RunsOn::pool, [this](Invoke& call) { return open(call); });
  }

 private:
  CommandResult execute(Invoke& call) const {
    auto name = get_arg<std::string>(call, "program");
    if (!name) return std::move(name).take_error();
    auto args = get_arg<std::optional<std::vector<std::string>>>(call, "args");
    if (!args) return std::move(args).take_error();
    std::vector<std::string> argv = args->value_or(std::vector<std::string>{});

    std::optional<acl::ShellProgram> program;
    // A call without access information finds no program, so it is refused like an unknown name.
    if (call.access) program = acl::find_program(*call.access, *name);
    if (!program) return make_error("program \"" + *name + "\" is not allowed by the shell scope");
    // The arguments are checked against the entry's rules before anything starts, so a refusal
    // starts no process.
    if (!program->admits(argv))
      return make_error("arguments for program \"" + *name +
                        "\" are not allowed by the shell scope");

    auto output = m_options.run_program(program->cmd, argv);
    if (!output) return std::move(output).take_error();
    return program_output_json(*output);
  }

  CommandResult open(Invoke& call) const {
    auto url = get_arg<std::string>(call, "url");
    if (!url) return std::move(url).take_error();
    // The URL is canonicalized before the scope check, and the canonical text, not the page's
    // text, goes to the opener. A URL that cannot be canonicalized gets the same refusal.
    auto canonical = acl::canonicalize_url(*url);
    if (!canonical || !acl::url_allowed(openable_urls(), *canonical))
      return make_error("URL \"" + *url +
                        "\" may not be opened: only http, https, mailto and tel URLs");
    auto opened = m_options.open({canonical->text});
    if (!opened) return framework::Error{opened.error()};
    // Success answers JSON null.
    return nullptr;
  }

  ShellPluginOptions m_options;
};

}  // namespace

// A missing code or signal becomes JSON null, so the reply always has all four keys.
Json program_output_json(const ProgramOutput& output) {
  Json reply = Json::object();
  reply["code"] = output.code ? Json(*output.code) : Json(nullptr);
  reply["signal"] = output.signal ? Json(*output.signal) : Json(nullptr);
  reply["stdout"] = output.stdout_text;
  reply["stderr"] = output.stderr_text;
  return reply;
}

std::unique_ptr<Plugin> make_shell_plugin(ShellPluginOptions options) {
  return std::make_unique<ShellPlugin>(std::move(options));
}

}  // namespace orvanel::framework::plugins
