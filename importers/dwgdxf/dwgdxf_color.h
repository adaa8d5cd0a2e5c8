// AutoCAD colour index to RGB.
#pragma once

#include "aci_color.h"

#include <cstdint>

namespace dwgdxf {

// Writes the colour of index 1..255 into rgb[0..2]; any other index writes
// nothing, so the bytes keep what they held.
inline void aci_to_rgb(std::uint8_t* rgb, std::int16_t index) { import_support::aci_rgb(index, rgb); }

}  // namespace dwgdxf
