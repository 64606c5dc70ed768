/*
 * Implements download_apk and inspect_apk_download. Both read their arguments, create a client,
 * ask a HEAD request for the remote size, then compare it with the destination and its ".part"
 * file. A download found complete is reported at once. Otherwise Download issues one GET, with a
 * Range from the partial file's size when that size is above 0. Its callbacks write the body into
 * the partial file and send started, progress, finished and error events on the page's channel.
 * The partial file is renamed over the destination only after the body ended. A callback that
 * stops the transfer first records why in m_stop and m_error, and run then turns the GetOutcome
 * and that record into the result.
 */
#include "updater/updater.h"

#include <optional>
#include <utility>

#include "framework/args.h"
#include "framework/http_head.h"
#include "updater/file_ops.h"
#include "updater/http_client.h"
#include "updater/http_text.h"
#include "updater/progress.h"

namespace orvanel::updater {

namespace {

using framework::Json;
using framework::make_error;
using framework::Result;

// Prefixes of the messages a page receives; the description follows at once.
namespace message {
constexpr std::string_view kHttpClient = "HTTP client error: ";
constexpr std::string_view kReadMetadata = "Read file metadata failed: ";
constexpr std::string_view kReadPartialMetadata = "Read partial file metadata failed: ";
constexpr std::string_view kRequest = "Request failed: ";
constexpr std::string_view kRemoveExisting = "Remove existing file failed: ";
constexpr std::string_view kFinalize = "Finalize file failed: ";
constexpr std::string_view kHttpError = "HTTP error: ";
constexpr std::string_view kHttpEvent = "HTTP ";
constexpr std::string_view kCreateDirectory = "Create directory failed: ";
constexpr std::string_view kOpenPartial = "Open partial file failed: ";
constexpr std::string_view kCreateFile = "Create file failed: ";
constexpr std::string_view kStreamRead = "Stream read error: ";
constexpr std::string_view kWriteFile = "Write file error: ";
}  // namespace message

// Where a download gathers its bytes until they are complete.
std::string partial_path(const std::string& destination) { return destination + ".part"; }

// For example, failure(kRequest, "timed out") gives "Request failed: timed out".
framework::Error failure(std::string_view prefix, std::string_view description) {
  std::string text(prefix);
  text.append(description);
  return make_error(std::move(text));
}

// Removes an older destination only now, just before the partial file takes
// its place, so that a failed download never costs a complete file.
Result<void> move_into_place(const std::string& partial, const std::string& destination) {
  if (path_exists(destination)) {
    if (auto removed = remove_file(destination); !removed)
      return failure(message::kRemoveExisting, removed.error());
  }
  // The partial path is the destination plus ".part", so both live in the same directory when
  // renamed.
  if (auto renamed = rename_file(partial, destination); !renamed)
    return failure(message::kFinalize, renamed.error());
  return {};
}

// What happens once the final answer's head is known, before any body byte.
class Download {
 public:
  // m_url, m_destination and m_channel are references, so the arguments must outlive the Download;
  // run_download uses it only as a temporary within its own call.
  Download(const std::string& url, const std::string& destination,
           const framework::Channel& channel, std::uint64_t remote_size, std::uint64_t offset)
      : m_url(url),
        m_destination(destination),
        m_partial(partial_path(destination)),
        m_channel(channel),
        m_remote_size(remote_size),
        m_offset(offset) {}

  Result<std::string> run(HttpClient& client) {
    std::optional<std::uint64_t> range;
    // An offset of 0 sends no Range header, so a fresh download is a plain GET.
    if (m_offset > 0) range = m_offset;
    GetOutcome outcome = client.get(
        m_url, range, [this](const ResponseHead& head) { return on_head(head); },
        [this](std::span<const char> chunk) { return on_chunk(chunk); });

    switch (outcome.kind) {
      case GetOutcome::Kind::no_answer:
        return failure(message::kRequest, outcome.error);
      case GetOutcome::Kind::read_failed:
        return failure(message::kStreamRead, outcome.error);
      case GetOutcome::Kind::stopped:
        // A stop can mean success (the partial file was already complete) as well as failure;
        // finish_stopped sorts these out using m_stop.
        return finish_stopped();
      case GetOutcome::Kind::complete:
        break;
    }
    if (auto moved = move_into_place(m_partial, m_destination); !moved)
      return framework::Error{moved.error()};
    send_download_event(m_channel, {DownloadEvent::Finished{m_destination}});
    // Closes the descriptor of the file that now carries the destination's name.
    m_file.reset();
    return m_destination;
  }

