// libFuzzer target: the GS1 reader on arbitrary bytes, into the test kit's
// fuzz sink, which stops the run on any broken sending rule.
#include "gs1_reader.h"
#include "testkit.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size == 0) return 0;
  std::FILE* f = fmemopen(const_cast<unsigned char*>(data), size, "r");
  if (!f) return 0;
  testkit::fuzz_sink sink;
  gs1::session s;
  s.file = f;
  s.file_size = std::int64_t(size);
  s.settings = new double(1.0);
  s.request = sink.request;
  s.host = &sink;
  gs1::gs1_read(s);
  gs1::gs1_close(s);
  sink.check();
  return 0;
}
