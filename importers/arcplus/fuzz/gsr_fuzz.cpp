// libFuzzer target: the GSR reader and its materials on arbitrary bytes, into
// the test kit's fuzz sink, which stops the run on any broken sending rule.
#include "gsr_import.h"
#include "gsr_materials.h"
#include "gsr_reader.h"
#include "testkit.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size == 0) return 0;
  std::FILE* f = fmemopen(const_cast<unsigned char*>(data), size, "r");
  if (!f) return 0;
  testkit::fuzz_sink sink;
  gsr_material_list materials(size % 2 ? "/lib/arcplus" : "");
  gsr_import im;
  im.file = f;
  im.request = sink.request;
  im.host = &sink;
  im.materials = &materials;
  gsr_read_all(im);
  std::fclose(f);
  sink.check();
  return 0;
}
