// The importer's statuses and why each ends an import. The lowest layer of
// the importer: every other file may include it; it includes nothing of them.
#pragma once

#include "host_records.h"

#include <cstdint>

namespace dwgdxf {

// Import statuses of this importer besides the host's answers and the
// negated kit error numbers (-1 .. -KIT_ERR_LAST).
constexpr qlong status_not_opened = 2;
constexpr qlong status_no_memory = 9;
constexpr qlong status_kit_not_started = 11;
constexpr qlong status_cancelled = 13;
constexpr qlong status_failed = 14;
// Blocks inserted within one another expand to more than
// default_max_expanded_entities entities: the drawing was cut.
constexpr qlong status_expansion_cut = 15;
// A load that failed without a kit error number of its own.
constexpr qlong status_load_failed = -99;

// Entities expanded from blocks before a drawing is cut: the largest drawing
// met expands 1,465 entities from its blocks (3,809 in model space).
constexpr std::uint64_t default_max_expanded_entities = 2000000;

}  // namespace dwgdxf
