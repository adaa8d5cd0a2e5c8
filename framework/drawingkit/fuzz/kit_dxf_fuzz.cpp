// libFuzzer target: the bytes as a drawing file, loaded through the kit's
// installed file functions (a stream over the bytes) and walked whole.
#include "kit.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

const uint8_t* fuzz_data = nullptr;
size_t fuzz_size = 0;

FILE* open_bytes(const char*) {
  // fmemopen refuses a zero-size buffer: an empty input is an empty file.
  static const char empty[1] = {0};
  return fuzz_size ? fmemopen(const_cast<uint8_t*>(fuzz_data), fuzz_size, "rb") : fmemopen(const_cast<char*>(empty), 1, "r");
}

bool started() {
  static bool ok = [] {
    char path[] = "/tmp/kit_fuzz_adinit_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return false;
    std::string line = KIT_INIT_FILE_SIGNATURE "\n";
    bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(fd);
    kit_set_file_functions(open_bytes, kit_std_file_getc, kit_std_file_read, kit_std_file_seek, kit_std_file_close);
    short error;
    bool ok = written && kit_init(path, &error);
    unlink(path);
    kit_setup_dxf_read();
    kit_setup_dwg_read();
    kit_set_read_option();
    return ok;
  }();
  return ok;
}

}  // namespace

KIT_DEFINE_STD_HOOKS()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!started()) return 0;
  fuzz_data = data;
  fuzz_size = size;
  kit_drawing* d = kit_load_drawing("fuzz.dxf", 1, 1);
  if (!d) return 0;
  kit_entity_header h;
  kit_entity_record r;
  kit_table_record t;
  kit_rewind_layers(d);
  while (kit_next_layer(d, &t)) {
  }
  kit_table_record block;
  for (int32_t b = 0; kit_block_at(d, b, &block); ++b) {
    kit_list* list = kit_block_entity_list(d, block.block.handle);
    kit_rewind_list(list);
    while (kit_next_entity(list, &h, &r)) {
      kit_data data = h.type == KIT_TYPE_LWPOLYLINE ? r.lwpolyline.data : h.type == KIT_TYPE_SPLINE ? r.spline.data : nullptr;
      kit_data_reader* reader = kit_open_data_reader(data);
      double v;
      while (reader && kit_read_double(reader, &v)) {
      }
      kit_close_data_reader(reader);
      kit_read_entity_at(d, list, h.handle, &h, &r);
    }
  }
  kit_unload_drawing(d);
  return 0;
}
