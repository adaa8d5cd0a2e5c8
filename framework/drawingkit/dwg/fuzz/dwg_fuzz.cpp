// Fuzz target: any bytes that start as a DWG ("AC" and four digits) loaded
// through the kit's file functions (a stream over the bytes), then every
// entity of every block read back; the load ends with a kit error or a
// drawing, nothing else.
// Build: CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DQUILAN_FUZZ=ON && cmake --build build-fuzz --target dwg_fuzz
// Run:   build-fuzz/bin/dwg_fuzz -max_total_time=60 CORPUS_COPY/ ../shared/corpus/dwg/
#include "kit.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const uint8_t* fuzz_data = nullptr;
size_t fuzz_size = 0;

FILE* open_bytes(const char*) { return fmemopen(const_cast<uint8_t*>(fuzz_data), fuzz_size, "rb"); }

bool started() {
  static bool ok = [] {
    char path[] = "/tmp/dwg_fuzz_adinit_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return false;
    std::string line = KIT_INIT_FILE_SIGNATURE "\n";
    bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(fd);
    kit_set_file_functions(open_bytes, kit_std_file_getc, kit_std_file_read, kit_std_file_seek, kit_std_file_close);
    short error;
    bool ok = written && kit_init(path, &error);
    unlink(path);
    kit_setup_dwg_read();
    kit_set_read_option();
    return ok;
  }();
  return ok;
}

bool digit(uint8_t c) { return c >= '0' && c <= '9'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Bytes that do not start as a DWG go to the DXF loader (kit_dxf_fuzz's).
  if (size < 6 || data[0] != 'A' || data[1] != 'C' || !digit(data[2]) || !digit(data[3]) || !digit(data[4]) ||
      !digit(data[5]))
    return 0;
  if (!started()) std::abort();
  fuzz_data = data;
  fuzz_size = size;
  kit_drawing* d = kit_load_drawing("fuzz.dwg", 1, 1);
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
