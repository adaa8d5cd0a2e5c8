// IGES statuses and errors: the importer's codes (-2000 + k, whose text is
// string k + 1), the log of the codes met in one import and the hook every
// fault goes through. Allocation failures are caught where they happen
// (std::bad_alloc) and noted as err_memory.
#pragma once

#include "host_records.h"

#include <array>
#include <cstddef>

namespace iges {

// The reader's codes; the text of code -2000 + k is string k + 1.
constexpr qlong err_not_iges = -2000;         // a line of no section the reader takes
constexpr qlong err_binary = -1999;           // binary or compressed form
constexpr qlong err_no_start = -1998;
constexpr qlong err_no_global = -1997;
constexpr qlong err_data_missing = -1996;     // no Directory or no Parameter lines
constexpr qlong err_no_terminate = -1995;     // the file ends before its Terminate line
constexpr qlong err_line_counts = -1994;      // the Terminate counts differ from the lines read
constexpr qlong err_sequence = -1993;         // the last line's sequence number
constexpr qlong err_null_hollerith = -1992;
constexpr qlong err_numeric = -1991;
constexpr qlong err_end_of_line = -1989;      // a field holds only blanks up to its last column
constexpr qlong err_incoherent = -1988;       // entity data that does not agree with itself
constexpr qlong err_memory = -1986;
constexpr qlong err_boundary_open = -1985;    // a group's curves do not chain
constexpr qlong err_polygon_refused = -1984;
constexpr qlong err_shader_refused = -1983;
constexpr qlong err_string_continues = -1982; // a Hollerith string goes on on the next line

// The import's error log: what iges_error_hook was given; emptied when an
// import starts.
struct iges_error_log {
  std::array<long long, 19> counts{};  // by code, -2000 first
  qlong first = 0;
  long long total = 0;
  long long of(qlong code) const;
};

extern iges_error_log iges_errors;

// Counts `code` in iges_errors.
void iges_error_hook(qlong code);

}  // namespace iges
