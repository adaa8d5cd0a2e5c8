// Loading a DXF drawing (R12 to 2000, ASCII or binary) into the kit's
// drawing. The kit calls it for every file that does not start as a DWG.
#pragma once

#include "drawing.h"
#include "kit_reader.h"

namespace drawingkit {

// Fills `out` from the DXF read through `in`, positioned at its start. On
// failure returns false with *error set to a KIT_ERR_* number (never 0);
// `out` may then hold part of the drawing and is to be unloaded by the
// caller.
bool dxf_load(kit_reader& in, kit_drawing& out, short* error);

}  // namespace drawingkit
