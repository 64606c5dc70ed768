/*
 * Exposes file-system commands to pages. Each handler in State turns the call's "path" and
 * "baseDir" into a resolved path the call's scopes admit, then acts on it through descriptors that
 * refuse symbolic links. Open files and line readers live in a mutex-guarded map keyed by resource
 * id, each tagged with the document that opened it. close_resource, release_document and the
 * plugin's destructor drop entries, and the Resource destructor closes the descriptor. setup
 * copies the directories and picks the leading-dot rule that every admission uses.
 */
#include "framework/plugins/fs_plugin.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>

#include "framework/args.h"
#include "framework/plugins/fs_paths.h"
#include "framework/plugins/http_fs_common.h"
#include "framework/plugins/plugins.h"

namespace orvanel::framework::plugins {

namespace fs = std::filesystem;
using fs_paths::io_error_text;

namespace {

constexpr unsigned kDefaultFileMode = 0666;  // narrowed by the umask
constexpr unsigned kDefaultDirMode = 0777;
// One read size, 64 KiB, used for the stack buffers of read_all and of the line reader.
constexpr std::size_t kReadBlock = 64 * 1024;

// An open file or line reader. Its operations run on the main thread, so
// they run one at a time in the order the page called them.
struct Resource {
  // The kind is checked on each use: a file id passed to read_text_file_lines_next, or a
  // line-reader id passed to write, is answered as unknown.
  enum class Kind { file, lines };

  Resource(Kind resource_kind, int descriptor) : kind(resource_kind), fd(descriptor) {}
  // Resources are shared_ptr-held, so the descriptor closes only when the map and every handler
  // that found the resource have let go of it.
  ~Resource() {
    if (fd >= 0) ::close(fd);
  }
  // Copying is deleted so one descriptor is never closed twice.
  Resource(const Resource&) = delete;
  Resource& operator=(const Resource&) = delete;

  const Kind kind;
  const int fd;
  // Set by State::add and matched by remove_owned_by when a document is released.
  DocumentId owner = kNoDocument;  // the document that opened it
  // Line reader: bytes read past the last whole line, and whether the file ended.
  std::string pending;
  // Set once read() returns 0; pending may still hold whole lines after that.
  bool eof = false;
};

// An absent "mode" gives an empty optional, so callers fall back to their default; a present one
// must pass whole_number with the bound 07777, for example 0o644 (420).
Result<std::optional<unsigned>> get_mode(const Invoke& call) {
  auto mode = get_arg<std::optional<Json>>(call, "mode");
  if (!mode) return std::move(mode).take_error();
  if (!*mode) return std::optional<unsigned>{};
  auto bits = whole_number(**mode, 07777);
  if (!bits)
    return make_error(
        detail::invalid_args_text("mode", call.command, "expected permission bits 0..0o7777"));
  return std::optional<unsigned>(static_cast<unsigned>(*bits));
}

// A missing key gives `fallback`; a value of the wrong type returns get_arg's error instead.
Result<bool> get_flag(const Invoke& call, std::string_view key, bool fallback) {
  auto value = get_arg<std::optional<bool>>(call, key);
  if (!value) return std::move(value).take_error();
  return value->value_or(fallback);
}

// write() may take fewer bytes than asked, so the loop resumes at `done`: 102400 bytes with a
// first write of 65536 leave 36864 for the next call. EINTR retries; any other failure returns
// with the earlier bytes already written.
Result<void> write_all(int fd, const std::vector<std::uint8_t>& data, const fs::path& path) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t written = ::write(fd, data.data() + done, data.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return make_error(io_error_text("cannot write", path, errno));
    }
    done += static_cast<std::size_t>(written);
  }
  return {};
}

