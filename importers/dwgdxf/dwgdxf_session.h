// What the plug-in object calls: the two settings kept for the life of the
// plug-in library, and the converter of one import, created by init, run by
// action and destroyed by terminate.
#pragma once

#include "host_records.h"
#include "quilan_callback.h"

#include <cstdint>

class resource_table;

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

// Import statuses of this importer besides the host's answers and the
// negated kit error numbers (-1 .. -KIT_ERR_LAST).
constexpr qlong status_not_opened = 2;
constexpr qlong status_no_memory = 9;
constexpr qlong status_kit_not_started = 11;
constexpr qlong status_cancelled = 13;
constexpr qlong status_failed = 14;
// Blocks inserted within one another expand to more than
// default_max_expanded_entities entities: the drawing was cut.
constexpr qlong status_expansion_cut = 15;
// A load that failed without a kit error number of its own.
constexpr qlong status_load_failed = -99;

// Entities expanded from blocks before a drawing is cut: the largest drawing
// met expands 1,465 entities from its blocks (3,809 in model space).
constexpr std::uint64_t default_max_expanded_entities = 2000000;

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

// The texts of the load statuses -1 .. -KIT_ERR_LAST (the kit's error numbers), in
// country blocks 0 and 1.
void add_kit_error_texts(resource_table& t);

}  // namespace dwgdxf
