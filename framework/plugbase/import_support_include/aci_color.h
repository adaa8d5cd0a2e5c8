// The AutoCAD colour index (ACI) as RGB: one table for every importer of
// AutoCAD drawings.
#pragma once

#include <cstdint>

namespace import_support {

// Writes the colour of `index` into rgb[0..2] (red, green, blue) and returns
// true when the index is in the table (1 to 255). Any other index (0 BYBLOCK,
// 256 BYLAYER, negatives) writes nothing and returns false: each caller
// decides what such an index gets.
bool aci_rgb(long index, std::uint8_t* rgb);

}  // namespace import_support
