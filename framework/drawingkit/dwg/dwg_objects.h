// Objects of a DWG R13 to 2000 file: the framing every object shares (size,
// type, handle, extended data, the data and handle streams), the common data
// of entities and of other objects, and the bodies of the types the drawing
// keeps: tables (block, layer, view) and the entities the converters draw.
#pragma once

#include "dwg_bits.h"
#include "dwg_file.h"
#include "dwg_memory.h"

#include <cstdint>

namespace dwgkit {

// Fixed object types.
enum object_type : uint16_t {
  t_text = 1, t_attrib = 2, t_attdef = 3, t_block = 4, t_endblk = 5, t_seqend = 6, t_insert = 7, t_minsert = 8,
  t_vertex_2d = 10, t_vertex_3d = 11, t_vertex_mesh = 12, t_vertex_pface = 13, t_vertex_pface_face = 14,
  t_polyline_2d = 15, t_polyline_3d = 16, t_arc = 17, t_circle = 18, t_line = 19, t_point = 27, t_3dface = 28,
  t_polyline_pface = 29, t_polyline_mesh = 30, t_solid = 31, t_trace = 32, t_viewport = 34, t_ellipse = 35,
  t_spline = 36, t_region = 37, t_3dsolid = 38, t_body = 39, t_dictionary = 42, t_mtext = 44,
  t_block_control = 48, t_block_header = 49, t_layer_control = 50, t_layer = 51, t_ltype_control = 56,
  t_ltype = 57, t_view_control = 60, t_view = 61, t_dimstyle_control = 68, t_lwpolyline = 77,
  t_proxy_entity = 498, t_proxy_object = 499,
};

// The fixed type an entity of this type is read as: its own below 500;
// LWPOLYLINE for that class (R14); INSERT for an ACAD_TABLE;
// else the class number.
unsigned entity_type(const dwg_file& f, unsigned type);

// Whether an object of this type carries entity data (0: it does not, 1: it
// does, -1: unknown type whose framing cannot be told).
int is_entity_type(const dwg_file& f, unsigned type);

struct object_frame {
  uint64_t handle = 0;
  uint16_t type = 0;
  bool entity = false;
  uint32_t offset = 0;  // file offset of the size field
  uint32_t size = 0;    // data bytes
  bit_reader data;      // type data, after the common prefix; limited to the data stream
  bit_reader handles;   // the handle stream
};

enum class frame_status { ok, missing, truncated, bad_crc, damaged, unknown_type };

// Frames the object at this file offset; reads its common prefix. With
// check_crc false a CRC mismatch is ignored (to follow a damaged entity's links).
frame_status read_frame(const dwg_file& f, uint32_t offset, object_frame& out, bool check_crc = true);

struct entity_common {
  uint8_t entmode = 0;  // 0 owner stored, 1 paper space, 2 model space
  uint32_t reactors = 0;
  bool bylayer_ltype = false;
  bool nolinks = false;
  int16_t color = 256;
  double ltscale = 1.0;
  uint8_t ltype_flags = 0, plotstyle_flags = 0;
  uint16_t invisible = 0;
  uint8_t lineweight = 0;
  uint64_t owner = 0, layer = 0, ltype = 0;
  uint64_t prev = 0, next = 0;  // resolved; from the neighbouring handles when nolinks
  size_t next_at = 0;           // bit position of the stored next link in the object data (0: none)
};

// Reads the common entity data and handles; leaves both streams at the
// entity's own fields and handles.
bool read_entity_common(const dwg_file& f, object_frame& o, entity_common& out);
// Common data of other objects: reactors and owner.
bool read_object_common(object_frame& o, uint64_t* owner);

// The geometry of one entity, by its type (fields as named per type).
struct entity_body {
  double pt[4][3] = {};     // LINE start, end; CIRCLE/ARC/ELLIPSE centre (ELLIPSE pt[1] major axis);
                            // SOLID/TRACE/3DFACE corners; INSERT point; VERTEX point
  double thickness = 0.0;
  double extrusion[3] = {0, 0, 1};
  double radius = 0.0;      // CIRCLE, ARC; ELLIPSE minor-to-major ratio
  double angle[2] = {0, 0}; // ARC start, end angle; ELLIPSE start, end parameter
  double scale[3] = {1, 1, 1};
  double rotation = 0.0;
  double elevation = 0.0;   // SOLID, TRACE, POLYLINE_2D, LWPOLYLINE
  double width[2] = {0, 0}; // POLYLINE_2D default, VERTEX_2D own; LWPOLYLINE constant width in [0]
  double bulge = 0.0, tangent = 0.0;
  uint16_t flags = 0;       // POLYLINE DXF 70, VERTEX flags, 3DFACE invisible edges, LWPOLYLINE flag
  uint16_t curve_type = 0;
  int16_t count[4] = {};    // MESH M, N, M density, N density; PFACE vertex and face counts
  int16_t index[4] = {};    // PFACE face vertex indices
  bool has_attribs = false;
  uint16_t columns = 1, rows = 1;
  double spacing[2] = {0, 0};
  uint64_t block = 0;       // INSERT: block header
  uint64_t first = 0, last = 0, seqend = 0;  // POLYLINE vertices, INSERT attributes
  char name[256] = {};      // BLOCK
  // SPLINE
  uint32_t scenario = 0, degree = 0;
  bool rational = false, closed = false, periodic = false, weighted = false;
  double knot_tol = 0, ctrl_tol = 0, fit_tol = 0;
  double tangent_start[3] = {}, tangent_end[3] = {};
  uint32_t n_knots = 0, n_ctrl = 0, n_fit = 0;
  // LWPOLYLINE
  uint32_t n_points = 0, n_bulges = 0, n_widths = 0;
};

// Variable data of SPLINE and LWPOLYLINE, in file order:
//   SPLINE: knots, control points (x, y, z, w; w = 1 when unweighted), fit points (x, y, z);
//   LWPOLYLINE: points (x, y), bulges, widths (start, end).
// Counts checked against what is left of the object before anything is allocated.
bool read_entity_body(const dwg_file& f, object_frame& o, const entity_common& c, entity_body& out,
                      pod_vector<double>& vardata);

// Control objects: their entries (null entries dropped), then the extra
// handles of BLOCK_CONTROL (*MODEL_SPACE, *PAPER_SPACE).
struct control_object {
  pod_vector<uint64_t> entries;
  uint64_t model_space = 0, paper_space = 0;
  explicit control_object(const allocator* a = nullptr) : entries(a) {}
};
bool read_control(const dwg_file& f, object_frame& o, control_object& out);

struct table_common {
  char name[512] = {};
  bool flag64 = false, xref_dependent = false;
  uint16_t xref_index = 0;
};

struct block_header {
  table_common t;
  bool anonymous = false, has_attdefs = false, xref = false, overlaid = false;
  double base[3] = {0, 0, 0};
  uint64_t block_entity = 0, first = 0, last = 0, endblk = 0;
};
bool read_block_header(const dwg_file& f, object_frame& o, block_header& out);

struct layer_object {
  table_common t;
  bool frozen = false, off = false, vp_frozen = false, locked = false;
  uint16_t flags = 0;  // 2000 flag word as stored (0 before)
  int16_t color = 7;
  uint64_t ltype = 0;
};
bool read_layer(const dwg_file& f, object_frame& o, layer_object& out);

struct view_object {
  table_common t;
  double height = 0, width = 0, center[2] = {0, 0}, target[3] = {0, 0, 0}, direction[3] = {0, 0, 1};
  double twist = 0, lens = 50, front = 0, back = 0;
  bool perspective = false, front_clip = false, back_clip = false, front_at_eye = true;
  bool paper_space = false;
};
bool read_view(const dwg_file& f, object_frame& o, view_object& out);

}  // namespace dwgkit
