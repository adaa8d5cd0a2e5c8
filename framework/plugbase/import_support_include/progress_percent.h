// The percentage sent as progress: how much of a file (or of a count of
// items) has been consumed.
#pragma once

#include "host_records.h"

#include <cstdint>

namespace import_support {

// consumed x 100 / total, rounded down, in 0..100: 0 when total is 0 or
// less or nothing is consumed, 100 from total on. Exact for any 64-bit
// pair (no intermediate overflow).
qlong percent_of(std::int64_t consumed, std::int64_t total);
// The same over the whole unsigned range.
qlong percent_of_unsigned(std::uint64_t consumed, std::uint64_t total);

}  // namespace import_support