// The size is reserved only for regular files, whose st_size is meaningful; reading goes on until
// read() returns 0, and the descriptor is closed on both the error and the success path.
Result<std::vector<std::uint8_t>> read_all(const fs::path& path) {
  int fd = fs_paths::open_resolved(path, O_RDONLY);
  if (fd < 0) return make_error(io_error_text("cannot open", path, errno));
  std::vector<std::uint8_t> bytes;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
    bytes.reserve(static_cast<std::size_t>(info.st_size));
  std::uint8_t block[kReadBlock];
  for (;;) {
    ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return make_error(io_error_text("cannot read", path, error));
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), block, block + got);
  }
  ::close(fd);
  return bytes;
}

}  // namespace

// Shared by every command lambda through copies of m_state.
struct FsPlugin::State {
  AppDirs dirs;
  // Stays literal_required until setup reads the plugin settings.
  acl::LeadingDot dots = acl::LeadingDot::literal_required;

  std::mutex mutex;
  std::map<std::uint32_t, std::shared_ptr<Resource>> resources;

  // The limit is checked under the lock. When add refuses, the dropped shared_ptr closes the
  // descriptor, so callers do not close it themselves.
  Result<std::uint32_t> add(std::shared_ptr<Resource> resource, DocumentId owner) {
    std::lock_guard lock(mutex);
    if (resources.size() >= kMaxOpenFiles) return make_error("too many open files");
    resource->owner = owner;
    std::uint32_t rid = next_resource_id();
    resources.emplace(rid, std::move(resource));
    return rid;
  }

  // Returns a shared copy, so a resource removed by another thread stays usable until this caller
  // is done.
  std::shared_ptr<Resource> find(std::uint32_t rid) {
    std::lock_guard lock(mutex);
    auto found = resources.find(rid);
    return found == resources.end() ? nullptr : found->second;
  }

  // Erasing drops the map's reference; the result says whether the id existed.
  bool remove(std::uint32_t rid) {
    std::lock_guard lock(mutex);
    return resources.erase(rid) > 0;
  }

  void remove_owned_by(DocumentId owner) {
    std::lock_guard lock(mutex);
    std::erase_if(resources, [&](const auto& entry) { return entry.second->owner == owner; });
  }

  // The resolved path the call names, admitted by its scopes (links followed).
  Result<fs::path> target(const Invoke& call) const {
    auto requested = fs_paths::requested_path(call, dirs);
    if (!requested) return std::move(requested).take_error();
    return fs_paths::admit_target(call, dirs, dots, *requested);
  }

  // A path the scopes refuse comes back as an error, not as false.
  CommandResult exists(Invoke& call) {
    auto path = target(call);
    if (!path) return std::move(path).take_error();
    return fs_paths::entry_exists(*path);
  }

  CommandResult mkdir(Invoke& call) {
    auto path = target(call);
    if (!path) return std::move(path).take_error();
    auto recursive = get_flag(call, "recursive", false);
    if (!recursive) return std::move(recursive).take_error();
    auto mode = get_mode(call);
    if (!mode) return std::move(mode).take_error();
    auto made = fs_paths::make_directory(*path, mode->value_or(kDefaultDirMode), *recursive);
    if (!made) return make_error(made.error());
    return nullptr;
  }

  // Uses admit_entry, not target, so a final symbolic link is checked and removed as itself rather
  // than its destination.
  CommandResult remove(Invoke& call) {
    auto requested = fs_paths::requested_path(call, dirs);
    if (!requested) return std::move(requested).take_error();
    auto entry = fs_paths::admit_entry(call, dirs, dots, *requested);
    if (!entry) return std::move(entry).take_error();
    auto recursive = get_flag(call, "recursive", false);
    if (!recursive) return std::move(recursive).take_error();
    auto removed = fs_paths::remove_entry(*entry, *recursive);
    if (!removed) return make_error(removed.error());
    return nullptr;
  }

