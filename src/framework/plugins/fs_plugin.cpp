#include "framework/plugins/fs_plugin.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <map>
#include <mutex>

#include "framework/args.h"
#include "framework/plugins/fs_paths.h"
#include "framework/plugins/plugin_commands.h"
#include "framework/plugins/http_fs_common.h"
#include "framework/plugins/plugins.h"

namespace orvanel::framework::plugins {

namespace fs = std::filesystem;
using fs_paths::io_error_text;

namespace {

constexpr unsigned kDefaultFileMode = 0666;  // narrowed by the umask
constexpr unsigned kDefaultDirMode = 0777;
constexpr std::size_t kReadBlock = 64 * 1024;

// An open file or line reader. Its operations run one at a time, in the
// order they were asked for, on runtime workers.
struct Resource {
  enum class Kind { file, lines };

  Resource(Kind resource_kind, int descriptor) : kind(resource_kind), fd(descriptor) {}
  ~Resource() {
    if (fd >= 0) ::close(fd);
  }
  Resource(const Resource&) = delete;
  Resource& operator=(const Resource&) = delete;

  const Kind kind;
  const int fd;
  DocumentId owner = kNoDocument;  // the document that opened it
  // Line reader: bytes read past the last whole line, and whether the file ended.
  std::string pending;
  bool eof = false;

  std::mutex queue_mutex;
  std::deque<std::function<void()>> queue;
  bool draining = false;
};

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

Result<bool> get_flag(const Invoke& call, std::string_view key, bool fallback) {
  auto value = get_arg<std::optional<bool>>(call, key);
  if (!value) return std::move(value).take_error();
  return value->value_or(fallback);
}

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

struct FsPlugin::State : std::enable_shared_from_this<FsPlugin::State> {
  AppDirs dirs;
  acl::LeadingDot dots = acl::LeadingDot::literal_required;

  std::mutex mutex;
  std::map<std::uint32_t, std::shared_ptr<Resource>> resources;

  Result<std::uint32_t> add(std::shared_ptr<Resource> resource, DocumentId owner) {
    std::lock_guard lock(mutex);
    if (resources.size() >= kMaxOpenFiles) return make_error("too many open files");
    resource->owner = owner;
    std::uint32_t rid = next_resource_id();
    resources.emplace(rid, std::move(resource));
    return rid;
  }

  std::shared_ptr<Resource> find(std::uint32_t rid) {
    std::lock_guard lock(mutex);
    auto found = resources.find(rid);
    return found == resources.end() ? nullptr : found->second;
  }

  bool remove(std::uint32_t rid) {
    std::lock_guard lock(mutex);
    return resources.erase(rid) > 0;
  }

  // Files close once the operations still queued on them have run.
  void remove_owned_by(DocumentId owner) {
    std::lock_guard lock(mutex);
    std::erase_if(resources, [&](const auto& entry) { return entry.second->owner == owner; });
  }

  // The work of one call on an open resource, after the work asked for before.
  static void enqueue(const Invoke& call, const std::shared_ptr<Resource>& resource,
                      std::function<void()> work) {
    {
      std::lock_guard lock(resource->queue_mutex);
      resource->queue.push_back(std::move(work));
      if (resource->draining) return;
      resource->draining = true;
    }
    const bool taken = run_blocking(call, [resource] {
      for (;;) {
        std::function<void()> next;
        {
          std::lock_guard lock(resource->queue_mutex);
          if (resource->queue.empty()) {
            resource->draining = false;
            return;
          }
          next = std::move(resource->queue.front());
          resource->queue.pop_front();
        }
        next();
      }
    });
    if (taken) return;
    // Refused (this call is answered): nothing drains what waits, so it is
    // dropped, and each dropped call is answered by its resolver.
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(resource->queue_mutex);
      dropped.swap(resource->queue);
      resource->draining = false;
    }
  }

  // The resolved path the call names, admitted by its scopes (links followed).
  Result<fs::path> target(const Invoke& call) const {
    auto requested = fs_paths::requested_path(call, dirs);
    if (!requested) return std::move(requested).take_error();
    return fs_paths::admit_target(call, dirs, dots, *requested);
  }

