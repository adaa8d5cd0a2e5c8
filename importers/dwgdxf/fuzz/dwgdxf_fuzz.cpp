// libFuzzer target: a whole import of arbitrary bytes, written to a file of
// this process and loaded by the kit (DWG or DXF, whichever the bytes look
// like), converted into a sink that checks every record and sending rule.
#include "dwgdxf_session.h"

#include "standin_control.h"
#include "testkit.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
// The plug-in folder: QUILAN_PLUGIN_DIR when set, else the build's.
std::string plugin_folder() {
  const char* dir = std::getenv("QUILAN_PLUGIN_DIR");
  return dir && *dir ? dir : QUILAN_FUZZ_PLUGIN_DIR;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A module beside the build's adinit.dat, for the kit's initialisation file.
  static HMODULE module = standin_create_module((plugin_folder() + "/dwgdxf_fuzz.plg").c_str(), nullptr);
  static const std::string path = testkit::fixture_path("fuzz.dxf");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  testkit::fuzz_sink sink;
  dwgdxf::dwg_settings settings;
  settings.scale_factor = 1.0 + double(size % 3);
  settings.facet_count = 8 + qlong(size % 9);
  dwgdxf::dwg_converter* converter = nullptr;
  if (dwgdxf::create_converter(settings, path.c_str(), module, sink.request_fn(), &sink, &converter) == 0) {
    dwgdxf::run_converter(converter);
    sink.check_now();
  }
  dwgdxf::destroy_converter(&converter);
  sink.check();
  return 0;
}