  // Entries are stat'ed without following links, so a link reports isSymlink, not its target's
  // type. An entry whose fstatat fails, for instance one removed after readdir saw it, is left
  // out.
  CommandResult read_dir(Invoke& call) {
    auto target_path = target(call);
    if (!target_path) return std::move(target_path).take_error();
    const fs::path& path = *target_path;
    int fd = fs_paths::open_resolved(path, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return make_error(io_error_text("cannot read the directory", path, errno));
    // Once fdopendir succeeds, closedir closes fd; only on its failure must fd be closed by hand.
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      int error = errno;
      ::close(fd);
      return make_error(io_error_text("cannot read the directory", path, error));
    }
    std::vector<std::pair<std::string, struct stat>> entries;
    while (dirent* item = ::readdir(dir)) {
      std::string_view name = item->d_name;
      if (name == "." || name == "..") continue;
      struct stat info {};
      if (::fstatat(::dirfd(dir), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      entries.emplace_back(std::string(name), info);
    }
    ::closedir(dir);
    // Byte-wise string order gives a stable listing: "B" sorts before "a".
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    Json list = Json::array();
    for (const auto& [name, info] : entries)
      list.push_back(Json{{"name", name},
                          {"isDirectory", S_ISDIR(info.st_mode)},
                          {"isFile", S_ISREG(info.st_mode)},
                          {"isSymlink", S_ISLNK(info.st_mode)}});
    return list;
  }

  // `as_text` selects between a byte-array reply and a JSON string of the same raw bytes.
  CommandResult read_file(Invoke& call, bool as_text) {
    auto path = target(call);
    if (!path) return std::move(path).take_error();
    auto bytes = read_all(*path);
    if (!bytes) return std::move(bytes).take_error();
    if (!as_text) return Reply::byte_array(std::move(bytes).value());
    // Bytes that are not UTF-8 become U+FFFD when the reply is written.
    return Json(std::string(bytes->begin(), bytes->end()));
  }

  CommandResult read_text_file_lines(Invoke& call) {
    auto path = target(call);
    if (!path) return std::move(path).take_error();
    // A directory can be opened read-only, so it is refused here with EISDIR rather than failing
    // on the first batch.
    int fd = fs_paths::open_resolved(*path, O_RDONLY);
    if (fd < 0) return make_error(io_error_text("cannot open", *path, errno));
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
      ::close(fd);
      return make_error(io_error_text("cannot read", *path, EISDIR));
    }
    auto rid = add(std::make_shared<Resource>(Resource::Kind::lines, fd), call.message.document);
    if (!rid) return std::move(rid).take_error();
    return *rid;
  }

  // Returns up to kLinesPerBatch lines per call, refilling `pending` in kReadBlock reads. A
  // trailing '\r' is dropped, so "a\r\nb\n" gives "a" and "b". Bytes are counted without newlines.
  CommandResult read_text_file_lines_next(Invoke& call) {
    auto rid = get_resource_id(call);
    if (!rid) return std::move(rid).take_error();
    auto resource = find(*rid);
    if (!resource || resource->kind != Resource::Kind::lines)
      return make_error("unknown line reader " + std::to_string(*rid));
    Json lines = Json::array();
    std::size_t bytes = 0;
    auto take_line = [&](std::string line) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      bytes += line.size();
      lines.push_back(std::move(line));
    };
    // The byte limit is tested before each line, so a batch can pass it by one line.
    while (lines.size() < kLinesPerBatch && bytes < kLineBatchBytes) {
      auto newline = resource->pending.find('\n');
      if (newline != std::string::npos) {
        take_line(resource->pending.substr(0, newline));
        resource->pending.erase(0, newline + 1);
        continue;
      }
      if (resource->eof) break;
      char block[kReadBlock];
      ssize_t got = ::read(resource->fd, block, sizeof block);
      if (got < 0 && errno == EINTR) continue;
      // On a read error the reader stays registered with its pending bytes.
      if (got < 0) return make_error("cannot read the file: " + std::string(std::strerror(errno)));
      if (got == 0)
        resource->eof = true;
      else
        resource->pending.append(block, static_cast<std::size_t>(got));
    }
    // A last line without a newline still counts.
    if (resource->eof && resource->pending.find('\n') == std::string::npos &&
        !resource->pending.empty() && lines.size() < kLinesPerBatch) {
      take_line(std::move(resource->pending));
      // A moved-from string has unspecified contents; clearing makes the done test below see it
      // empty.
      resource->pending.clear();
    }
    const bool done = resource->eof && resource->pending.empty();
    // Removing the finished reader closes its descriptor; a further call for this id answers
    // "unknown line reader". An empty file gives no lines and done at once.
    if (done) remove(*rid);
    return Json{{"lines", std::move(lines)}, {"done", done}};
  }

