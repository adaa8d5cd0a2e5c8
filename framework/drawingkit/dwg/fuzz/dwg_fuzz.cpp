// Fuzz target: any bytes loaded as a DWG, then every entity of every block
// read back; the load ends with a kit error or a drawing, nothing else.
// Build: CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DQUILAN_FUZZ=ON && cmake --build build-fuzz --target dwg_fuzz
// Run:   build-fuzz/bin/dwg_fuzz -max_total_time=60 CORPUS_COPY/ ../shared/corpus/dwg/
#include "dwg_loader.h"
#include "kit.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kit_drawing d;
  short error = 0;
  bool ok = dwgkit::dwg_load_memory(data, size, d, &error);
  if (ok != (error == KIT_OK) || (!ok && (error <= 0 || error > KIT_ERR_LAST))) std::abort();
  if (!ok) return 0;
  kit_entity_header header;
  kit_entity_record record;
  for (uint32_t b = 0; b < d.blocks.size(); ++b)
    for (uint32_t i = 0; i < d.blocks[b].entities.size(); ++i) d.read_entity(b, i, &header, &record);
  return 0;
}
