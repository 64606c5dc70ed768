// A spdlog sink writing to one log file that never grows past a size limit by
// keeping only one file: when the limit is due, the file is deleted and a new,
// empty one begun, so no older log remains. Any thread may write (spdlog's
// sink mutex serialises them); failures to write surface as spdlog errors.
#pragma once

#include <spdlog/details/file_helper.h>
#include <spdlog/sinks/base_sink.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "framework/result.h"

namespace orvanel::framework {

class KeepOneFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Opens `path` for appending, creating it when missing. A file that already
  // holds `max_size` bytes or more is deleted and begun anew.
  static Result<std::shared_ptr<KeepOneFileSink>> create(const std::filesystem::path& path,
                                                         std::uint64_t max_size);

  const std::filesystem::path& path() const { return m_path; }

  // Public only for make_shared; use create().
  KeepOneFileSink(std::filesystem::path path, std::uint64_t max_size);

 protected:
  // Before a line that would take a non-empty file past the limit, the file is
  // begun anew; a single line into an empty file is written whole, whatever
  // its size, so no record is ever cut or dropped.
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  void open();
  void begin_new_file();

  std::filesystem::path m_path;
  std::uint64_t m_max_size;
  spdlog::details::file_helper m_file;
};

}  // namespace orvanel::framework
