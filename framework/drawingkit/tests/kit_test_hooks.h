// Hooks and file functions for the kit's tests: they count what the kit
// opens, reads and allocates, and fail on request; everything else is the
// kit's sound forms.
#pragma once

#include "kit.h"

#include <cstddef>
#include <string>

namespace kit_test {

struct counters {
  long file_opens = 0, file_closes = 0, file_reads = 0;
  long hook_opens = 0, hook_lines = 0;
  long allocations = 0, frees = 0;
  long live_blocks = 0;
  size_t live_bytes = 0, peak_bytes = 0;
};
counters& count();
void reset_counts();

// The allocation with this number (0 = the next one) and every later one
// fail; -1 = none fail.
void fail_allocations_from(long n);
// The file read with this number (0 = the next one) and every later one fail.
void fail_reads_from(long n);
// Critical errors reported to the handler installed by start().
long critical_reports();
short last_critical();

// Installs the counting file functions and a counting critical handler,
// starts the kit with the build's initialisation file; false when it did not
// start.
bool start();
std::string plugin_init_file();

}  // namespace kit_test
