// libFuzzer target: the RIB importer on arbitrary bytes, through its session
// and host exporter into a fuzz sink that checks every sending rule. Each
// input is imported again with short reads, with and without read-ahead:
// both must end alike.
#include "rib_export.h"
#include "rib_lexer.h"
#include "rib_session.h"

#include "testkit.h"

#include <cstdio>
#include <cstdlib>

namespace {

struct ending {
  qlong status;
  std::size_t requests;
};

ending import_bytes(const uint8_t* data, size_t size) {
  std::FILE* f = fmemopen(const_cast<uint8_t*>(data), size ? size : 1, "rb");
  if (!f) return {0, 0};
  if (size == 0) {
    std::fclose(f);
    f = tmpfile();
    if (!f) return {0, 0};
  }
  testkit::fuzz_sink sink;
  rib::host_export exporter(&sink);
  qlong status = rib::rib_session_init_stream(f, &exporter);
  if (status == 0) status = rib::rib_session_run();
  rib::rib_session_free();
  sink.check();
  return {status, sink.result().request_count};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rib::rib_read_size = 1 << 16;
  rib::rib_read_ahead_from = std::int64_t(1) << 20;
  import_bytes(data, size);
  rib::rib_read_size = 7 + size % 89;
  rib::rib_read_ahead_from = -1;
  const ending without = import_bytes(data, size);
  rib::rib_read_ahead_from = 0;
  const ending with = import_bytes(data, size);
  if (with.status != without.status || with.requests != without.requests) {
    std::fprintf(stderr, "rib_fuzz: read-ahead ends with %ld after %zu requests, without it %ld after %zu\n",
                 long(with.status), with.requests, long(without.status), without.requests);
    std::abort();
  }
  return 0;
}
