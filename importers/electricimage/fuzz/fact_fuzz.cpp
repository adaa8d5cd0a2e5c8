// libFuzzer target: a whole FACT import of arbitrary bytes (the chunk walk,
// the vertex lists and the polyhedra), into the test kit's fuzz sink, which
// stops the run on any broken sending rule.
#include "fact_reader.h"
#include "testkit.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size == 0) return 0;
  std::FILE* f = fmemopen(const_cast<unsigned char*>(data), size, "rb");
  if (!f) return 0;
  testkit::fuzz_sink sink;
  if (fact_open_stream(f, sink.request, &sink) == 0) fact_read_chunks();
  fact_close();
  fact_set_host(nullptr, nullptr);
  sink.check();
  return 0;
}
