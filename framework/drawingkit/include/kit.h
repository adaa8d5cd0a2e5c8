// The drawing kit: reads a DWG (R13 to 2000) or DXF (R12 to 2000, ASCII or
// binary) drawing into memory and hands its tables and entities out through
// fixed-size record buffers.
//
// How a program uses it, in calling order:
//   1. kit_set_critical_error_handler, kit_set_file_functions (the five file
//      functions below), kit_init(path of adinit.dat, &error),
//      kit_setup_dwg_read, kit_setup_dxf_read, kit_set_read_option;
//   2. kit_load_drawing(path, 1, 1); on NULL kit_last_error() gives the
//      error number (always > 0 after a failure) and kit_error_text its text;
//      kit_header_block_handle(d, h, KIT_MODEL_SPACE), kit_block_entity_list,
//      kit_rewind_list, kit_block_entity_count;
//   3. the LAYER and VIEW tables (kit_rewind_layers ... kit_next_view);
//   4. kit_next_entity (or kit_next_entity_reusing) / kit_read_entity_at on a
//      list, kit_lwpolyline_type;
//   5. variable data of LWPOLYLINE and SPLINE through a data reader;
//   6. kit_unload_drawing, kit_shutdown.
//
// Every byte the kit reads comes through the installed file functions (the
// drawing) and the hooks (the initialisation file), and every block it
// allocates through dwg_hook_alloc / dwg_hook_free. The hooks are called by
// name: the program that links the kit defines them. The plug-ins define
// them in importers/dwgdxf; other programs (tools, benchmarks, the DWG
// reader's tests) link the library `drawingkit_hooks`, which defines them
// over the ready sound forms `kit_std_*` declared at the end of this header.
// A test may define its own (counting, failing) hooks and forward to
// kit_std_*.
//
// Streams are the C library's FILE; the file functions and the hooks must
// agree on them, as the kit passes a stream opened by one to the other
// (dwg_hook_file_length, dwg_hook_eof on the drawing stream; the installed
// close on a stream from dwg_hook_open).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------------------
// Handles: 8 bytes, compared bytewise. The value is stored little-endian;
// 0 is the null handle. Handles the file does not give (R12 DXF without
// handles) are made up by the kit from KIT_SYNTHETIC_HANDLE upwards.
struct kit_handle {
  unsigned char bytes[8];
};
inline kit_handle kit_make_handle(uint64_t v) {
  kit_handle h;
  for (int i = 0; i < 8; ++i) h.bytes[i] = static_cast<unsigned char>(v >> (8 * i));
  return h;
}
inline uint64_t kit_handle_value(const kit_handle& h) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | h.bytes[i];
  return v;
}
const uint64_t KIT_SYNTHETIC_HANDLE = 0x7F00000000000000ull;

// ---------------------------------------------------------------------------
// Entity type numbers (kit_entity_header::type).
enum : short {
  KIT_TYPE_LINE = 1,
  KIT_TYPE_POINT = 2,
  KIT_TYPE_CIRCLE = 3,
  KIT_TYPE_SHAPE = 4,
  KIT_TYPE_ELLIPSE = 5,
  KIT_TYPE_SPLINE = 6,
  KIT_TYPE_TEXT = 7,
  KIT_TYPE_ARC = 8,
  KIT_TYPE_TRACE = 9,
  KIT_TYPE_REGION = 10,
  KIT_TYPE_SOLID = 11,
  KIT_TYPE_BLOCK = 12,
  KIT_TYPE_ENDBLK = 13,
  KIT_TYPE_INSERT = 14,  // also MINSERT (columns and rows in the record)
  KIT_TYPE_ATTDEF = 15,
  KIT_TYPE_ATTRIB = 16,
  KIT_TYPE_SEQEND = 17,
  KIT_TYPE_POLYLINE = 19,
  KIT_TYPE_VERTEX = 20,
  KIT_TYPE_3DLINE = 21,  // R12 DXF only; never from a DWG
  KIT_TYPE_3DFACE = 22,
  KIT_TYPE_DIMENSION = 23,
  KIT_TYPE_VIEWPORT = 24,
  KIT_TYPE_3DSOLID = 25,
  KIT_TYPE_RAY = 26,
  KIT_TYPE_XLINE = 27,
  KIT_TYPE_MTEXT = 28,
  KIT_TYPE_LEADER = 29,
  KIT_TYPE_TOLERANCE = 30,
  KIT_TYPE_MLINE = 31,
  KIT_TYPE_BODY = 35,
  KIT_TYPE_HATCH = 36,
  KIT_TYPE_IMAGE = 37,
  KIT_TYPE_OLEFRAME = 38,  // OLEFRAME and OLE2FRAME
  KIT_TYPE_PROXY = 39,     // ACAD_PROXY_ENTITY
  KIT_TYPE_OTHER = 40,     // any other entity, read to its end
  // What kit_lwpolyline_type answers, for every drawing.
  KIT_TYPE_LWPOLYLINE = 77,
};

