// The 16 fixed HLS colour shaders of GS1: "shad" on first use, "crsh"
// before each polygon.
#pragma once

#include "host_records.h"

#include <cstdint>

namespace gs1 {

struct shader_entry {
  zul_shader shader;
  qlong number;  // host shader number, -1 while not sent
};

double hls_value(double h, double m1, double m2);
// Each channel x 255, truncated towards zero.
void hls_to_rgb(double h, double l, double s, std::uint8_t rgb[3]);
// Fills the 16 shaders and marks them not sent.
void gs1_color_table(shader_entry shaders[16]);

}  // namespace gs1
