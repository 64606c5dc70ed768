// The whole-percent rule of the progress events: at most one event per whole
// percent of the expected total, and exactly one (after the first chunk) when
// no total is known.
#pragma once

#include <cstdint>
#include <optional>

namespace orvanel::updater {

class ProgressTracker {
 public:
  ProgressTracker(std::uint64_t start, std::uint64_t total);

  // Counts a chunk; the unrounded percentage when it passes a new whole
  // percent, none otherwise.
  std::optional<double> advance(std::uint64_t length);

  std::uint64_t downloaded() const { return m_downloaded; }
  std::uint64_t total() const { return m_total; }

 private:
  double percentage() const;

  std::uint64_t m_downloaded;
  std::uint64_t m_total;
  std::int32_t m_last_percent;
};

}  // namespace orvanel::updater