  // Every flag is fetched before any is checked, so the reported error is the first failing one in
  // the order write, append, truncate, create, createNew, then read, then mode.
  CommandResult open(Invoke& call) {
    auto path = target(call);
    if (!path) return std::move(path).take_error();
    auto read = get_arg<std::optional<bool>>(call, "read");
    auto write = get_flag(call, "write", false);
    auto append = get_flag(call, "append", false);
    auto truncate = get_flag(call, "truncate", false);
    auto create = get_flag(call, "create", false);
    auto create_new = get_flag(call, "createNew", false);
    auto mode = get_mode(call);
    for (const Result<bool>* flag : {&write, &append, &truncate, &create, &create_new})
      if (!*flag) return make_error(flag->error());
    if (!read) return std::move(read).take_error();
    if (!mode) return std::move(mode).take_error();

    const bool writing = *write || *append;
    // Nothing asked for means reading, as a plain open does.
    const bool reading = read->value_or(!writing);
    if (!reading && !writing) return make_error("open needs read, write or append");
    if ((*truncate || *create || *create_new) && !writing)
      return make_error("truncate, create and createNew need write or append");
    if (*truncate && *append) return make_error("truncate and append exclude each other");

    int flags = reading && writing ? O_RDWR : writing ? O_WRONLY : O_RDONLY;
    if (*append) flags |= O_APPEND;
    if (*truncate) flags |= O_TRUNC;
    // createNew takes precedence over create; O_EXCL makes the open fail with EEXIST when the
    // entry is already there.
    if (*create_new)
      flags |= O_CREAT | O_EXCL;
    else if (*create)
      flags |= O_CREAT;
    // The mode matters only when O_CREAT creates the file.
    int fd = fs_paths::open_resolved(*path, flags, mode->value_or(kDefaultFileMode));
    if (fd < 0) return make_error(io_error_text("cannot open", *path, errno));
    auto rid = add(std::make_shared<Resource>(Resource::Kind::file, fd), call.message.document);
    if (!rid) return std::move(rid).take_error();
    return *rid;
  }

  // The id comes from the arguments left after the byte payload is split off. The reply is the
  // full data size, since write_all either writes every byte or fails; its error names "(open
  // file)" because a Resource keeps no path.
  CommandResult write(Invoke& call) {
    auto payload = split_byte_payload(call, "data");
    if (!payload) return std::move(payload).take_error();
    auto rid = get_resource_id(payload->args);
    if (!rid) return std::move(rid).take_error();
    if (!payload->data)
      return make_error(detail::invalid_args_text(
          "data", call.command, detail::missing_key_reason(call.command, "data")));
    auto resource = find(*rid);
    if (!resource || resource->kind != Resource::Kind::file)
      return make_error("unknown file " + std::to_string(*rid));
    auto written = write_all(resource->fd, *payload->data, "(open file)");
    if (!written) return make_error(written.error());
    return payload->data->size();
  }

