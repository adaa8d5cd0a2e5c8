// What the kit's sources share: the installed file functions, the critical
// handler and the loaders' entry points.
#pragma once

#include "drawing.h"

namespace drawingkit {

struct file_functions {
  kit_open_fn open = nullptr;
  kit_getc_fn getc = nullptr;
  kit_read_fn read = nullptr;
  kit_seek_fn seek = nullptr;
  kit_close_fn close = nullptr;
};
const file_functions& installed_file_functions();

// Reports a critical failure to the installed handler (if any).
void report_critical(short code);

// Loads a DXF (ASCII or binary) from `in`, positioned at its start.
// False with *error set (never 0) on failure.
bool dxf_load(kit_reader& in, kit_drawing& out, short* error);

}  // namespace drawingkit
