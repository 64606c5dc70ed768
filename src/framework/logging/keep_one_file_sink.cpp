#include "framework/logging/keep_one_file_sink.h"

#include <system_error>

namespace orvanel::framework {

KeepOneFileSink::KeepOneFileSink(std::filesystem::path path, std::uint64_t max_size)
    : m_path(std::move(path)), m_max_size(max_size) {}

Result<std::shared_ptr<KeepOneFileSink>> KeepOneFileSink::create(const std::filesystem::path& path,
                                                                 std::uint64_t max_size) {
  auto sink = std::make_shared<KeepOneFileSink>(path, max_size);
  try {
    std::lock_guard lock(sink->mutex_);
    sink->open();
    if (sink->m_file.size() >= max_size) sink->begin_new_file();
  } catch (const spdlog::spdlog_ex& e) {
    return make_error("cannot open the log file " + path.string() + ": " + e.what());
  }
  return sink;
}

void KeepOneFileSink::open() { m_file.open(m_path.string(), /*truncate=*/false); }

void KeepOneFileSink::begin_new_file() {
  m_file.close();
  std::error_code ec;
  std::filesystem::remove(m_path, ec);
  // If the old file cannot be removed, emptying it keeps the same promise:
  // nothing of the older log remains.
  m_file.open(m_path.string(), /*truncate=*/static_cast<bool>(ec));
}

void KeepOneFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t line;
  formatter_->format(msg, line);
  // The file's real size, not a count of our own writes: another writer or
  // an outside truncation must not make us rotate too early or too late.
  std::uint64_t size = m_file.size();
  if (size > 0 && size + line.size() > m_max_size) begin_new_file();
  m_file.write(line);
}

void KeepOneFileSink::flush_() { m_file.flush(); }

}  // namespace orvanel::framework
