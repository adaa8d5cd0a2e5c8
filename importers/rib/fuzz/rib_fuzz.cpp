// libFuzzer target: the RIB importer on arbitrary bytes, through its session
// and host exporter into a fuzz sink that checks every sending rule.
#include "rib_export.h"
#include "rib_session.h"

#include "testkit.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* f = fmemopen(const_cast<uint8_t*>(data), size ? size : 1, "rb");
  if (!f) return 0;
  if (size == 0) {
    std::fclose(f);
    f = tmpfile();
    if (!f) return 0;
  }
  testkit::fuzz_sink sink;
  rib::host_export exporter(&sink);
  if (rib::rib_session_init_stream(f, &exporter) == 0) rib::rib_session_run();
  rib::rib_session_free();
  sink.check();
  return 0;
}
