// The GS1 reader: a stream of decimal numbers holding records of polygons
// (visibility, vertex count, vertices with colour flags, -555 starting a
// further contour), sent to the host as "plgn" or "gpgn" with one of 16
// fixed HLS colour shaders ("shad" on first use, "crsh" before each polygon).
#pragma once

#include "host_records.h"
#include "quilan_callback.h"

#include <cstdint>
#include <cstdio>

namespace gs1 {

// Reader results.
constexpr qlong read_ok = 0;         // the file ended after a complete record
constexpr qlong read_bad_data = 3;   // a value that is not a number, or a negative vertex count
constexpr qlong read_truncated = 5;  // the file ended inside a record (or before the header)
constexpr qlong read_no_memory = 9;
constexpr qlong read_not_open = 2;   // no file: gs1_open did not succeed
constexpr qlong read_failed = 32;    // a read of the file failed

constexpr qlong separator_flag = -555;

struct shader_entry {
  zul_shader shader;
  qlong number;  // host shader number, -1 while not sent
};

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

double hls_value(double h, double m1, double m2);
// Each channel x 255, truncated towards zero.
void hls_to_rgb(double h, double l, double s, std::uint8_t rgb[3]);
// Fills the 16 shaders and marks them not sent.
void gs1_color_table(shader_entry shaders[16]);

// 0, 2 (file not opened) or 9 (settings not allocated; the file stays open).
qlong gs1_open(session& s, double scale, const char* path, request_function request, quilan_callback* host);
// One of the read_* results above.
qlong gs1_read(session& s);
// The import's status for a reader result: 0 only for a complete file; a
// failed read is 3, as a file that cannot be read whole.
qlong gs1_import_status(qlong read_result);
// Frees the settings and closes the file; 7 when closing failed, else 0.
qlong gs1_close(session& s);

}  // namespace gs1
