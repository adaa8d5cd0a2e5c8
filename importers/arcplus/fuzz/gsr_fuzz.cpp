// libFuzzer target: the GSR reader and its materials on arbitrary bytes.
#include "fuzz_host.h"
#include "gsr_materials.h"
#include "gsr_reader.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size == 0) return 0;
  std::FILE* f = fmemopen(const_cast<unsigned char*>(data), size, "r");
  if (!f) return 0;
  fuzz_host host;
  gsr_material_list materials(size % 2 ? "/lib/arcplus" : "");
  gsr_import im;
  im.file = f;
  im.request = host.request;
  im.host = &host;
  im.materials = &materials;
  gsr_read_all(im);
  std::fclose(f);
  return 0;
}
