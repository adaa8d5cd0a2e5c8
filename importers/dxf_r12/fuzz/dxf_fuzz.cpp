// libFuzzer target: a whole import of an arbitrary text, from the binary test
// through the parse and the output, with a request sink that checks the
// records it is given.
#include "dxf_layers.h"
#include "dxf_reader.h"
#include "dxf_session.h"
#include "dxf_state.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

qlong check_request(void* record, qulong code) {
  // Touch every point and index the record claims, so that a bad count or
  // pointer shows under AddressSanitizer.
  volatile double sum = 0;
  if (code == req::plgn || code == req::plin) {
    auto* r = static_cast<polygon_record*>(record);
    if (r->npoints < 0) std::abort();
    for (qlong i = 0; i < r->npoints; ++i) sum = sum + r->points[i].x + r->points[i].y + r->points[i].z;
  } else if (code == req::plyd) {
    auto* r = static_cast<polyhedron_record*>(record);
    if (r->nfaces < 0 || r->npoints < 0 || r->nindices < 0) std::abort();
    for (qlong i = 0; i < r->npoints; ++i) sum = sum + r->points[i].x;
    for (qlong i = 0; i < r->nfaces; ++i) sum = sum + r->rings_per_face[i];
    for (qlong i = 0; i < r->nrings; ++i) sum = sum + r->points_per_ring[i];
    for (qlong i = 0; i < r->nindices; ++i)
      if (r->indices[i] < 0 || r->indices[i] >= r->npoints) std::abort();
  }
  return 0;
}

class fuzz_host : public quilan_callback {
 public:
  qlong progress(qlong percent) override {
    if (percent < 0 || percent > 100) std::abort();
    return 0;
  }
  HMODULE error_module() override { return nullptr; }
  qlong cancel() override { return 0; }
  void* allocate(qlong) override { return nullptr; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz_host host;
  static dxf_settings settings = default_dxf_settings();
  settings.read_lines = size % 2;
  settings.shaders_by_layers = (size / 2) % 2;
  host_callback = &host;
  host_request = check_request;
  dxf_settings* owned = new dxf_settings(settings);
  import_settings = owned;
  reset_layer_selection();
  reader_open_memory(reinterpret_cast<const char*>(data), long(size));
  file_size = long(size);
  run_import_guarded();
  delete import_settings;
  import_settings = nullptr;
  reader_close();
  return 0;
}
