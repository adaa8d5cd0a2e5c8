// The GS1 reader: a stream of decimal numbers holding records of polygons
// (visibility, vertex count, vertices with colour flags, -555 starting a
// further contour), sent to the host as "plgn" or "gpgn" with one of 16
// fixed HLS colour shaders ("shad" on first use, "crsh" before each polygon).
#pragma once

#include "arcplus_status.h"
#include "gs1_colours.h"

#include "host_records.h"
#include "quilan_callback.h"

#include <cstdint>
#include <cstdio>

namespace gs1 {

constexpr qlong separator_flag = -555;

// One import: the module keeps one of these from init to terminate.
struct session {
  std::FILE* file = nullptr;
  std::int64_t file_size = 0;
  double* settings = nullptr;  // heap copy of the scale factor
  request_function request = nullptr;
  quilan_callback* host = nullptr;
  shader_entry shaders[16] = {};
  qlong shader_count = 0;
};

// 0, 2 (file not opened) or 9 (settings not allocated; the file stays open).
qlong gs1_open(session& s, double scale, const char* path, request_function request, quilan_callback* host);
// One of the read_* results (arcplus_status.h).
qlong gs1_read(session& s);
// Frees the settings and closes the file; 7 when closing failed, else 0.
qlong gs1_close(session& s);

}  // namespace gs1
