// Fuzz target: any bytes that start as a DWG ("AC" and four digits) loaded
// through the kit's file functions (a stream over the bytes), then every
// entity of every block read back; the load ends with a kit error or a
// drawing, nothing else.
// Build: CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DQUILAN_FUZZ=ON && cmake --build build-fuzz --target dwg_fuzz
// Run:   build-fuzz/bin/dwg_fuzz -max_total_time=60 CORPUS_COPY/ ../shared/corpus/dwg/
#include "kit_fuzz_bytes.h"

#include <cstdint>
#include <cstdlib>

namespace {

bool digit(uint8_t c) { return c >= '0' && c <= '9'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Bytes that do not start as a DWG go to the DXF loader (kit_dxf_fuzz's).
  if (size < 6 || data[0] != 'A' || data[1] != 'C' || !digit(data[2]) || !digit(data[3]) || !digit(data[4]) ||
      !digit(data[5]))
    return 0;
  if (!kit_fuzz::started()) std::abort();
  kit_drawing* d = kit_fuzz::load(data, size, "fuzz.dwg");
  const short error = kit_last_error();
  if ((d != nullptr) != (error == KIT_OK) || (!d && (error <= 0 || error > KIT_ERR_LAST))) std::abort();
  if (!d) return 0;
  kit_entity_header header;
  kit_entity_record record;
  kit_table_record block;
  for (int32_t b = 0; kit_block_at(d, b, &block); ++b) {
    kit_list* list = kit_block_entity_list(d, block.block.handle);
    kit_rewind_list(list);
    while (kit_next_entity(list, &header, &record)) {
    }
  }
  kit_unload_drawing(d);
  return 0;
}