// Which block kit_header_block_handle gives.
enum : short { KIT_MODEL_SPACE = 1, KIT_PAPER_SPACE = 2 };

// ---------------------------------------------------------------------------
// Error numbers (kit_last_error, the `error` of kit_init): all positive, so
// that minus an error number is always a failure status. 0 = no error.
enum : short {
  KIT_OK = 0,
  KIT_ERR_NOT_STARTED = 1,     // kit_init not done, or no file functions installed
  KIT_ERR_INIT_FILE = 2,       // initialisation file missing, unreadable or not ours
  KIT_ERR_NOT_OPENED = 3,      // the drawing could not be opened
  KIT_ERR_READ = 4,            // reading the drawing failed
  KIT_ERR_NOT_DRAWING = 5,     // neither a DWG nor a DXF file
  KIT_ERR_RELEASE = 6,         // a DWG or DXF release the kit does not read
  KIT_ERR_DAMAGED = 7,         // structure broken (CRC, sentinel, section, handle, value)
  KIT_ERR_TRUNCATED = 8,       // the file ends inside a section or an object
  KIT_ERR_NO_MEMORY = 9,       // an allocation failed
  KIT_ERR_TOO_LARGE = 10,      // a count or size beyond what the kit holds
  KIT_ERR_ARGUMENT = 11,       // a null or foreign drawing, list or reader
  KIT_ERR_CRITICAL = 12,       // a critical failure reported to the handler
  KIT_ERR_LAST = 12
};

// ---------------------------------------------------------------------------
// Record buffers. Sizes are fixed; fields at fixed offsets, the rest reserved
// (cleared by every read).

// Variable data of an entity (LWPOLYLINE vertices, SPLINE knots and points),
// valid while its drawing is loaded. NULL when the entity has none.
struct kit_blob;
typedef const kit_blob* kit_data;

struct kit_entity_header {
  short type;            // KIT_TYPE_*
  short colour;          // 0 BYBLOCK, 256 BYLAYER, else a colour index
  short invisible;       // 1 when the entity is flagged invisible
  short space;           // KIT_MODEL_SPACE, KIT_PAPER_SPACE or 0 (in a block)
  kit_handle handle;     // own handle
  kit_handle layer;      // handle of its layer record
  kit_handle owner;      // block record, POLYLINE or INSERT that owns it (may be null)
  double thickness;
  double extrusion[3];   // (0, 0, 1) when the file gives none
  unsigned char reserved[128 - 2 * 4 - 3 * 8 - 4 * 8];
};
static_assert(sizeof(kit_entity_header) == 128, "entity header is 128 bytes");

