/*
 * Builds sixteen fixed shaders from hue, lightness and saturation, converting each colour to RGB
 * bytes.
 */
#include "gs1_colours.h"

#include <cstring>

namespace gs1 {

// Gives one channel for a hue in degrees, ramping between m1 (lowest) and m2 (highest). One turn
// is added or removed at most, enough for the shifts of 120 made by hls_to_rgb.
double hls_value(double h, double m1, double m2) {
  if (h > 360.0)
    h -= 360.0;
  else if (h < 0.0)
    h += 360.0;
  if (h < 60.0) return m1 + (m2 - m1) * h / 60.0;
  if (h < 180.0) return m2;
  if (h < 240.0) return m1 + (m2 - m1) * (240.0 - h) / 60.0;
  return m1;
}

void hls_to_rgb(double h, double l, double s, std::uint8_t rgb[3]) {
  double m2 = l <= 0.5 ? l * (1.0 + s) : l + s - l * s;
  double m1 = 2.0 * l - m2;
  double channel[3];
  if (s < 0.00001) {
    channel[0] = channel[1] = channel[2] = l;
  } else {
    channel[0] = hls_value(h + 120.0, m1, m2);
    channel[1] = hls_value(h, m1, m2);
    channel[2] = hls_value(h - 120.0, m1, m2);
  }
  // The cast drops the fraction: 0.5 gives 127.5, stored as 127.
  for (int i = 0; i < 3; ++i) rgb[i] = std::uint8_t(int(channel[i] * 255.0));
}

void gs1_color_table(shader_entry shaders[16]) {
  for (int i = 0; i < 16; ++i) {
    double h, l, s;
    // Three groups: six full hues 60 degrees apart, six lighter ones shifted by 30 (i = 7 gives
    // 90), four duller ones 90 apart (i = 13 gives 135).
    if (i < 6) {
      h = 60.0 * i, l = 0.5, s = 1.0;
    } else if (i < 12) {
      h = 60.0 * (i % 6 + 0.5), l = 0.7, s = 1.0;
    } else {
      h = 90.0 * (i % 4 + 0.5), l = 0.7, s = 0.5;
    }
    zul_shader& z = shaders[i].shader;
    std::memset(&z, 0, sizeof z);
    hls_to_rgb(h, l, s, z.rgb);
    z.rgb[3] = z.rgb[4] = z.rgb[5] = 20;
    z.param[0] = 6.0;
    z.param[1] = 1.0;
    z.param[2] = 6.0;
    shaders[i].number = -1;
  }
}

}  // namespace gs1