 private:
  // Why a callback stopped the transfer; none means no callback did, and finish_stopped then
  // returns the default m_error.
  enum class Stop { none, complete_partial, bad_status, failed };

  bool on_head(const ResponseHead& head) {
    // A conforming server answers 416 to a range past the end: the partial
    // file already holds the whole file.
    if (head.status == 416 && m_offset > 0 && m_remote_size > 0 && m_offset >= m_remote_size) {
      m_stop = Stop::complete_partial;
      return false;
    }
    // Every other answer outside 2xx, including a 416 that does not fit the case above, ends the
    // download with the status.
    if (head.status < 200 || head.status > 299) {
      m_stop = Stop::bad_status;
      m_status = head.status;
      return false;
    }
    // A partial answer continues the bytes on disk or starts over from byte
    // 0; appending a range that starts anywhere else would corrupt the file,
    // so such an answer is refused before anything is written. Without a
    // Content-Range only a request from byte 0 knows where the body starts.
    bool continues = false;
    if (head.status == 206) {
      std::optional<std::uint64_t> first;
      if (head.content_range) first = framework::parse_content_range(*head.content_range).first;
      const bool whole_body = !head.content_range && m_offset == 0;
      // With offset 500, "bytes 500-999/1000" continues and "bytes 0-999/1000" starts over. "bytes
      // 200-999/1000" is refused, and so is a 206 without a Content-Range for a request from 500.
      // A 200 answer never enters this branch and starts over from byte 0.
      if (!whole_body && (!first || (*first != m_offset && *first != 0))) {
        std::string description = "the server sent a partial answer ";
        description +=
            first ? "starting at byte " + std::to_string(*first) : "without a usable Content-Range";
        description += " for a request from byte " + std::to_string(m_offset);
        return stop_with(failure(message::kRequest, description));
      }
      continues = m_offset > 0 && first == m_offset;
    }

    // A bare file name has an empty parent, and then no directory is created.
    if (auto parent = parent_directory(m_destination); !parent.empty()) {
      if (auto created = create_directories(parent); !created)
        return stop_with(failure(message::kCreateDirectory, created.error()));
    }

    const std::uint64_t start = continues ? m_offset : 0;
    std::uint64_t total = 0;
    // For a 206, the complete length comes from Content-Range; failing that, start plus the
    // piece's length; failing that, the HEAD size. For example, "bytes 500-999/1000" gives 1000. A
    // total of 0 leaves the ProgressTracker with a single event.
    if (head.status == 206) {
      if (auto stated = parse_content_range_total(head.content_range)) {
        total = *stated;
      } else if (head.content_length) {
        total = start + *head.content_length;
      } else {
        total = m_remote_size;
      }
    } else {
      total = head.content_length.value_or(m_remote_size);
    }
    // A download that continues from a nonzero start is marked resumable.
    send_download_event(m_channel, {DownloadEvent::Started{m_url, total, start, start > 0}});

    auto file =
        WriteFile::open(m_partial, start > 0 ? WriteFile::Mode::append : WriteFile::Mode::truncate);
    if (!file)
      return stop_with(
          failure(start > 0 ? message::kOpenPartial : message::kCreateFile, file.error()));
    m_file.emplace(std::move(file).value());
    // Both are set only when on_head returns true. get() calls on_chunk only after that, so
    // on_chunk can dereference them.
    m_progress.emplace(start, total);
    return true;
  }

  bool on_chunk(std::span<const char> chunk) {
    if (auto written = m_file->write_all(chunk); !written)
      return stop_with(failure(message::kWriteFile, written.error()));
    // A progress event goes out only when ProgressTracker reports a new whole percent.
    if (auto percentage = m_progress->advance(chunk.size())) {
      send_download_event(m_channel, {DownloadEvent::Progress{m_progress->downloaded(),
                                                              m_progress->total(), *percentage}});
    }
    return true;
  }

  // Returning false makes get() report stopped; the error kept here is returned later by
  // finish_stopped.
  bool stop_with(framework::Error error) {
    m_stop = Stop::failed;
    m_error = std::move(error);
    return false;
  }

