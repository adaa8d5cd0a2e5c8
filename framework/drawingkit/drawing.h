// The drawing in memory, as both loaders (DXF and DWG) fill it and the kit's
// operations (kit.h) hand it out.
//
// How a loader fills it (everything allocates through dwg_hook_alloc; a
// failed allocation throws std::bad_alloc, which the kit turns into
// KIT_ERR_NO_MEMORY):
//   - layers: add_layer in file order (name, colour with its sign, negative =
//     off; flags; handle). A DWG null entry of LAYER_CONTROL is left out.
//   - views: add_view in file order.
//   - blocks: add_block(handle of the block record, name, base point) for
//     every block record, model space and paper space included; then
//     set_model_space / set_paper_space with their indices. A block's list
//     starts with its BLOCK entity and ends with its ENDBLK; the lists of
//     model space and paper space hold neither (only their entities).
//   - entities: add_entity(block index, common fields, type fields, variable
//     data), in list order. A POLYLINE is followed in its list by its VERTEX
//     entities and its SEQEND; an INSERT with attributes by its ATTRIB
//     entities and its SEQEND. Type fields are the leading bytes of the
//     kit_entity_record member of the type (kit.h); the `data` member of
//     LWPOLYLINE and SPLINE is set by the kit, the loader passes the bytes:
//       LWPOLYLINE: per vertex x, y; bulge when flag 16; start and end width
//                   when flag 32 (doubles);
//       SPLINE:     the knots; the control points x, y, z, each followed by
//                   its weight when flag 4; the fit points x, y, z.
//     kit_lwpolyline_type is KIT_TYPE_LWPOLYLINE for every drawing.
//   - handles: 0 or a handle already used gets a fresh one from
//     KIT_SYNTHETIC_HANDLE upwards (new_handle()), so that kit_read_entity_at
//     always finds the one entity meant. The handle index (handle -> entity,
//     layer, block) is built by add_*; loaders do not touch it.
//   - when done: finish() (builds what the kit needs for reading).
#pragma once

#include "kit.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace drawingkit {

// std allocator over the allocation hooks.
template <typename T>
struct hook_allocator {
  using value_type = T;
  hook_allocator() = default;
  template <typename U>
  hook_allocator(const hook_allocator<U>&) {}
  T* allocate(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    void* p = dwg_hook_alloc(n * sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) { dwg_hook_free(p); }
  template <typename U>
  bool operator==(const hook_allocator<U>&) const { return true; }
  template <typename U>
  bool operator!=(const hook_allocator<U>&) const { return false; }
};
template <typename T>
using kit_vector = std::vector<T, hook_allocator<T>>;

// Open-addressing map of 64-bit handles (never 0) to 32-bit indices.
class handle_map {
 public:
  // False (and nothing stored) when the handle is there already.
  bool insert(uint64_t handle, uint32_t value);
  // The value, or -1.
  int64_t find(uint64_t handle) const;
  size_t size() const { return count_; }
  size_t memory() const { return slots_.capacity() * sizeof(slot); }

 private:
  struct slot {
    uint64_t key;
    uint32_t value;
  };
  void grow();
  kit_vector<slot> slots_;
  size_t count_ = 0;
};

// Chunked byte store: blocks never move once written.
class arena {
 public:
  arena() = default;
  arena(const arena&) = delete;
  arena& operator=(const arena&) = delete;
  ~arena();
  // size bytes, 8-aligned, uninitialised.
  void* allocate(size_t size);
  size_t memory() const { return total_; }

 private:
  struct chunk {
    chunk* next;
    size_t size, used;
  };
  chunk* head_ = nullptr;
  size_t total_ = 0;
};

struct layer_entry {
  uint64_t handle;
  uint32_t name;         // offset in the name pool
  int16_t colour;        // negative when off
  uint8_t deleted, frozen, off, locked;
};

struct view_entry {
  uint64_t handle;
  uint32_t name;
  uint8_t deleted;
  double direction[3], target[3], lens, height, width, centre[2], twist;
};

// The flags of a VERTEX as its POLYLINE's flags make it, whatever the file
// stored: 32 (3D) in a 3D polyline, 64 (mesh) in a polygon mesh, 64 and 128
// in a polyface mesh (128 alone for a face record), none of the three in a
// 2D polyline. The other bits (curve and spline fitting) are kept.
int16_t vertex_flags_for(int16_t polyline_flags, int16_t vertex_flags, bool face_record);

}  // namespace drawingkit

// An entity list: a block's entities in order, with a cursor.
struct kit_list {
  struct kit_drawing* drawing;
  uint32_t block;
  uint32_t cursor;
};

