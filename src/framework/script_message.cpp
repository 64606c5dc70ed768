/*
 * Turns the text of one bridge message into a call request: decodes the message, parses its
 * arguments, and asks the page state to describe the call for this window and token.
 */
#include "framework/script_message.h"

#include "framework/acl/call_arguments.h"
#include "framework/bridge_script.h"

namespace orvanel::framework {

Result<CallRequest> read_script_message(const PageState& state, std::string_view window_label,
                                        std::string_view text) {
  auto message = parse_bridge_message(text);
  if (!message) return make_error("malformed bridge request");
  auto args = acl::parse_call_arguments(message->arguments);
  if (!args) return make_error(args.error());
  // The parsed arguments are assigned after `describe_call`, so whatever body it set is replaced.
  CallRequest call = state.describe_call(std::move(message->command), window_label, message->token);
  call.message.body = std::move(args).value();
  return call;
}

}  // namespace orvanel::framework
