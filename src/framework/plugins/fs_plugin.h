// The file-system plugin ("fs"): file access for the pages within the scopes
// of the capability (the global scope "fs" and the command scopes).
//
// Commands: "exists", "mkdir", "remove", "read_dir", "read_file" (raw bytes),
// "read_text_file", "read_text_file_lines" with "read_text_file_lines_next",
// "open" with "write", and "write_file" (a JSON call or a framed byte
// payload). docs/page-interface.md gives the argument and reply shapes.
// Every path is admitted by the call's scopes after it has been made
// absolute, normalised and its links resolved (fs_paths.h); a call that
// lacks scopes admits nothing.
//
// setup() reads the application's directories and the plugin's setting
// "requireLiteralLeadingDot" (false: wildcards of the scope also match
// names that begin with "."; absent or true: they do not). The file work
// runs on the worker pool, except "write" and "read_text_file_lines_next":
// they run on the main thread so that the operations on one open file or
// line reader run in the order they were called.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/plugin.h"

namespace orvanel::framework::plugins {

inline constexpr std::string_view kFsPluginName = "fs";

// At most this many files and line readers are open at once.
inline constexpr std::size_t kMaxOpenFiles = 256;
// A batch of "read_text_file_lines_next" holds at most this many lines, and
// stops early once it holds this many bytes.
inline constexpr std::size_t kLinesPerBatch = 1000;
inline constexpr std::size_t kLineBatchBytes = 64 * 1024;

class FsPlugin final : public Plugin {
 public:
  FsPlugin();
  ~FsPlugin() override;

  Result<void> setup(PluginContext& context) override;

  // Closes an open file or line reader by id, as a generic close of a
  // resource would; false when the id is not one of this plugin's. Any thread.
  bool close_resource(std::uint32_t rid) override;
  // Closes the files and line readers of a document that has gone away.
  void release_document(DocumentId document) override;

 private:
  struct State;
  std::shared_ptr<State> m_state;
};

std::unique_ptr<Plugin> make_fs_plugin();

}  // namespace orvanel::framework::plugins
