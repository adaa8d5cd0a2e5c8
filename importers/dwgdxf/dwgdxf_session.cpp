/*
 * Guards the converter's lifetime for the plug-in object: create_converter opens the drawing and
 * copies in the settings, run_converter converts it, and destroy_converter must follow even when
 * the run failed. Exceptions from opening and converting are turned into status codes here.
 */
#include "dwgdxf_session.h"

#include "dwgdxf_converter.h"
#include "plug_skeleton.h"

#include <new>

namespace dwgdxf {

dwg_settings& library_settings() {
  static dwg_settings settings;
  return settings;
}

qlong create_converter(const dwg_settings& settings, const char* path, HMODULE module, request_function request,
                       quilan_callback* callback, dwg_converter** out) {
  *out = nullptr;
  dwg_converter* c = new (std::nothrow) dwg_converter;
  if (!c) return status_no_memory;
  qlong status = status_failed;
  try {
    status = c->open(path, module);
  } catch (const std::bad_alloc&) {
    status = status_no_memory;
  } catch (...) {
    status = status_failed;
  }
  if (status != 0) {
    delete c;  // unloads the drawing and shuts the kit down
    return status;
  }
  c->request = request;
  c->callback = callback;
  c->scale_factor = settings.scale_factor;
  // Four points per quarter turn at the least; 16 bits at the most.
  qlong facets = settings.facet_count;
  // append_bulge_arc divides the count by 4, so less than 4 would give arcs no segments. A setting
  // of 2 becomes 4 and 40000 becomes 32767, which makes the narrowing below lossless.
  if (facets < 4) facets = 4;
  if (facets > max_facet_count) facets = max_facet_count;
  c->facet_count = std::int16_t(facets);
  *out = c;
  return 0;
}

qlong run_converter(dwg_converter* converter) {
  if (!converter) return status_failed;
  try {
    const qlong status = converter->run_conversion();
    if (converter->ended_by_host) note_host_refusal(status);
    return status;
  } catch (const std::bad_alloc&) {
    return status_no_memory;
  } catch (...) {
    return status_failed;
  }
}

void destroy_converter(dwg_converter** converter) {
  // Clearing the caller's pointer afterwards makes a second call harmless.
  if (!converter || !*converter) return;
  delete *converter;
  *converter = nullptr;
}

}  // namespace dwgdxf
