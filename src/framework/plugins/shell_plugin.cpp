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
  static const acl::UrlScope scope = acl::compile_url_scope(acl::ScopeLists{
      {Json{{"url", "mailto:*"}}, Json{{"url", "tel:*"}}, Json{{"url", "http://*"}}, Json{{"url", "https://*"}}},
      {}});
  return scope;
}

class ShellPlugin final : public CommandPlugin {
 public:
  explicit ShellPlugin(ShellPluginOptions options) : CommandPlugin("shell"), m_options(std::move(options)) {
    if (!m_options.run_program)
      m_options.run_program = [](const std::string& program, const std::vector<std::string>& args) {
        return plugins::run_program(program, args);
      };
    if (!m_options.open)
      m_options.open = [](const std::vector<std::string>& args) { return run_system_opener(args); };
    add_command("execute", [this](Invoke& call) { execute(call); });
    add_command("open", [this](Invoke& call) { open(call); });
  }

 private:
  void execute(Invoke& call) {
    auto name = get_arg<std::string>(call, "program");
    if (!ok_or_reject(call, name)) return;
    auto args = get_arg<std::optional<std::vector<std::string>>>(call, "args");
    if (!ok_or_reject(call, args)) return;
    std::vector<std::string> argv = args->value_or(std::vector<std::string>{});

    std::optional<acl::ShellProgram> program;
    if (call.access) program = acl::find_program(*call.access, *name);
    if (!program) return call.resolver.reject("program \"" + *name + "\" is not allowed by the shell scope");
    if (!program->admits(argv))
      return call.resolver.reject("arguments for program \"" + *name + "\" are not allowed by the shell scope");

    run_blocking(call, [run = m_options.run_program, cmd = program->cmd, argv = std::move(argv),
                        resolver = call.resolver] {
      auto output = run(cmd, argv);
      if (!output) return resolver.reject(output.error());
      resolver.resolve(program_output_json(*output));
    });
  }

  void open(Invoke& call) {
    auto url = get_arg<std::string>(call, "url");
    if (!ok_or_reject(call, url)) return;
    auto canonical = acl::canonicalize_url(*url);
    if (!canonical || !acl::url_allowed(openable_urls(), *canonical))
      return call.resolver.reject("URL \"" + *url + "\" may not be opened: only http, https, mailto and tel URLs");
    run_blocking(call, [open = m_options.open, target = canonical->text, resolver = call.resolver] {
      auto opened = open({target});
      if (!opened) return resolver.reject(opened.error());
      resolver.resolve(nullptr);
    });
  }

  ShellPluginOptions m_options;
};

}  // namespace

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
