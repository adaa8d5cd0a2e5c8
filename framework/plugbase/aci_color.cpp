#include "aci_color.h"

namespace import_support {

namespace {

// The base colour of a band of ten (c = 10, 20, ..., 240): six ramps of 40
// between the pure hues red, yellow, green, cyan, blue and magenta.
void band_base(int c, int* x) {
  const int rising = int((c - 10) % 40 * 6.375);           // 0, 63, 127, 191
  const int falling = int(255 - (c - 10) % 40 * 6.375);    // 255, 191, 127, 63
  switch ((c - 10) / 40) {
    case 0: x[0] = 255, x[1] = rising, x[2] = 0; break;
    case 1: x[0] = falling, x[1] = 255, x[2] = 0; break;
    case 2: x[0] = 0, x[1] = 255, x[2] = rising; break;
    case 3: x[0] = 0, x[1] = falling, x[2] = 255; break;
    case 4: x[0] = rising, x[1] = 0, x[2] = 255; break;
    default: x[0] = 255, x[1] = 0, x[2] = falling; break;
  }
}

}  // namespace

bool aci_rgb(long index, std::uint8_t* rgb) {
  static const std::uint8_t fixed[10][3] = {{0, 0, 0},     {255, 0, 0},   {255, 255, 0}, {0, 255, 0},
                                            {0, 255, 255}, {0, 0, 255},   {255, 0, 255}, {200, 200, 200},
                                            {80, 80, 80},  {90, 90, 90}};
  if (index < 1 || index > 255) return false;
  if (index <= 9) {
    for (int i = 0; i < 3; ++i) rgb[i] = fixed[index][i];
    return true;
  }
  if (index >= 250) {  // six greys from black to white
    rgb[0] = rgb[1] = rgb[2] = std::uint8_t((index - 250) * 51);
    return true;
  }
  const int c = int(10 * (index / 10)), d = int(index) - c;
  int x[3];
  band_base(c, x);
  // The last digit: odd lightens halfway to white, even darkens by d.
  for (int i = 0; i < 3; ++i) {
    int v = x[i];
    if (d != 0) v = d % 2 == 1 ? (v + 255) / 2 : v / d;
    rgb[i] = std::uint8_t(v);
  }
  return true;
}

}  // namespace import_support