struct kit_line_fields {  // LINE, 3DLINE (world coordinates)
  double start[3], end[3];
};
struct kit_circle_fields {  // CIRCLE, ARC (object coordinates; angles in radians)
  double centre[3], radius, start_angle, end_angle;
};
struct kit_ellipse_fields {  // ELLIPSE (world coordinates)
  double centre[3], major_axis[3], ratio, start_param, end_param;
};
struct kit_corner_fields {  // TRACE, SOLID (object coordinates), 3DFACE (world)
  double corner[4][3];
  short invisible_edges;  // 3DFACE: bit i = edge i invisible
};
struct kit_insert_fields {  // INSERT, MINSERT
  double point[3];
  double scale[3];        // x, y, z scale (as stored, 0 kept)
  double rotation;        // radians
  kit_handle block;       // block record; null when the block is not defined
  short has_attribs;      // ATTRIB ... SEQEND follow in the list
  short columns, rows;    // 1, 1 for a plain INSERT
  double column_spacing, row_spacing;
};
struct kit_block_fields {  // BLOCK
  double base[3];
  short flags;            // DXF 70 of the block
  kit_handle block;       // its block record
};
struct kit_polyline_fields {  // POLYLINE
  short flags;            // 1 closed in M, 2 curve-fit, 4 spline-fit, 8 3D, 16 mesh, 32 closed in N, 64 polyface, 128 linetype generation
  short m_count, n_count; // mesh M x N; polyface: vertex count, face count
  short m_density, n_density;
  short curve_type;       // 0, 5, 6, 8
  double elevation;       // z of the vertices of a 2D polyline
  double start_width, end_width;  // default widths
};
struct kit_vertex_fields {  // VERTEX
  double point[3];
  short flags;            // 1 extra, 2 curve-fit tangent, 8 spline vertex, 16 spline frame, 32 3D, 64 mesh, 128 polyface face
  short index_count;      // polyface face: number of non-zero indices
  short indices[4];       // polyface face: 1-based, negative = invisible edge, 0 unused
  double start_width, end_width, bulge, tangent;
};
struct kit_lwpolyline_fields {  // LWPOLYLINE
  int32_t vertex_count;
  short flags;            // 4 constant width, 16 bulges present, 32 widths present, 256 linetype generation, 512 closed
  double elevation;
  double constant_width;
  kit_data data;          // per vertex: x, y; bulge when 16; start, end width when 32
};
struct kit_spline_fields {  // SPLINE
  short degree;
  short flags;            // 1 closed, 2 periodic, 4 rational, 8 planar, 16 linear
  unsigned short knot_count, control_count, fit_count;
  double start_tangent[3], end_tangent[3];
  double knot_tolerance, control_tolerance, fit_tolerance;
  kit_data data;          // knots; control points x, y, z (+ weight when 4); fit points x, y, z
};

struct kit_entity_record {
  union {
    kit_line_fields line;
    kit_circle_fields circle;
    kit_ellipse_fields ellipse;
    kit_corner_fields corners;
    kit_insert_fields insert;
    kit_block_fields block;
    kit_polyline_fields polyline;
    kit_vertex_fields vertex;
    kit_lwpolyline_fields lwpolyline;
    kit_spline_fields spline;
    unsigned char bytes[2664];
  };
};
static_assert(sizeof(kit_entity_record) == 2664, "entity record is 2664 bytes");

const size_t KIT_NAME_SIZE = 1024;  // longer names are cut, always NUL-terminated

struct kit_layer_fields {
  unsigned char deleted;
  unsigned char frozen, off, locked;
  short colour;           // negative when the layer is off
  kit_handle handle;
  char name[KIT_NAME_SIZE];
};
struct kit_view_fields {
  unsigned char deleted;
  kit_handle handle;
  double direction[3];    // from the target towards the eye
  double target[3];
  double lens;
  double height, width, centre[2], twist;
  char name[KIT_NAME_SIZE];
};
struct kit_block_record_fields {  // a block of the drawing (kit_block_at)
  kit_handle handle;      // its block record
  double base[3];
  short flags;            // DXF 70 of the block
  char name[KIT_NAME_SIZE];
};
struct kit_table_record {
  union {
    kit_layer_fields layer;
    kit_view_fields view;
    kit_block_record_fields block;
    unsigned char bytes[3264];
  };
};
static_assert(sizeof(kit_table_record) == 3264, "table record is 3264 bytes");

// ---------------------------------------------------------------------------
// The five file functions, installed with kit_set_file_functions; the kit
// reads the drawing with them only. read(buffer, count, size, stream) reads
// count items of size bytes and returns the number of items read.
typedef FILE* (*kit_open_fn)(const char* path);
typedef int (*kit_getc_fn)(FILE* stream);
typedef size_t (*kit_read_fn)(void* buffer, size_t count, size_t size, FILE* stream);
typedef int (*kit_seek_fn)(FILE* stream, long offset, int origin);
typedef int (*kit_close_fn)(FILE* stream);