  // "create" defaults to true here, and without "append" the file is truncated. The descriptor is
  // closed before the write result is checked, so a failed write can leave a truncated or partly
  // written file.
  CommandResult write_file(Invoke& call) {
    auto payload = split_byte_payload(call, "data");
    if (!payload) return std::move(payload).take_error();
    const Invoke& args = payload->args;
    auto path = target(args);
    if (!path) return std::move(path).take_error();
    if (!payload->data)
      return make_error(detail::invalid_args_text(
          "data", call.command, detail::missing_key_reason(call.command, "data")));
    auto append = get_flag(args, "append", false);
    auto create = get_flag(args, "create", true);
    auto create_new = get_flag(args, "createNew", false);
    auto mode = get_mode(args);
    for (const Result<bool>* flag : {&append, &create, &create_new})
      if (!*flag) return make_error(flag->error());
    if (!mode) return std::move(mode).take_error();

    int flags = O_WRONLY | (*append ? O_APPEND : O_TRUNC);
    if (*create_new)
      flags |= O_CREAT | O_EXCL;
    else if (*create)
      flags |= O_CREAT;
    int fd = fs_paths::open_resolved(*path, flags, mode->value_or(kDefaultFileMode));
    if (fd < 0) return make_error(io_error_text("cannot open", *path, errno));
    auto written = write_all(fd, *payload->data, *path);
    ::close(fd);
    if (!written) return make_error(written.error());
    return nullptr;
  }
};

FsPlugin::FsPlugin() : Plugin(std::string(kFsPluginName)), m_state(std::make_shared<State>()) {
  // Each lambda holds its own copy of m_state, so State outlives the plugin for as long as a
  // registered handler is still held.
  auto row = [this](std::string command, RunsOn runs_on, CommandResult (State::*handler)(Invoke&)) {
    add_command(std::move(command), runs_on,
                [state = m_state, handler](Invoke& call) { return (*state.*handler)(call); });
  };
  row("exists", RunsOn::pool, &State::exists);
  row("mkdir", RunsOn::pool, &State::mkdir);
  row("remove", RunsOn::pool, &State::remove);
  row("read_dir", RunsOn::pool, &State::read_dir);
  // read_file and read_text_file share one handler that differs by its flag, so they need lambdas
  // rather than `row`.
  add_command("read_file", RunsOn::pool,
              [state = m_state](Invoke& call) { return state->read_file(call, false); });
  add_command("read_text_file", RunsOn::pool,
              [state = m_state](Invoke& call) { return state->read_file(call, true); });
  row("read_text_file_lines", RunsOn::pool, &State::read_text_file_lines);
  row("open", RunsOn::pool, &State::open);
  row("write_file", RunsOn::pool, &State::write_file);
  // On the main thread, which takes a page's calls in order: the operations
  // on one open file or line reader then run in that order too.
  row("read_text_file_lines_next", RunsOn::main, &State::read_text_file_lines_next);
  row("write", RunsOn::main, &State::write);
}

FsPlugin::~FsPlugin() {
  // Clearing only drops the map's references; a resource a running handler still holds closes when
  // that handler returns.
  std::lock_guard lock(m_state->mutex);
  m_state->resources.clear();
}

// The rule is reset, then relaxed to wildcard_matches only when the plugin's settings object holds
// requireLiteralLeadingDot as a boolean false; any other value keeps the literal rule.
Result<void> FsPlugin::setup(PluginContext& context) {
  m_state->dirs = context.dirs;
  m_state->dots = acl::LeadingDot::literal_required;
  auto settings = context.config.plugins.find(name());
  if (settings != context.config.plugins.end() && settings->second.is_object()) {
    auto flag = settings->second.find("requireLiteralLeadingDot");
    if (flag != settings->second.end() && flag->is_boolean() && !flag->get<bool>())
      m_state->dots = acl::LeadingDot::wildcard_matches;
  }
  return {};
}

// Closes either kind of resource; false for an id that is not open.
bool FsPlugin::close_resource(std::uint32_t rid) { return m_state->remove(rid); }

// Drops every open file and line reader the document opened.
void FsPlugin::release_document(DocumentId document) { m_state->remove_owned_by(document); }

std::unique_ptr<Plugin> make_fs_plugin() { return std::make_unique<FsPlugin>(); }

}  // namespace orvanel::framework::plugins