  Result<void> exists(Invoke& call) {
    auto path = target(call);
    if (!path) return std::move(path).take_error();
    run_blocking(call, [resolver = call.resolver, path = *path] {
      resolver.resolve(fs_paths::entry_exists(path));
    });
    return {};
  }

  Result<void> mkdir(Invoke& call) {
    auto path = target(call);
    if (!path) return std::move(path).take_error();
    auto recursive = get_flag(call, "recursive", false);
    if (!recursive) return std::move(recursive).take_error();
    auto mode = get_mode(call);
    if (!mode) return std::move(mode).take_error();
    run_blocking(call, [resolver = call.resolver, path = *path, recursive = *recursive,
                 mode = mode->value_or(kDefaultDirMode)] {
      auto made = fs_paths::make_directory(path, mode, recursive);
      if (!made) return resolver.reject(made.error());
      resolver.resolve(nullptr);
    });
    return {};
  }

  Result<void> remove(Invoke& call) {
    auto requested = fs_paths::requested_path(call, dirs);
    if (!requested) return std::move(requested).take_error();
    auto entry = fs_paths::admit_entry(call, dirs, dots, *requested);
    if (!entry) return std::move(entry).take_error();
    auto recursive = get_flag(call, "recursive", false);
    if (!recursive) return std::move(recursive).take_error();
    run_blocking(call, [resolver = call.resolver, path = *entry, recursive = *recursive] {
      auto removed = fs_paths::remove_entry(path, recursive);
      if (!removed) return resolver.reject(removed.error());
      resolver.resolve(nullptr);
    });
    return {};
  }

  Result<void> read_dir(Invoke& call) {
    auto path = target(call);
    if (!path) return std::move(path).take_error();
    run_blocking(call, [resolver = call.resolver, path = *path] {
      int fd = fs_paths::open_resolved(path, O_RDONLY | O_DIRECTORY);
      if (fd < 0) return resolver.reject(io_error_text("cannot read the directory", path, errno));
      DIR* dir = ::fdopendir(fd);
      if (dir == nullptr) {
        int error = errno;
        ::close(fd);
        return resolver.reject(io_error_text("cannot read the directory", path, error));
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
      std::sort(entries.begin(), entries.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
      Json list = Json::array();
      for (const auto& [name, info] : entries)
        list.push_back(Json{{"name", name},
                            {"isDirectory", S_ISDIR(info.st_mode)},
                            {"isFile", S_ISREG(info.st_mode)},
                            {"isSymlink", S_ISLNK(info.st_mode)}});
      resolver.resolve(list);
    });
    return {};
  }

  Result<void> read_file(Invoke& call, bool as_text) {
    auto path = target(call);
    if (!path) return std::move(path).take_error();
    run_blocking(call, [resolver = call.resolver, path = *path, as_text] {
      auto bytes = read_all(path);
      if (!bytes) return resolver.reject(bytes.error());
      if (!as_text) return resolver.resolve_byte_array(std::move(bytes).value());
      // Bytes that are not UTF-8 become U+FFFD when the reply is written.
      resolver.resolve(Json(std::string(bytes->begin(), bytes->end())));
    });
    return {};
  }

  Result<void> read_text_file_lines(Invoke& call) {
    auto path = target(call);
    if (!path) return std::move(path).take_error();
    int fd = fs_paths::open_resolved(*path, O_RDONLY);
    if (fd < 0) return make_error(io_error_text("cannot open", *path, errno));
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
      ::close(fd);
      return make_error(io_error_text("cannot read", *path, EISDIR));
    }
    auto rid = add(std::make_shared<Resource>(Resource::Kind::lines, fd), call.message.document);
    if (!rid) return std::move(rid).take_error();
    call.resolver.resolve(*rid);
    return {};
  }

  Result<void> read_text_file_lines_next(Invoke& call) {
    auto rid = get_resource_id(call);
    if (!rid) return std::move(rid).take_error();
    auto resource = find(*rid);
    if (!resource || resource->kind != Resource::Kind::lines)
      return make_error("unknown line reader " + std::to_string(*rid));
    std::weak_ptr<State> self = weak_from_this();
    enqueue(call, resource, [self, resource, rid = *rid, resolver = call.resolver] {
      Json lines = Json::array();
      std::size_t bytes = 0;
      auto take_line = [&](std::string line) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        bytes += line.size();
        lines.push_back(std::move(line));
      };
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
        if (got < 0)
          return resolver.reject("cannot read the file: " + std::string(std::strerror(errno)));
        if (got == 0)
          resource->eof = true;
        else
          resource->pending.append(block, static_cast<std::size_t>(got));
      }
      // A last line without a newline still counts.
      if (resource->eof && resource->pending.find('\n') == std::string::npos &&
          !resource->pending.empty() && lines.size() < kLinesPerBatch) {
        take_line(std::move(resource->pending));
        resource->pending.clear();
      }
      const bool done = resource->eof && resource->pending.empty();
      if (done)
        if (auto state = self.lock()) state->remove(rid);
      resolver.resolve(Json{{"lines", std::move(lines)}, {"done", done}});
    });
    return {};
  }

