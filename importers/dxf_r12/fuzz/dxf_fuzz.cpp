// libFuzzer target: a whole import of an arbitrary text, from the binary test
// through the parse and the output, into the test kit's fuzz sink, which
// checks every request against the host's sending rules.
#include "dxf_layers.h"
#include "dxf_reader.h"
#include "dxf_session.h"
#include "dxf_state.h"
#include "testkit.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  testkit::fuzz_sink sink;
  static dxf::dxf_settings settings = dxf::default_dxf_settings();
  settings.read_lines = size % 2;
  settings.shaders_by_layers = (size / 2) % 2;
  dxf::host_callback = &sink;
  dxf::host_request = sink.request_fn();
  dxf::import_settings = new dxf::dxf_settings(settings);
  dxf::import_failure = dxf::failure_none;
  dxf::reset_layer_selection();
  dxf::reader_open_memory(reinterpret_cast<const char*>(data), long(size));
  dxf::file_size = long(size);
  dxf::run_import_guarded();
  delete dxf::import_settings;
  dxf::import_settings = nullptr;
  dxf::reader_close();
  dxf::host_callback = nullptr;
  dxf::host_request = nullptr;
  sink.check();
  return 0;
}
