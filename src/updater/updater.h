// Installer download and inspection: the commands `download_apk` and
// `inspect_apk_download`, their reply and event records.
//
// Threads: both commands are worker-pool rows of the dispatcher's table; each
// blocks its worker until the work is done and returns its answer. The other
// functions may be called from any thread.
//
// Failures: argument errors reach the page as the bridge's texts; every other
// failure is an error of a fixed English prefix followed by the HTTP client's
// or the system's description. Nothing throws across this header.
// Between calls only the destination and its ".part" file on disk remain.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "framework/channel.h"
#include "framework/command_table.h"
#include "framework/invoke.h"
#include "framework/json.h"

namespace orvanel::updater {

// Total time a request may take, from connecting to the last body byte.
struct UpdaterOptions {
  std::chrono::milliseconds download_timeout = std::chrono::seconds(300);
  std::chrono::milliseconds inspect_timeout = std::chrono::seconds(30);
};

// Arguments "url", "destPath", "onEvent". Answers the destination path.
framework::CommandResult download_apk(framework::Invoke& call);
framework::CommandResult download_apk(framework::Invoke& call, const UpdaterOptions& options);

// Arguments "url", "destPath". Answers an ApkDownloadState.
framework::CommandResult inspect_apk_download(framework::Invoke& call);
framework::CommandResult inspect_apk_download(framework::Invoke& call,
                                              const UpdaterOptions& options);

// One message on the "onEvent" channel.
struct DownloadEvent {
  struct Started {
    std::string url;
    std::uint64_t content_length = 0;
    std::uint64_t downloaded = 0;
    bool resumable = false;
  };
  struct Progress {
    std::uint64_t downloaded = 0;
    std::uint64_t total = 0;
    double percentage = 0.0;
  };
  struct Finished {
    std::string path;
  };
  struct Error {
    std::string message;
  };
  std::variant<Started, Progress, Finished, Error> value;
};

// {"event": kind, "data": {...}} with the members in their fixed order.
framework::Json to_json(const DownloadEvent& event);

// Sends one event; a message that cannot be sent is dropped.
void send_download_event(const framework::Channel& channel, const DownloadEvent& event);

struct ApkDownloadState {
  std::string status;  // "completed", "paused" or "idle"
  std::uint64_t downloaded_bytes = 0;
  std::uint64_t total_bytes = 0;
  std::optional<std::string> saved_path;
  bool resumable = true;
};

framework::Json to_json(const ApkDownloadState& state);

// True when the path's metadata can be read, following symbolic links.
bool path_exists(const std::string& path);

class HttpClient;

// Size the server announces for the URL in answer to a HEAD request, when the
// answer is a success that declares a Content-Length; none otherwise.
std::optional<std::uint64_t> remote_content_length(HttpClient& client, const std::string& url);

}  // namespace orvanel::updater