namespace drawingkit {

struct block_entry {
  uint64_t handle;       // block record
  uint32_t name;
  int16_t flags;
  double base[3];
  kit_vector<uint32_t> entities;  // entity ids in list order
  kit_list list;
};

// The fields every entity has.
struct entity_common {
  int16_t type = 0;
  int16_t colour = 256;
  uint8_t invisible = 0;
  uint8_t space = 0;
  uint64_t handle = 0, layer = 0, owner = 0;
  double thickness = 0;
  double extrusion[3] = {0, 0, 1};
};

// How an entity sits in the store: this head, then the thickness when not 0,
// then the extrusion when not (0, 0, 1), then the type fields, then the
// variable data (a kit_blob).
struct stored_entity {
  uint64_t handle, layer, owner;
  uint32_t block, list_pos;
  int16_t type, colour;
  uint16_t body_size;
  uint8_t flags;         // stored_* below
  uint8_t space;
};
enum : uint8_t { stored_thickness = 1, stored_extrusion = 2, stored_blob = 4, stored_invisible = 8 };

}  // namespace drawingkit

// Variable data of an entity.
struct kit_blob {
  uint32_t size;         // bytes after this head
  uint32_t reserved;
  const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(this + 1); }
};

struct kit_drawing {
  char version[8] = {};  // "AC1009" ... "AC1015"
  bool dwg = false;      // loaded from a DWG

  // Adding (loaders).
  uint32_t add_layer(uint64_t handle, const char* name, size_t name_length, int16_t colour, uint8_t frozen,
                     uint8_t off, uint8_t locked, uint8_t deleted = 0);
  uint32_t add_view(const drawingkit::view_entry& view, const char* name, size_t name_length);
  uint32_t add_block(uint64_t handle, const char* name, size_t name_length, const double base[3], int16_t flags);
  void set_model_space(uint32_t block) { model_space = block; }
  void set_paper_space(uint32_t block) { paper_space = block; }
  // Stores the entity and appends it to the list of `block`; returns its id.
  uint32_t add_entity(uint32_t block, const drawingkit::entity_common& e, const void* fields, size_t fields_size,
                      const void* data = nullptr, size_t data_size = 0);
  // A handle no entity, layer or block has.
  uint64_t new_handle() { return next_synthetic++; }
  void finish() {}

  // Reading (the kit).
  const drawingkit::stored_entity* entity(uint32_t id) const { return entities[id]; }
  // The type fields of a stored entity (to patch a reference resolved late).
  void* fields_of(uint32_t id);
  int64_t block_by_handle(uint64_t handle) const { return block_index.find(handle); }
  int64_t layer_by_handle(uint64_t handle) const { return layer_index.find(handle); }
  int64_t entity_by_handle(uint64_t handle) const { return entity_index.find(handle); }
  const char* name(uint32_t offset) const { return names.data() + offset; }
  // Fills the kit's buffers from a stored entity.
  void read_entity(uint32_t id, kit_entity_header* header, kit_entity_record* record) const;
  // Bytes held, for the memory figure.
  size_t memory() const;

  drawingkit::kit_vector<drawingkit::layer_entry> layers;
  drawingkit::kit_vector<drawingkit::view_entry> views;
  drawingkit::kit_vector<drawingkit::block_entry> blocks;
  drawingkit::kit_vector<const drawingkit::stored_entity*> entities;
  drawingkit::kit_vector<char> names;
  drawingkit::arena store;
  drawingkit::handle_map entity_index, layer_index, block_index;
  int64_t model_space = -1, paper_space = -1;
  uint64_t next_synthetic = KIT_SYNTHETIC_HANDLE;
  uint32_t layer_cursor = 0, view_cursor = 0;

 private:
  uint32_t add_name(const char* name, size_t length);
};

// A new empty drawing (NULL when it cannot be allocated); kit_unload_drawing
// frees it. Tests build drawings with it without a file.
kit_drawing* kit_create_drawing();

namespace drawingkit {

// The drawing file, read through the installed file functions only.
class kit_reader {
 public:
  kit_reader(FILE* stream, uint64_t length) : stream_(stream), length_(length) {}
  uint64_t length() const { return length_; }
  // Reads n bytes at offset; false (nothing promised in buffer) when the file
  // holds fewer or a read fails.
  bool read_at(uint64_t offset, void* buffer, size_t n);
  // Reads up to n bytes from the current position; the count read (0 at the
  // end). read_failed() tells a failure from the end.
  size_t read(void* buffer, size_t n);
  bool read_failed() const { return failed_; }
  FILE* stream() const { return stream_; }

 private:
  FILE* stream_;
  uint64_t length_;
  bool failed_ = false;
};

}  // namespace drawingkit
