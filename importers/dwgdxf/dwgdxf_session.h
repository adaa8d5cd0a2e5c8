// What the plug-in object calls: the two settings kept for the life of the
// plug-in library, and the converter of one import, created by init, run by
// action and destroyed by terminate.
#pragma once

#include "dwgdxf_status.h"

#include "host_records.h"
#include "quilan_callback.h"

namespace dwgdxf {

constexpr double default_scale_factor = 1.0;
constexpr qlong default_facet_count = 16;
// The converter keeps 16 bits of the facet count: larger values are cut to this.
constexpr qlong max_facet_count = 32767;

// The dialog's two settings: scale factor and arc facet (points of a full circle).
struct dwg_settings {
  double scale_factor = default_scale_factor;
  qlong facet_count = default_facet_count;
};

// The settings of this plug-in library: the last confirmed dialog's values.
dwg_settings& library_settings();

class dwg_converter;

// Starts the kit, loads the drawing at `path` and keeps the request function
// and callback object for the conversion. `module` is the plug-in's module,
// beside which the kit's initialisation file lies. On success *out is the
// new converter; on failure it is NULL and nothing is left behind.
qlong create_converter(const dwg_settings& settings, const char* path, HMODULE module, request_function request,
                       quilan_callback* callback, dwg_converter** out);
// Converts the loaded drawing: 0, or the status that ended the conversion.
qlong run_converter(dwg_converter* converter);
// Unloads the drawing, shuts the kit down and forgets the converter.
void destroy_converter(dwg_converter** converter);

}  // namespace dwgdxf