  Result<std::string> finish_stopped() {
    switch (m_stop) {
      case Stop::complete_partial: {
        if (auto moved = move_into_place(m_partial, m_destination); !moved)
          return framework::Error{moved.error()};
        // Sends the same Started then Finished order as a normal download, with the downloaded
        // count and the total both equal to the remote size.
        send_download_event(m_channel,
                            {DownloadEvent::Started{m_url, m_remote_size, m_remote_size, true}});
        send_download_event(m_channel, {DownloadEvent::Finished{m_destination}});
        return m_destination;
      }
      case Stop::bad_status: {
        // For example, 404 gives the event message "HTTP 404 Not Found" and the result "HTTP
        // error: 404 Not Found".
        std::string status = status_text(m_status);
        send_download_event(m_channel,
                            {DownloadEvent::Error{std::string(message::kHttpEvent) + status}});
        return failure(message::kHttpError, status);
      }
      case Stop::failed:
      case Stop::none:
        break;
    }
    return m_error;
  }

  const std::string& m_url;
  const std::string& m_destination;
  std::string m_partial;
  const framework::Channel& m_channel;
  std::uint64_t m_remote_size;
  std::uint64_t m_offset;

  Stop m_stop = Stop::none;
  long m_status = 0;
  framework::Error m_error;
  std::optional<WriteFile> m_file;
  std::optional<ProgressTracker> m_progress;
};

// What both commands learn first: a fresh client, the partial file's path and
// the size the server announces (0 when it announces none).
struct Probe {
  HttpClient client;
  std::string partial;
  std::uint64_t remote_size;
};

// A failed or non-2xx HEAD only leaves the remote size at 0; only a client that cannot be created
// fails the probe.
Result<Probe> probe(const std::string& url, const std::string& destination,
                    std::chrono::milliseconds timeout) {
  auto client = HttpClient::create(timeout);
  if (!client) return failure(message::kHttpClient, client.error());
  const std::uint64_t remote_size = remote_content_length(*client, url).value_or(0);
  return Probe{std::move(client).value(), partial_path(destination), remote_size};
}

// The size of a file that is there; none when it is not.
Result<std::optional<std::uint64_t>> size_if_present(const std::string& path,
                                                     std::string_view failure_prefix) {
  // A missing file is an empty answer, not an error; a stat failure on a file that exists is an
  // error with the given prefix.
  if (!path_exists(path)) return std::optional<std::uint64_t>{};
  auto size = file_size(path);
  if (!size) return failure(failure_prefix, size.error());
  return std::optional<std::uint64_t>{*size};
}

Result<std::string> run_download(const std::string& url, const std::string& destination,
                                 const framework::Channel& channel,
                                 std::chrono::milliseconds timeout) {
  auto start = probe(url, destination, timeout);
  if (!start) return std::move(start).take_error();
  const std::uint64_t remote_size = start->remote_size;

  auto local_size = size_if_present(destination, message::kReadMetadata);
  if (!local_size) return std::move(local_size).take_error();
  // The destination counts as complete when no remote size is known or the sizes match. For
  // example, remote size 0 with 5000 bytes local reports a length of 5000 with all 5000
  // downloaded. A destination of another size goes on to the download and is replaced only by
  // move_into_place.
  if (*local_size && (remote_size == 0 || **local_size == remote_size)) {
    std::uint64_t length = remote_size > 0 ? remote_size : **local_size;
    send_download_event(channel, {DownloadEvent::Started{url, length, **local_size, true}});
    send_download_event(channel, {DownloadEvent::Finished{destination}});
    return destination;
  }

  auto partial_size = size_if_present(start->partial, message::kReadPartialMetadata);
  if (!partial_size) return std::move(partial_size).take_error();
  // The partial file's size, or 0 when there is none, becomes the offset the GET resumes from.
  return Download(url, destination, channel, remote_size, partial_size->value_or(0))
      .run(start->client);
}

// Sends no GET and creates nothing. The destination is checked before the partial file, so a
// complete file wins even when a partial one remains. The total falls back to the local size when
// the remote one is unknown.
Result<ApkDownloadState> run_inspect(const std::string& url, const std::string& destination,
                                     std::chrono::milliseconds timeout) {
  auto start = probe(url, destination, timeout);
  if (!start) return std::move(start).take_error();
  const std::uint64_t remote_size = start->remote_size;

  auto size = size_if_present(destination, message::kReadMetadata);
  if (!size) return std::move(size).take_error();
  if (*size)
    return ApkDownloadState{"completed", **size, remote_size > 0 ? remote_size : **size,
                            destination, true};

  size = size_if_present(start->partial, message::kReadPartialMetadata);
  if (!size) return std::move(size).take_error();
  if (*size)
    return ApkDownloadState{"paused", **size, remote_size > 0 ? remote_size : **size,
                            start->partial, true};
  return ApkDownloadState{"idle", 0, remote_size, std::nullopt, true};
}

}  // namespace

// Each variant becomes {"event": kind, "data": {...}}; for example, Finished gives
// {"event":"finished","data":{"path":...}}.
Json to_json(const DownloadEvent& event) {
  struct Visitor {
    Json operator()(const DownloadEvent::Started& e) const {
      Json data = Json::object();
      data["url"] = e.url;
      data["contentLength"] = e.content_length;
      data["downloaded"] = e.downloaded;
      data["resumable"] = e.resumable;
      return wrap("started", std::move(data));
    }
    Json operator()(const DownloadEvent::Progress& e) const {
      Json data = Json::object();
      data["downloaded"] = e.downloaded;
      data["total"] = e.total;
      data["percentage"] = e.percentage;
      return wrap("progress", std::move(data));
    }
    Json operator()(const DownloadEvent::Finished& e) const {
      Json data = Json::object();
      data["path"] = e.path;
      return wrap("finished", std::move(data));
    }
    Json operator()(const DownloadEvent::Error& e) const {
      Json data = Json::object();
      data["message"] = e.message;
      return wrap("error", std::move(data));
    }
    static Json wrap(const char* kind, Json data) {
      Json message = Json::object();
      message["event"] = kind;
      message["data"] = std::move(data);
      return message;
    }
  };
  return std::visit(Visitor{}, event.value);
}

Json to_json(const ApkDownloadState& state) {
  Json json = Json::object();
  json["status"] = state.status;
  json["downloadedBytes"] = state.downloaded_bytes;
  json["totalBytes"] = state.total_bytes;
  // savedPath is null only for the "idle" state, which has no file on disk.
  json["savedPath"] = state.saved_path ? Json(*state.saved_path) : Json(nullptr);
  json["resumable"] = state.resumable;
  return json;
}

void send_download_event(const framework::Channel& channel, const DownloadEvent& event) {
  try {
    channel.send(to_json(event));
  } catch (...) {
    // A message that cannot reach the page is dropped; the download goes on.
  }
}

// An error or a non-2xx status gives none; a 2xx answer without a declared length also gives none.
std::optional<std::uint64_t> remote_content_length(HttpClient& client, const std::string& url) {
  auto head = client.head(url);
  if (!head || head->status < 200 || head->status > 299) return std::nullopt;
  return head->content_length;
}

framework::CommandResult download_apk(framework::Invoke& call) {
  return download_apk(call, UpdaterOptions{});
}

// Reads url, destPath and onEvent in that order; the first that fails returns its error before any
// network request.
framework::CommandResult download_apk(framework::Invoke& call, const UpdaterOptions& options) {
  auto url = framework::get_arg<std::string>(call, "url");
  if (!url) return std::move(url).take_error();
  auto destination = framework::get_arg<std::string>(call, "destPath");
  if (!destination) return std::move(destination).take_error();
  auto channel = framework::get_arg<framework::Channel>(call, "onEvent");
  if (!channel) return std::move(channel).take_error();

  // The time-out applies to each request the client makes, the HEAD probe and the GET alike.
  auto result = run_download(*url, *destination, *channel, options.download_timeout);
  if (!result) return std::move(result).take_error();
  return std::move(result).value();
}

framework::CommandResult inspect_apk_download(framework::Invoke& call) {
  return inspect_apk_download(call, UpdaterOptions{});
}

framework::CommandResult inspect_apk_download(framework::Invoke& call,
                                              const UpdaterOptions& options) {
  auto url = framework::get_arg<std::string>(call, "url");
  if (!url) return std::move(url).take_error();
  auto destination = framework::get_arg<std::string>(call, "destPath");
  if (!destination) return std::move(destination).take_error();

  // Only url and destPath are read, and no events are sent.
  auto result = run_inspect(*url, *destination, options.inspect_timeout);
  if (!result) return std::move(result).take_error();
  return to_json(*result);
}

}  // namespace orvanel::updater
