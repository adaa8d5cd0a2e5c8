// The IGES import: the opening and closing of the file to import, and the
// whole reading, section by section, with the output pass after it.
#pragma once

#include "iges_sections.h"

#include "quilan_callback.h"

#include <cstddef>

namespace iges {

// The whole reading and every request; returns 0, or the first fault of the
// file's structure (a code -2000 + k).
qlong iges_import();

// Set-up of one import: 0, 2 (not opened) or 9 (memory).
qlong iges_open(double scale, const char* path, request_function request, quilan_callback* host);
// The same over a block of memory, which must outlive the import.
qlong iges_open_memory(double scale, const char* data, std::size_t size, request_function request,
                       quilan_callback* host);
// Closes the file when one is open (7 when that fails) and resets the reader
// state; *was_open tells whether a file was open.
qlong iges_close(bool* was_open = nullptr);
void iges_reset();

}  // namespace iges
