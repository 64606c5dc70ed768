// What a page sends to the bridge: the script message and the URL of an ipc
// request, and the call description made from them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/bridge_script.h"
#include "framework/scheme/app_scheme.h"
#include "fuzz/support/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvanel::framework;
  namespace fuzz = orvanel::fuzz;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto message = parse_bridge_message(text)) {
    fuzz::check(message->token.find('\n') == std::string::npos, "the token is one line");
    // The arguments are a view into the input text, so they must lie within its bytes.
    fuzz::check(
        message->arguments.data() >= text.data() &&
            message->arguments.data() + message->arguments.size() <= text.data() + text.size(),
        "the arguments are a part of the message");
    auto local = describe_call(message->command, "main", "app://localhost/index.html", true);
    fuzz::check(local.command == message->command && local.message.origin == CallOrigin::local,
                "a token holder on the application scheme is local");
  }
  // Any text accepted as an ipc request must begin with the ipc scheme.
  if (auto line = parse_ipc_url(text))
    fuzz::check(text.starts_with("ipc:"), "only an ipc URL is a bridge request");

  // Here the input serves as the page URL and is tried both with and without a matching token.
  for (bool token_matches : {false, true}) {
    auto call = describe_call("plugin:app|version", "main", text, token_matches);
    if (call.message.origin == CallOrigin::local)
      fuzz::check(token_matches && text.starts_with("app://localhost/"),
                  "local only with the token, on our pages");
    if (!token_matches)
      fuzz::check(call.message.url.empty(), "a caller without the token is unnamed");
  }
  return 0;
}
