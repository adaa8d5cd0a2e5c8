#include "progress_percent.h"

namespace import_support {

qlong percent_of(std::int64_t consumed, std::int64_t total) {
  if (total <= 0 || consumed <= 0) return 0;
  if (consumed >= total) return 100;
  const std::uint64_t c = std::uint64_t(consumed), t = std::uint64_t(total);
  if (c <= UINT64_MAX / 100) return qlong(c * 100 / t);
  // Past 2^64 / 100 the product would overflow: add c to itself 100 times
  // modulo t, counting how often t is passed (c < t, so nothing overflows).
  std::uint64_t percent = 0, remainder = 0;
  for (int i = 0; i < 100; ++i) {
    if (remainder >= t - c) {
      remainder -= t - c;
      ++percent;
    } else {
      remainder += c;
    }
  }
  return qlong(percent);
}

}  // namespace import_support