  Result<void> open(Invoke& call) {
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
    if (*create_new)
      flags |= O_CREAT | O_EXCL;
    else if (*create)
      flags |= O_CREAT;
    int fd = fs_paths::open_resolved(*path, flags, mode->value_or(kDefaultFileMode));
    if (fd < 0) return make_error(io_error_text("cannot open", *path, errno));
    auto rid = add(std::make_shared<Resource>(Resource::Kind::file, fd), call.message.document);
    if (!rid) return std::move(rid).take_error();
    call.resolver.resolve(*rid);
    return {};
  }

  Result<void> write(Invoke& call) {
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
    enqueue(call, resource, [resource, data = std::move(*payload->data), resolver = call.resolver] {
      auto written = write_all(resource->fd, data, "(open file)");
      if (!written) return resolver.reject(written.error());
      resolver.resolve(data.size());
    });
    return {};
  }

  Result<void> write_file(Invoke& call) {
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
    run_blocking(call, [resolver = call.resolver, path = *path, flags,
                 mode = mode->value_or(kDefaultFileMode), data = std::move(*payload->data)] {
      int fd = fs_paths::open_resolved(path, flags, mode);
      if (fd < 0) return resolver.reject(io_error_text("cannot open", path, errno));
      auto written = write_all(fd, data, path);
      ::close(fd);
      if (!written) return resolver.reject(written.error());
      resolver.resolve(nullptr);
    });
    return {};
  }
};

FsPlugin::FsPlugin() : m_name(kFsPluginName), m_state(std::make_shared<State>()) {}

FsPlugin::~FsPlugin() {
  // Files close once the operations still queued on them have run.
  std::lock_guard lock(m_state->mutex);
  m_state->resources.clear();
}

Result<void> FsPlugin::setup(PluginContext& context) {
  m_state->dirs = context.dirs;
  m_state->dots = acl::LeadingDot::literal_required;
  auto settings = context.config.plugins.find(m_name);
  if (settings != context.config.plugins.end() && settings->second.is_object()) {
    auto flag = settings->second.find("requireLiteralLeadingDot");
    if (flag != settings->second.end() && flag->is_boolean() && !flag->get<bool>())
      m_state->dots = acl::LeadingDot::wildcard_matches;
  }
  return {};
}

bool FsPlugin::handle(const std::string& command, Invoke& call) {
  State& state = *m_state;
  Result<void> started;
  if (command == "exists")
    started = state.exists(call);
  else if (command == "mkdir")
    started = state.mkdir(call);
  else if (command == "remove")
    started = state.remove(call);
  else if (command == "read_dir")
    started = state.read_dir(call);
  else if (command == "read_file")
    started = state.read_file(call, false);
  else if (command == "read_text_file")
    started = state.read_file(call, true);
  else if (command == "read_text_file_lines")
    started = state.read_text_file_lines(call);
  else if (command == "read_text_file_lines_next")
    started = state.read_text_file_lines_next(call);
  else if (command == "open")
    started = state.open(call);
  else if (command == "write")
    started = state.write(call);
  else if (command == "write_file")
    started = state.write_file(call);
  else
    return false;
  if (!started) call.resolver.reject(started.error());
  return true;
}

bool FsPlugin::close_resource(std::uint32_t rid) { return m_state->remove(rid); }

void FsPlugin::release_document(DocumentId document) { m_state->remove_owned_by(document); }

std::unique_ptr<Plugin> make_fs_plugin() { return std::make_unique<FsPlugin>(); }

}  // namespace orvanel::framework::plugins
