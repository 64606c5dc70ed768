// The single-instance hand-over as another start of the same user sends it,
// over the real Unix socket of a listening instance: only a JSON array of
// strings is taken (and acknowledged), exactly as sent.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/json.h"
#include "framework/plugins/single_instance.h"
#include "fuzz/support/fuzz_check.h"
#include "fuzz/support/temp_dir.h"

namespace {

using namespace orvanel;
namespace plugins = framework::plugins;

std::filesystem::path g_socket;
std::unique_ptr<plugins::SingleInstance> g_listener;  // listens for the whole run
std::mutex g_mutex;
std::optional<std::vector<std::string>> g_received;

// Sends the bytes as one hand-over; true when the listener acknowledged them.
bool send_raw(std::string_view bytes) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, g_socket.c_str(), sizeof address.sun_path - 1);
  fuzz::check(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "connect");
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) break;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  ::shutdown(fd, SHUT_WR);
  char ack = 0;
  pollfd ready{fd, POLLIN, 0};
  const bool acknowledged = ::poll(&ready, 1, 5000) > 0 && ::read(fd, &ack, 1) == 1;
  ::close(fd);
  return acknowledged;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_socket = fuzz::make_temp_dir("instance") / "instance.sock";
  auto claim = plugins::SingleInstance::claim(g_socket, {}, [](std::vector<std::string> urls) {
    std::lock_guard lock(g_mutex);
    g_received = std::move(urls);
  });
  fuzz::check(claim && claim->role == plugins::SingleInstance::Role::primary,
              "the first start listens");
  g_listener = std::move(claim->listener);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  {
    std::lock_guard lock(g_mutex);
    g_received.reset();
  }
  const bool acknowledged = send_raw(bytes);

  std::optional<std::vector<std::string>> expected;
  framework::Json value = framework::Json::parse(bytes, nullptr, false);
  if (!value.is_discarded() && value.is_array() &&
      std::all_of(value.begin(), value.end(),
                  [](const framework::Json& item) { return item.is_string(); }))
    expected = value.get<std::vector<std::string>>();
  if (size > plugins::kMaxHandOverBytes) expected.reset();

  // A valid hand-over may still be dropped when it does not finish within
  // the listener's time limit (a loaded machine); then nothing arrives.
  std::lock_guard lock(g_mutex);
  fuzz::check(!acknowledged || expected.has_value(), "only a valid hand-over is acknowledged");
  fuzz::check(acknowledged == g_received.has_value(), "acknowledged exactly when taken");
  fuzz::check(!g_received || g_received == expected, "the URLs arrive as sent, or nothing arrives");
  return 0;
}