// Called with an error number on a critical failure (an allocation or a read
// failing in the middle of a load). Whatever it returns, the load then fails
// and kit_last_error gives that number: a critical failure is never
// swallowed.
typedef short (*kit_critical_handler)(short code);

// ---------------------------------------------------------------------------
// The hooks, defined by the program (see the top of this header).
int dwg_hook_eof(FILE* stream);
int dwg_hook_getc(FILE* stream);
char* dwg_hook_read_line(char* buffer, int n, FILE* stream);
long dwg_hook_file_length(FILE* stream);
FILE* dwg_hook_open(const char* path);
size_t dwg_hook_read(void* buffer, size_t size, size_t count, FILE* stream);
long dwg_hook_tell(FILE* stream);
int dwg_hook_access(const char* path, int mode);
void* dwg_hook_alloc(size_t size);
void dwg_hook_free(void* block);
short dwg_hook_release(void* block);
short dwg_hook_move(void* destination, const void* source, size_t length);
short dwg_hook_true();

// ---------------------------------------------------------------------------
// Opaque kit objects.
struct kit_drawing;
struct kit_list;
struct kit_data_reader;

// 1. Set-up.
void kit_set_critical_error_handler(kit_critical_handler handler);
void kit_set_file_functions(kit_open_fn open, kit_getc_fn getc, kit_read_fn read, kit_seek_fn seek,
                            kit_close_fn close);
// Reads the initialisation file (adinit.dat); 0 = not started, *error set.
short kit_init(const char* init_file, short* error);
void kit_setup_dwg_read();
void kit_setup_dxf_read();
void kit_set_read_option();  // accepts R14 beta drawings ("AC1013")

// 2. Load.
kit_drawing* kit_load_drawing(const char* path, short load_all, short show_progress);
short kit_last_error();
const char* kit_error_text(short number);  // never NULL
// Handle of model space (which = KIT_MODEL_SPACE) or paper space; 0 = none.
short kit_header_block_handle(kit_drawing* d, kit_handle* handle, short which);
kit_list* kit_block_entity_list(kit_drawing* d, kit_handle block);  // NULL: no such block
void kit_rewind_list(kit_list* list);
int32_t kit_block_entity_count(kit_drawing* d, kit_handle block);   // 0 for no such block

// 3. Tables.
void kit_rewind_layers(kit_drawing* d);
short kit_layer_count(kit_drawing* d);  // at most 32767
short kit_next_layer(kit_drawing* d, kit_table_record* record);
short kit_layer_by_handle(kit_drawing* d, kit_handle handle, kit_table_record* record);
void kit_rewind_views(kit_drawing* d);
short kit_view_count(kit_drawing* d);
short kit_next_view(kit_drawing* d, kit_table_record* record);

// 4. Entities. Non-zero = read, 0 = end of the list.
short kit_next_entity(kit_list* list, kit_entity_header* header, kit_entity_record* record);
// kit_next_entity for a caller that reads entity after entity into the same
// record: the same header and record come out, but the record's bytes past
// the entity's fields are cleared only where they may be non-zero. *dirty
// is the caller's promise that the record's bytes from *dirty on are 0 (as
// after any read of the kit; sizeof(kit_entity_record) promises nothing);
// the read sets it to the end of the bytes it may have left non-zero, so
// that a caller that writes nothing else into the record passes it on as it
// is. Without dirty (NULL) it fails with KIT_ERR_ARGUMENT.
short kit_next_entity_reusing(kit_list* list, kit_entity_header* header, kit_entity_record* record, size_t* dirty);
// Reads the entity with this handle again and puts the list right behind it;
// 0 when the handle is not in this list (the list is then left as it was).
short kit_read_entity_at(kit_drawing* d, kit_list* list, kit_handle handle, kit_entity_header* header,
                         kit_entity_record* record);
short kit_lwpolyline_type(kit_drawing* d);

