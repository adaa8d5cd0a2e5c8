// Loading a DWG drawing (releases R13, R14 and 2000: "AC1012", "AC1013",
// "AC1014", "AC1015") into the kit's drawing. The kit calls it when the file
// starts with "AC10"; the file is read once, whole, through `in`, and every
// allocation goes through the kit's allocation hook.
#pragma once

#include "drawing.h"
#include "kit_reader.h"

namespace dwgkit {

// Fills `out` from the DWG read through `in`. On failure returns false with
// *kit_error set to a KIT_ERR_* number (never 0); `out` may then hold part
// of the drawing and is to be unloaded by the caller.
bool dwg_load(drawingkit::kit_reader& in, kit_drawing& out, short* kit_error);

// The same over bytes already in memory (tests, benchmarks, fuzzing).
bool dwg_load_memory(const unsigned char* data, size_t size, kit_drawing& out, short* kit_error);

}  // namespace dwgkit
