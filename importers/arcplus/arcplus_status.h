// Statuses of the ARC+ importers.
//
// GS1: the reader's results and the import status each gives (0, 3, 2, 9;
// 13 when the settings are not confirmed, 7 when closing fails).
// GSR: 0 when every counted entity was read, 3 for a malformed line, a
// missing key, fewer entities than counted or a failed read, 2 when the file
// cannot be opened, 9 when memory is short.
// Neither reader raises: a failed allocation (std::bad_alloc,
// std::length_error) is caught where it happens and ends the read.
#pragma once

#include "host_records.h"

namespace gs1 {

// Reader results.
constexpr qlong read_ok = 0;         // the file ended after a complete record
constexpr qlong read_bad_data = 3;   // a value that is not a number, or a negative vertex count
constexpr qlong read_truncated = 5;  // the file ended inside a record (or before the header)
constexpr qlong read_no_memory = 9;
constexpr qlong read_not_open = 2;   // no file: gs1_open did not succeed
constexpr qlong read_failed = 32;    // a read of the file failed

// The import's status for a reader result: 0 only for a complete file; a
// failed read is 3, as a file that cannot be read whole.
qlong gs1_import_status(qlong read_result);
}  // namespace gs1
