// libFuzzer target: the bytes imported as a Varo model file through the
// reader and the exporter, into a sink that checks every request.
#include "testkit.h"
#include "vmd_exporter.h"
#include "vmd_reader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  testkit::fuzz_sink sink;
  {
    auto reader = vmd::vmd_reader::over_memory(data, size);
    vmd::model_exporter exporter(&sink);
    const qlong status = reader->import_file(&exporter);
    if (status != 0 && status != 3 && status != 9) __builtin_trap();
  }
  sink.check();
  return 0;
}
