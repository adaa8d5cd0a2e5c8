/*
 * Tallies codes at index code + 2000, so -1991 lands in counts[9]; a code outside the range enters
 * total, and perhaps first, but no count.
 */
#include "iges_status.h"

namespace iges {

iges_error_log iges_errors;

long long iges_error_log::of(qlong code) const {
  if (code < err_not_iges || code > err_string_continues) return 0;
  return counts[std::size_t(code - err_not_iges)];
}

void iges_error_hook(qlong code) {
  iges_error_log& log = iges_errors;
  if (code >= err_not_iges && code <= err_string_continues) ++log.counts[std::size_t(code - err_not_iges)];
  if (log.total == 0) log.first = code;
  ++log.total;
}

}  // namespace iges
