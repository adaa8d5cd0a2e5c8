// Records and module-level state shared across the DXF importer: the
// settings of one import, the host and progress, the group pair with the
// keyword table and the reader state, the entity context, block definitions
// and stored block entities. The library serves one import at a time.
#pragma once

#include "dxf_math.h"
#include "dxf_status.h"

#include "host_records.h"
#include "quilan_callback.h"

#include <cstdint>
#include <string>

namespace dxf {

// --- Settings -------------------------------------------------------------

struct dxf_settings {
  double scale;                    // factor applied to every coordinate sent
  std::int16_t segments;           // segments per circle, arc or bulge (4 .. 100)
  std::uint8_t close_polylines;    // close every polyline
  std::uint8_t layers_by_blocks;   // block entities take the layer of the INSERT
  std::uint8_t shared_vertex;      // meshes as one polyhedron over shared points (always 1)
  std::uint8_t read_lines;         // convert LINE and 3DLINE
  std::uint8_t shaders_by_layers;  // one shader per layer
};

constexpr double default_scale = 1.0;
constexpr std::int16_t default_segments = 16;
constexpr std::int16_t min_segments = 4;
constexpr std::int16_t max_segments = 100;

// The settings as the dialog starts them.
dxf_settings default_dxf_settings();
// Segments clamped to 4 .. 100, shared_vertex forced to 1.
void clamp_dxf_settings(dxf_settings* settings);

// Owned from init to terminate; NULL outside an import.
extern dxf_settings* import_settings;
// The host object and its request function, kept by init.
extern quilan_callback* host_callback;
extern request_function host_request;
// The file path, of any length the platform opens.
extern std::string source_path;
// Size of the file in bytes, measured when it is opened.
extern long file_size;
// The last percentage computed by report_progress.
extern float percent_done;

// Sends a request through the host's request function; returns its answer,
// or -1 when there is no host.
qlong send_request(void* record, qulong code);

// Reports the share of the file consumed; above 100 nothing is sent.
// Throws plug_exception when the host answers non-zero.
void report_progress();
// Returns when the host answers 0, otherwise throws plug_exception.
void host_progress(long percent);

// --- Group pairs ----------------------------------------------------------

constexpr int pair_text_size = 256;  // 255 characters and the NUL

struct dxf_pair {
  long code;        // the group code, non-negative
  long keyword;     // codes 0, 1, 2, 9: index in dxf_keywords or -1; -1 for other codes
  long int_value;   // value of an integer group
  double real_value;  // value of a real group
  char text[pair_text_size];  // value of a string group; empty for other groups
};

// Classes of a group code, and the result of reading one group.
enum group_class : int {
  group_string = 0,
  group_integer = 1,
  group_real = 2,
  group_comment = 3,
  group_end = 4,      // the input ended while the code was read, or reading must stop
  group_unknown = 5,  // no value line belongs to the code
};

// Keyword indexes in dxf_keywords.
enum dxf_keyword : int {
  kw_none = -1,
  kw_line = 0,
  kw_point = 1,
  kw_circle = 2,
  kw_arc = 3,
  kw_solid = 4,
  kw_header = 5,
  kw_section = 6,
  kw_endsec = 7,
  kw_tables = 8,
  kw_table = 9,
  kw_endtab = 10,
  kw_vport = 11,
  kw_ltype = 12,
  kw_layer = 13,
  kw_style = 14,
  kw_view = 15,
  kw_ucs = 16,
  kw_dwgmgr = 17,
  kw_blocks = 18,
  kw_entities = 19,
  kw_eof = 20,
  kw_polyline = 21,
  kw_seqend = 22,
  kw_vertex = 23,
  kw_3dline = 24,
  kw_3dface = 25,
  kw_text = 26,
  kw_endblk = 27,
  kw_block = 28,
  kw_insert = 29,
  kw_attdef = 30,
  kw_attrib = 31,
  kw_flatland = 32,
  kw_viewport = 33,
  kw_dimension = 34,
  kw_trace = 35,
  kw_classes = 36,
  kw_objects = 37,
};
constexpr int dxf_keyword_count = 38;
extern const char* const dxf_keywords[dxf_keyword_count];

// The pair most recently read, and the one before it.
extern dxf_pair next_pair;
extern dxf_pair pair;

// --- Reader state of one import -------------------------------------------

extern int input_ended;              // the input ended while a group code was read
extern std::int16_t section_state;   // 0 skipped sections, 1 TABLES, 2 BLOCKS, 3 ENTITIES
extern long created_layer_count;     // layers created in this import
constexpr long max_created_layers = 1000000;
extern int block_name_pending;       // the next group 2 is a name, not a keyword
extern long flatland;                // header variable $FLATLAND, 0 when absent
extern int polyface_mode;            // groups 71 to 74 fill the current face row

// --- Entity context, blocks, stored entities ------------------------------

typedef qlong face_row[4];  // polyface vertex numbers, 0 = no vertex

struct dxf_entity {
  std::int8_t type;  // keyword index of the opening pair; -1 when it was no keyword
  char name[pair_text_size];  // last non-keyword string of 0, 1, 2, 9; block name of an INSERT
  qlong layer;       // layer slot index; -1 on a skipped layer
  std::int16_t mesh_m, mesh_n;  // groups 71, 72
  double start_angle;  // 50 (degrees): ARC start, INSERT rotation
  double end_angle;    // 51
  double scale_x, scale_y, scale_z;  // 41, 42, 43; scale_y is also a VERTEX's bulge
  double radius;       // 40
  double elevation;    // 38
  vec3 extrusion;      // 210, 220, 230; (0, 0, 0) means none given
  double thickness;    // 39
  double start_width;  // 40 again
  double end_width;    // 41 again
  std::uint8_t flags;  // low 8 bits of group 70
  vec3* vertices;      // always room for last_vertex + 3
  long vertex_capacity;
  long growth_step;
  long last_vertex;    // index of the last vertex in use (a LINE has 1)
  face_row* faces;
  long last_face;      // index of the last row in use (0 also when none was read)
  long face_capacity;
  long color;          // group 62; -1 when none
  dxf_entity* pool_next;  // link while the context sits in its pool
};

struct dxf_block_entity {
  std::int8_t type;
  char name[pair_text_size];  // only for an INSERT, empty otherwise
  qlong layer;
  std::int16_t mesh_m, mesh_n;
  double start_angle, end_angle, scale_x, scale_y, scale_z, radius, elevation;
  vec3 extrusion;
  double thickness, start_width, end_width;
  std::uint8_t flags;
  vec3* vertices;  // exactly last_vertex + 1 points
  long last_vertex;
  face_row* faces;  // exactly last_face + 1 rows
  long last_face;
  dxf_block_entity* next;
};

struct dxf_block {
  char name[pair_text_size];
  vec3 base;                   // 10, 20, 30 of the BLOCK, its 38 added to z
  dxf_block_entity* entities;  // the last one read first
  dxf_block* next;             // block_list: the last definition read first
};

// The context the reader fills.
extern dxf_entity* current_entity;
// Every block defined so far, the last one first.
extern dxf_block* block_list;

// Contexts of the reader: arrays for 400 vertices and 200 face rows.
constexpr long reader_vertex_size = 400;
constexpr long reader_face_size = 200;

}  // namespace dxf