// 5. Variable data. Reading past the end fails (0) and reads nothing.
kit_data_reader* kit_open_data_reader(kit_data data);
short kit_read_double(kit_data_reader* r, double* value);
short kit_read_point2(kit_data_reader* r, double point[2]);
short kit_read_point3(kit_data_reader* r, double point[3]);
int32_t kit_reader_position(kit_data_reader* r);
short kit_reader_seek(kit_data_reader* r, int32_t position);  // 0 past the end
void kit_close_data_reader(kit_data_reader* r);

// The drawing as a whole, for tools, benchmarks and fuzz targets.
struct kit_drawing_info {
  char version[8];        // "AC1009" ... "AC1015" (a DXF without $ACADVER: "AC1009")
  short dwg;              // 1 loaded from a DWG, 0 from a DXF
  int32_t block_count;    // blocks, model and paper space included
  size_t memory;          // bytes the drawing holds: store, tables, lists, indices
};
short kit_describe_drawing(kit_drawing* d, kit_drawing_info* info);
// Block `index` (0 to block_count - 1, in loading order); 0 past the end.
short kit_block_at(kit_drawing* d, int32_t index, kit_table_record* record);

// 6. End.
void kit_unload_drawing(kit_drawing* d);
void kit_shutdown();

// ---------------------------------------------------------------------------
// Sound forms of the file functions and hooks, for the programs' own
// definitions to forward to. Streams are opened binary ("rb"), each with a
// buffer of its own; kit_std_hook_read_line keeps every byte it read;
// kit_std_hook_move copies any length (overlap allowed).
FILE* kit_std_file_open(const char* path);
int kit_std_file_getc(FILE* stream);
size_t kit_std_file_read(void* buffer, size_t count, size_t size, FILE* stream);
int kit_std_file_seek(FILE* stream, long offset, int origin);
int kit_std_file_close(FILE* stream);
int kit_std_hook_eof(FILE* stream);
int kit_std_hook_getc(FILE* stream);
char* kit_std_hook_read_line(char* buffer, int n, FILE* stream);
long kit_std_hook_file_length(FILE* stream);
FILE* kit_std_hook_open(const char* path);
size_t kit_std_hook_read(void* buffer, size_t size, size_t count, FILE* stream);
long kit_std_hook_tell(FILE* stream);
int kit_std_hook_access(const char* path, int mode);
void* kit_std_hook_alloc(size_t size);
void kit_std_hook_free(void* block);
short kit_std_hook_release(void* block);
short kit_std_hook_move(void* destination, const void* source, size_t length);
short kit_std_hook_true();

// Defines the thirteen hooks over their sound forms (one use per program).
#define KIT_DEFINE_STD_HOOKS()                                                                        \
  int dwg_hook_eof(FILE* stream) { return kit_std_hook_eof(stream); }                                 \
  int dwg_hook_getc(FILE* stream) { return kit_std_hook_getc(stream); }                               \
  char* dwg_hook_read_line(char* buffer, int n, FILE* stream) {                                       \
    return kit_std_hook_read_line(buffer, n, stream);                                                 \
  }                                                                                                   \
  long dwg_hook_file_length(FILE* stream) { return kit_std_hook_file_length(stream); }                \
  FILE* dwg_hook_open(const char* path) { return kit_std_hook_open(path); }                           \
  size_t dwg_hook_read(void* buffer, size_t size, size_t count, FILE* stream) {                       \
    return kit_std_hook_read(buffer, size, count, stream);                                            \
  }                                                                                                   \
  long dwg_hook_tell(FILE* stream) { return kit_std_hook_tell(stream); }                              \
  int dwg_hook_access(const char* path, int mode) { return kit_std_hook_access(path, mode); }         \
  void* dwg_hook_alloc(size_t size) { return kit_std_hook_alloc(size); }                              \
  void dwg_hook_free(void* block) { kit_std_hook_free(block); }                                       \
  short dwg_hook_release(void* block) { return kit_std_hook_release(block); }                         \
  short dwg_hook_move(void* destination, const void* source, size_t length) {                         \
    return kit_std_hook_move(destination, source, length);                                            \
  }                                                                                                   \
  short dwg_hook_true() { return kit_std_hook_true(); }

// The first line of a valid initialisation file.
#define KIT_INIT_FILE_SIGNATURE "QUILAN DRAWING KIT 1"
