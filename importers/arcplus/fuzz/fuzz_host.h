// A host for the fuzz targets: checks what it receives and stops the run on
// anything a reader must never send.
#pragma once

#include "host_records.h"
#include "quilan_callback.h"

#include <cstdlib>
#include <cstring>

// Installs its static handler as the request callback, so each record sent through it is checked
// on arrival. Codes other than the three tested are accepted, and every request answers 0.
class fuzz_host : public quilan_callback {
 public:
  fuzz_host() { request = &fuzz_host::on_request; }
  qlong progress(qlong percent) override {
    if (percent < 0 || percent > 100) std::abort();
    return 0;
  }
  HMODULE error_module() override { return nullptr; }
  qlong cancel() override { return 0; }
  void* allocate(qlong) override { return nullptr; }

 private:
  static void touch(const host_point* p, qlong n) {
    // Volatile keeps the compiler from dropping the loop, so all n points really are read and a
    // memory checker can notice an array shorter than its count.
    volatile double sum = 0;
    for (qlong i = 0; i < n; ++i) sum = sum + p[i].x + p[i].y + p[i].z;
  }
  static qlong on_request(void* record, qulong code) {
    if (code == req::plgn) {
      auto* p = static_cast<polygon_record*>(record);
      if (p->npoints < 1) std::abort();
      touch(p->points, p->npoints);
    } else if (code == req::gpgn) {
      auto* g = static_cast<holed_polygon_record*>(record);
      qlong sum = 0;
      for (qlong i = 0; i < g->ncontours; ++i) {
        if (g->contour_sizes[i] < 1) std::abort();
        sum += g->contour_sizes[i];
      }
      // The contours must share out the points exactly: sizes 4 and 3 need npoints 7. This is
      // tested before the points are touched.
      if (g->ncontours < 1 || sum != g->npoints) std::abort();
      touch(g->points, g->npoints);
    } else if (code == req::mate) {
      auto* m = static_cast<material_record*>(record);
      // Both texts need a terminating zero inside their own arrays.
      if (!std::memchr(m->texture.path, 0, sizeof m->texture.path) ||
          !std::memchr(m->texture_name, 0, sizeof m->texture_name))
        std::abort();
    }
    return 0;
  }
};
