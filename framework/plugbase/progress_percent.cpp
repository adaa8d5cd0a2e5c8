#include "progress_percent.h"

namespace import_support {

qlong percent_of(std::int64_t consumed, std::int64_t total) {
  if (total <= 0 || consumed <= 0) return 0;
  return percent_of_unsigned(std::uint64_t(consumed), std::uint64_t(total));
}

qlong percent_of_unsigned(std::uint64_t consumed, std::uint64_t total) {
  if (total == 0 || consumed == 0) return 0;
  if (consumed >= total) return 100;
  // consumed < total: the quotient is below 100, the product fits 128 bits.
  return qlong((unsigned __int128)consumed * 100 / total);
}

}  // namespace import_support
