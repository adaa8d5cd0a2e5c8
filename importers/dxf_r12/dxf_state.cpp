// Module-level state of the DXF importer, the keyword table and progress.
#include "dxf_state.h"

#include "dxf_reader.h"

namespace dxf {

dxf_settings* import_settings = nullptr;
quilan_callback* host_callback = nullptr;
request_function host_request = nullptr;
std::string source_path;
long file_size = 0;
float percent_done = 0.0f;

dxf_pair next_pair = {};
dxf_pair pair = {};

int input_ended = 0;
std::int16_t section_state = 0;
long created_layer_count = 0;
int block_name_pending = 0;
long flatland = 0;
int polyface_mode = 0;

dxf_entity* current_entity = nullptr;
dxf_block* block_list = nullptr;

const char* const dxf_keywords[dxf_keyword_count] = {
    "LINE",     "POINT",    "CIRCLE",   "ARC",      "SOLID",    "HEADER",    "SECTION", "ENDSEC",
    "TABLES",   "TABLE",    "ENDTAB",   "VPORT",    "LTYPE",    "LAYER",     "STYLE",   "VIEW",
    "UCS",      "DWGMGR",   "BLOCKS",   "ENTITIES", "EOF",      "POLYLINE",  "SEQEND",  "VERTEX",
    "3DLINE",   "3DFACE",   "TEXT",     "ENDBLK",   "BLOCK",    "INSERT",    "ATTDEF",  "ATTRIB",
    "$FLATLAND", "VIEWPORT", "DIMENSION", "TRACE",  "CLASSES",  "OBJECTS",
};

dxf_settings default_dxf_settings() {
  dxf_settings s{};
  s.scale = default_scale;
  s.segments = default_segments;
  s.close_polylines = 0;
  s.layers_by_blocks = 1;
  s.shared_vertex = 1;
  s.read_lines = 0;
  s.shaders_by_layers = 1;
  return s;
}

void clamp_dxf_settings(dxf_settings* settings) {
  if (settings->segments < min_segments) settings->segments = min_segments;
  if (settings->segments > max_segments) settings->segments = max_segments;
  settings->shared_vertex = 1;
}

qlong send_request(void* record, qulong code) {
  if (!host_request) return -1;
  return host_request(record, code);
}

void host_progress(long percent) {
  qlong answer = host_callback ? host_callback->progress(qlong(percent)) : 0;
  if (answer != 0) throw plug_exception{answer};
}

void report_progress() {
  // Without a measured size there is no share to report (and no division by 0).
  if (file_size <= 0) return;
  // Not percent_of: this importer's own single-precision share, which rounds
  // up to the next step near one in large files; nothing above 100 is sent.
  float percent = float(double(reader_position()) / double(file_size) * 100.0);
  percent_done = percent;
  if (percent <= 100.0f && percent >= 0.0f) host_progress(long(percent));
}

}  // namespace dxf
