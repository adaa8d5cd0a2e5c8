/*
 * Turns an AutoCAD colour index into RGB with a table for 1 to 9, a grey ramp for 250 to 255, and
 * a computed hue for the rest.
 */
#include "dwgdxf_color.h"

namespace dwgdxf {

void aci_to_rgb(std::uint8_t* rgb, std::int16_t index) {
  static const std::uint8_t fixed[10][3] = {{0, 0, 0},     {255, 0, 0},   {255, 255, 0}, {0, 255, 0},
                                            {0, 255, 255}, {0, 0, 255},   {255, 0, 255}, {200, 200, 200},
                                            {80, 80, 80},  {90, 90, 90}};
  if (index < 1 || index > 255) return;
  if (index <= 9) {
    for (int i = 0; i < 3; ++i) rgb[i] = fixed[index][i];
    return;
  }
  if (index >= 250) {
    rgb[0] = rgb[1] = rgb[2] = std::uint8_t((index - 250) * 51);
    return;
  }
  // The tens choose the hue and the last digit its shade: odd digits lighten, even ones darken.
  // Index 24 gives c = 20, d = 4, band 0 and up = 63, so (255, 63, 0) becomes (63, 15, 0).
  const int c = 10 * (index / 10), d = index - c;
  int x[3];
  const int band = (c - 10) / 40, up = int(((c - 10) % 40) * 6.375), down = int(255 - ((c - 10) % 40) * 6.375);
  switch (band) {
    case 0: x[0] = 255, x[1] = up, x[2] = 0; break;
    case 1: x[0] = down, x[1] = 255, x[2] = 0; break;
    case 2: x[0] = 0, x[1] = 255, x[2] = up; break;
    case 3: x[0] = 0, x[1] = down, x[2] = 255; break;
    case 4: x[0] = up, x[1] = 0, x[2] = 255; break;
    default: x[0] = 255, x[1] = 0, x[2] = down; break;
  }
  for (int i = 0; i < 3; ++i) {
    int v = x[i];
    if (d != 0) v = (d % 2 == 1) ? (v + 255) / 2 : v / d;
    rgb[i] = std::uint8_t(v);
  }
}

}  // namespace dwgdxf
