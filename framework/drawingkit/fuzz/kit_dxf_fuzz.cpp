// libFuzzer target: the bytes as a drawing file, loaded through the kit's
// installed file functions (a stream over the bytes) and walked whole. An
// ASCII DXF is read ahead on the other threads whatever its size, as only
// files of a megabyte and more are otherwise, in blocks of a few groups so
// that the parsing threads take part: the plug-ins' fuzz targets cover the
// reader alone.
#include "dxf_read_ahead.h"
#include "kit_fuzz_bytes.h"

#include <cstdint>

KIT_DEFINE_STD_HOOKS()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!kit_fuzz::started()) return 0;
  drawingkit::dxf_read_ahead_from = 0;
  drawingkit::dxf_read_ahead_block_groups = 5;
  kit_drawing* d = kit_fuzz::load(data, size, "fuzz.dxf");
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
