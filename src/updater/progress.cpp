/*
 * Turns a running byte count against an expected total into whole-percent steps, so that a
 * progress event goes out only when a new whole percent is reached. For example, with total 1000
 * and start 0, advance(5) gives 0.5% and no event, and advance(6) then gives 1.1%, which is
 * returned. With total 0 the percentage stays 0 and the last percent starts at -1, so only the
 * first advance reports.
 */
#include "updater/progress.h"

#include <cmath>
#include <limits>

namespace orvanel::updater {

namespace {

// Truncates toward zero, then clamps to the int32 range so that a count far beyond the total
// cannot overflow the cast; for example, 1999 of 1000 bytes gives 199.
std::int32_t whole_percent(double percentage) {
  double whole = std::trunc(percentage);
  if (whole >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (whole <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(whole);
}

}  // namespace

ProgressTracker::ProgressTracker(std::uint64_t start, std::uint64_t total)
    : m_downloaded(start),
      m_total(total),
      m_last_percent(total > 0 ? whole_percent(percentage()) : -1) {}

double ProgressTracker::percentage() const {
  if (m_total == 0) return 0.0;
  return static_cast<double>(m_downloaded) / static_cast<double>(m_total) * 100.0;
}

std::optional<double> ProgressTracker::advance(std::uint64_t length) {
  m_downloaded += length;
  double current = percentage();
  std::int32_t whole = whole_percent(current);
  if (whole <= m_last_percent) return std::nullopt;
  m_last_percent = whole;
  return current;
}

}  // namespace orvanel::updater
