// libFuzzer target: a whole import of arbitrary bytes, from the first-line
// check through the sections, the decoders and the output pass, into a sink
// that checks every record it is given against the host's rules.
#include "iges_import.h"

#include "testkit.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  testkit::fuzz_sink sink;
  const double scale = size % 3 == 0 ? 2.5 : 1.0;
  if (iges::iges_open_memory(scale, reinterpret_cast<const char*>(data), size, sink.request_fn(), &sink) == 0)
    iges::iges_import();
  iges::iges_close();
  sink.check();
  return 0;
}
