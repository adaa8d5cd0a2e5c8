// The Varo importer's statuses and the failures its reader throws: the
// bottom of the folder, including nothing of it.
#pragma once

#include "host_records.h"

namespace vmd {

// Import statuses.
constexpr qlong status_ok = 0;
constexpr qlong status_not_opened = 2;
constexpr qlong status_unreadable = 3;  // damaged, cut short, older version, no objects
constexpr qlong status_no_memory = 9;

// Why the file could not be read; thrown by the input stream (`original`).
struct read_failure {
  const char* what;
};

// orateur ("speaker"): the reader's own failures, thrown inside import_file.
enum orateur {
  orateur_no_memory = 0,   // a block could not be allocated
  orateur_no_objects = 1,  // the file declares no objects
};

}  // namespace vmd
