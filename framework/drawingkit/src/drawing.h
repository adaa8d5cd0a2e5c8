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
//   - handles: 0 or a handle already used (by an entity, a layer or a block)
//     gets a fresh one from KIT_SYNTHETIC_HANDLE upwards, so that
//     kit_read_entity_at always finds the one entity meant. The indices
//     (handle -> layer, block; each list's handles in order) are built by
//     add_* and finish(); loaders do not touch them.
//   - an entity without type fields and variable data (most of those the
//     converters never draw) is held as its handle and a shared header.
//   - when done: finish() (builds what the kit needs for reading).
#pragma once

#include "kit.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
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

// A random 64-bit value nobody can tell from the file: drawn from the
// system's random source once a process, then stepped at each call.
uint64_t random_seed();

// The hash of handles: simple tabulation over the 8 bytes of a handle, with
// tables drawn at random for each drawing, so that no choice of handles
// makes the handles of a file fall on one slot (the cost of a probe sequence
// does not depend on the handles' values). Filled when a map first outgrows
// what a fixed hash may serve (small_slots).
class handle_hasher {
 public:
  bool ready() const { return !table_.empty(); }
  void prepare();  // throws std::bad_alloc
  uint32_t operator()(uint64_t h) const {
    const uint32_t* t = table_.data();
    uint32_t x = 0;
    for (int i = 0; i < 8; ++i, h >>= 8) x ^= t[i * 256 + (h & 255)];
    return x;
  }
  size_t memory() const { return table_.capacity() * sizeof(uint32_t); }

 private:
  kit_vector<uint32_t> table_;
};

// Open-addressing map of 64-bit handles (never 0) to 32-bit indices
// (handle_map), or set of handles (handle_set), over a drawing's hasher.
// probes() counts the slots looked at, for the tests.
struct keyed_slot {
  uint64_t key;
  uint32_t value;
};
struct key_slot {
  uint64_t key;
};
template <typename Slot>
class basic_handle_map {
 public:
  static constexpr bool has_values = sizeof(Slot) > sizeof(uint64_t);
  // Up to this many slots a fixed hash serves: the worst a file can do to
  // so few is a few thousand probes. Larger maps take the drawing's tables.
  static const size_t small_slots = 256;
  explicit basic_handle_map(handle_hasher* hash) : hash_(hash) {}
  // False (and nothing stored) when the handle is there already.
  bool insert(uint64_t handle, uint32_t value = 0) {
    if ((count_ + 1) * 4 > slots_.size() * 3) grow();
    const size_t mask = slots_.size() - 1;
    for (size_t i = slot_of(handle) & mask;; i = (i + 1) & mask) {
      ++probes_;
      Slot& s = slots_[i];
      if (s.key == handle) return false;
      if (s.key == 0) {
        s.key = handle;
        if constexpr (has_values) s.value = value;
        (void)value;
        ++count_;
        return true;
      }
    }
  }
  // The value (0 in a set), or -1.
  int64_t find(uint64_t handle) const {
    if (handle == 0 || slots_.empty()) return -1;
    const size_t mask = slots_.size() - 1;
    for (size_t i = slot_of(handle) & mask;; i = (i + 1) & mask) {
      ++probes_;
      const Slot& s = slots_[i];
      if (s.key == handle) {
        if constexpr (has_values) return s.value;
        return 0;
      }
      if (s.key == 0) return -1;
    }
  }
  bool contains(uint64_t handle) const { return find(handle) >= 0; }
  size_t size() const { return count_; }
  size_t memory() const { return slots_.capacity() * sizeof(Slot); }
  uint64_t probes() const { return probes_; }
  void clear() {
    kit_vector<Slot>().swap(slots_);
    count_ = 0;
    tabulated_ = false;
  }

 private:
  size_t slot_of(uint64_t h) const {
    if (tabulated_) return (*hash_)(h);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    return static_cast<size_t>(h ^ (h >> 33));
  }
  void grow() {
    if (slots_.size() >= (size_t(1) << 31)) throw std::bad_alloc();  // slots are indexed by 32-bit hashes
    const size_t n = slots_.empty() ? 64 : slots_.size() * 2;
    if (n > small_slots) hash_->prepare();
    kit_vector<Slot> old(n, Slot{});
    old.swap(slots_);
    tabulated_ = n > small_slots;
    count_ = 0;
    for (const Slot& s : old) {
      if (!s.key) continue;
      if constexpr (has_values)
        insert(s.key, s.value);
      else
        insert(s.key);
    }
  }
  handle_hasher* hash_;
  kit_vector<Slot> slots_;
  size_t count_ = 0;
  bool tabulated_ = false;
  mutable uint64_t probes_ = 0;
};
using handle_map = basic_handle_map<keyed_slot>;
using handle_set = basic_handle_map<key_slot>;

// A growable array whose elements never move: chunks of 16, 32, ... elements,
// then of 16 << SmallChunks (65536 by default), so that growing copies
// nothing and leaves at most one chunk partly unused.
template <typename T, unsigned SmallChunks = 12>
class chunked_array {
 public:
  chunked_array() = default;
  chunked_array(const chunked_array&) = delete;
  chunked_array& operator=(const chunked_array&) = delete;
  chunked_array(chunked_array&& o) noexcept : chunks_(std::move(o.chunks_)), size_(o.size_), last_(o.last_) {
    o.size_ = 0;
    o.last_ = nullptr;
  }
  ~chunked_array() {
    for (T* c : chunks_) dwg_hook_free(c);
  }

  void push_back(const T& v) {
    size_t c, at;
    locate(size_, &c, &at);
    if (c == chunks_.size()) {
      void* p = dwg_hook_alloc(chunk_size(c) * sizeof(T));
      if (!p) throw std::bad_alloc();
      try {
        chunks_.push_back(static_cast<T*>(p));
      } catch (...) {
        dwg_hook_free(p);
        throw;
      }
    }
    last_ = &chunks_[c][at];
    *last_ = v;
    ++size_;
  }
  void pop_back() {
    if (!size_) return;
    --size_;
    last_ = size_ ? &(*this)[size_ - 1] : nullptr;
  }
  void clear() {
    for (T* c : chunks_) dwg_hook_free(c);
    kit_vector<T*>().swap(chunks_);
    size_ = 0;
    last_ = nullptr;
  }
  const T& operator[](size_t i) const {
    size_t c, at;
    locate(i, &c, &at);
    return chunks_[c][at];
  }
  T& operator[](size_t i) {
    size_t c, at;
    locate(i, &c, &at);
    return chunks_[c][at];
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& front() const { return (*this)[0]; }
  const T& back() const { return *last_; }
  T& back() { return *last_; }
  size_t memory() const {
    size_t m = chunks_.capacity() * sizeof(T*);
    for (size_t c = 0; c < chunks_.size(); ++c) m += chunk_size(c) * sizeof(T);
    return m;
  }

  class const_iterator {
   public:
    const_iterator(const chunked_array* a, size_t i) : a_(a), i_(i) {}
    const T& operator*() const { return (*a_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator!=(const const_iterator& o) const { return i_ != o.i_; }

   private:
    const chunked_array* a_;
    size_t i_;
  };
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size_); }

 private:
  static const size_t small_chunks = SmallChunks;                   // of 16 << k elements
  static const size_t small_total = 16 * ((size_t(1) << small_chunks) - 1);  // 65520 by default
  static const size_t big_shift = 4 + SmallChunks;
  static size_t chunk_size(size_t c) { return c < small_chunks ? size_t(16) << c : size_t(1) << big_shift; }
  static void locate(size_t i, size_t* c, size_t* at) {
    if (i < small_total) {
      const size_t k = 63 - static_cast<size_t>(__builtin_clzll(static_cast<unsigned long long>(i / 16 + 1)));
      *c = k;
      *at = i - 16 * ((size_t(1) << k) - 1);
    } else {
      *c = small_chunks + ((i - small_total) >> big_shift);
      *at = (i - small_total) & ((size_t(1) << big_shift) - 1);
    }
  }
  kit_vector<T*> chunks_;
  size_t size_ = 0;
  T* last_ = nullptr;  // the last element, when there is one
};

const uint32_t light_item = 0x80000000u;

// A block's list: each entity's handle and item (see block_entry), in groups
// of 32 that hold their first handle and their first stored item whole and
// each entity's as 16-bit steps from them (a light item as its style's
// index, top bit set), as lists mostly go: 4.5 bytes an entity. A group
// whose steps do not fit holds its handles and items whole.
class entity_list {
 public:
  size_t size() const { return size_; }
  uint64_t handle(size_t i) const { return handle_in(groups_[i / group_size], i % group_size); }
  uint32_t item(size_t i) const { return item_in(groups_[i / group_size], i % group_size); }
  // Both, finding their group once.
  uint32_t item(size_t i, uint64_t* handle) const {
    const group& g = groups_[i / group_size];
    *handle = handle_in(g, i % group_size);
    return item_in(g, i % group_size);
  }
  // Throws std::bad_alloc, with nothing added.
  void push_back(uint64_t handle, uint32_t item) {
    const size_t k = size_ % group_size;
    if (k && add_step(groups_.back(), k, handle, item)) return;
    push_back_whole(handle, item);
  }
  void pop_back();
  size_t memory() const { return groups_.memory() + wide_.memory(); }

 private:
  static const size_t group_size = 32;
  static const uint16_t light_step = 0x8000;
  static const uint32_t no_item = 0xFFFFFFFFu;
  struct group {
    uint64_t handle;   // the first entity's
    uint32_t item;     // the first stored entity's, or no_item
    uint32_t wide;     // 0, or 1 + the index in wide_ of the whole handles and items
    uint16_t handle_step[group_size];
    uint16_t item_step[group_size];
  };
  struct wide_group {
    uint64_t handles[group_size];
    uint32_t items[group_size];
  };
  uint64_t handle_in(const group& g, size_t k) const {
    if (g.wide) return wide_[g.wide - 1].handles[k];
    return g.handle + g.handle_step[k];
  }
  uint32_t item_in(const group& g, size_t k) const {
    if (g.wide) return wide_[g.wide - 1].items[k];
    const uint16_t s = g.item_step[k];
    return (s & light_step) ? light_item | (s & ~light_step) : g.item + s;
  }
  // Adds the entity to g (not wide) as its k-th, by steps; false when they
  // do not fit.
  bool add_step(group& g, size_t k, uint64_t handle, uint32_t item) {
    const bool light = (item & light_item) != 0;
    const uint32_t base = light || g.item != no_item ? g.item : item;
    const bool fits = !g.wide && handle >= g.handle && handle - g.handle < 65536 &&
                      (light ? (item & ~light_item) < light_step : item >= base && item - base < light_step);
    if (!fits) return false;
    g.item = base;
    g.handle_step[k] = static_cast<uint16_t>(handle - g.handle);
    g.item_step[k] = static_cast<uint16_t>(light ? light_step | (item & ~light_item) : item - base);
    ++size_;
    return true;
  }
  // push_back past the steps' way: a new group, or a wide one.
  void push_back_whole(uint64_t handle, uint32_t item);
  chunked_array<group, 8> groups_;
  chunked_array<wide_group, 6> wide_;
  size_t size_ = 0;
};

// The entity store: chunks of whole pages that never move, each entity at a
// 4-byte aligned place named by its item, the place's offset / 4 over all
// pages as if they lay end to end, so that a list item finds its entity with
// no table of pointers. Items stay below 2^31 (light_item).
class entity_store {
 public:
  entity_store() = default;
  entity_store(const entity_store&) = delete;
  entity_store& operator=(const entity_store&) = delete;
  ~entity_store();
  // size bytes (rounded up to 4), 4-aligned, uninitialised; *item names them.
  unsigned char* allocate(size_t size, uint32_t* item) {
    size = (size + 3) & ~static_cast<size_t>(3);
    if (end_ - used_ < size) grow(size);
    *item = static_cast<uint32_t>(used_ >> 2);
    used_ += size;
    return at(*item);
  }
  unsigned char* at(uint32_t item) const {
    return pages_[item >> (page_shift - 2)] + (static_cast<size_t>(item & (page_items - 1)) << 2);
  }
  size_t memory() const {
    return total_ + pages_.capacity() * sizeof(unsigned char*) + chunks_.capacity() * sizeof(void*);
  }

 private:
  // A new chunk with room for size bytes (a multiple of 4); throws
  // std::bad_alloc with the store as it was.
  void grow(size_t size);
  static const unsigned page_shift = 12;  // pages of 4096 bytes
  static const uint32_t page_items = 1u << (page_shift - 2);
  kit_vector<unsigned char*> pages_;
  kit_vector<void*> chunks_;
  size_t used_ = 0, end_ = 0;  // offsets of the next free byte and of the end of the last chunk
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
  // The list, one item per entity: the entity's item in the store (see
  // entity_store), or light_item | the index of the entity's light style;
  // and the handle of each entity.
  entity_list entities;
  // Positions in handle order, when the handles are not in list order.
  bool sorted = true;
  uint64_t last_handle = 0;
  kit_vector<uint32_t> by_handle;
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

// An entity with nothing but its header, as most entities the converters
// never draw are (TEXT, POINT, DIMENSION, HATCH, ...): no type fields, no
// variable data, no thickness, the extrusion (0, 0, 1), on a layer of the
// table. Such entities share one of these per distinct header; their list
// item names it.
struct light_style {
  int16_t type, colour;
  uint32_t layer;        // index in kit_drawing::layers
  uint16_t owner;        // 0: none, 1: its block record, else light_owners[owner - 2]
  uint8_t invisible;
  uint8_t space;
};

// How any other entity sits in the store (4-byte aligned, read with memcpy):
// a 32-bit tag: the index of its head in kit_drawing::heads (entities share
// them, as light entities their styles), or explicit_head and then the head
// itself, or moved_head and then the item of its new place (see
// write_back_patch); the layer's handle when it is no layer of the table (or
// past the index's range); the owner when neither its block record nor
// none; the thickness when not 0; the extrusion when not (0, 0, 1); the type
// fields; the variable data (a kit_blob). An entity takes 8 bytes at least.
// The type fields are held sparsely, as 8-byte words (a short last word
// with 0 after the fields' end). Most entities name a kind (entity_kind):
// their type, the fields' size and which words are 0, which 1.0 (bit for
// bit: -0.0 and any NaN are neither) and which are held; then only the
// words held follow. When the kinds are too many, an entity is of
// explicit_kind: its type (16 bits, then 16 bits 0), a 32-bit shape (bits
// 0..11 the fields' size in bytes, bits 12..31 which of the first 20 words
// are held), for fields of more than 20 words one 32-bit mask for each
// further 32, then the words held, a word being left out when 0.
struct stored_entity {
  uint16_t kind;         // index in kit_drawing::kinds, or explicit_kind
  int16_t colour;
  uint16_t layer;        // index in kit_drawing::layers, or no_layer_index
  uint8_t flags;         // stored_* below
  uint8_t space;
};
static_assert(sizeof(stored_entity) == 8, "stored entity head is 8 bytes");
const uint16_t no_layer_index = 0xFFFF;
enum : uint8_t {
  stored_thickness = 1,
  stored_extrusion = 2,
  stored_blob = 4,
  stored_invisible = 8,
  stored_owner = 16,     // an owner other than its block record follows
  stored_unowned = 32,   // no owner
  stored_layer = 64,     // the layer's handle follows
};
const uint32_t explicit_head = 0xFFFFFFFFu, moved_head = 0xFFFFFFFEu;
const uint32_t max_heads = 1u << 20;
const uint16_t explicit_kind = 0xFFFF;
struct entity_kind {
  int16_t type;
  uint16_t size;         // the type fields' size in bytes
  uint16_t held;         // words held in the store
  uint32_t codes;        // offset in kit_drawing::kind_codes: one word_* a word
  // Fields of at most mask_words words: bit i set when word i is held, or
  // is 1.0 (the codes as bits). 0 for longer fields.
  uint64_t held_mask, one_mask;
};
const size_t mask_words = 64;
enum : uint8_t { word_zero = 0, word_one = 1, word_held = 2 };
const unsigned shape_size_bits = 12;
const unsigned shape_words = 20;   // words whose bits the shape holds

// A run of handles taken in ascending order, all in one list: its positions
// start .. start + count - 1 of the list of `block`.
struct taken_run {
  uint32_t block, start, count;
};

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
  // Stores the entity and appends it to the list of `block`; returns its list
  // item (for an entity with type fields, its id: see fields_of).
  uint32_t add_entity(uint32_t block, const drawingkit::entity_common& e, const void* fields, size_t fields_size,
                      const void* data = nullptr, size_t data_size = 0);
  // Ends the adding: orders the lists' handles for reading by handle and lets
  // go of what only the adding needed. Adding again afterwards still works.
  void finish();

  // Reading (the kit).
  // The type fields of an entity added with some (to patch a reference
  // resolved late); nullptr for a light item. The fields are a copy, written
  // back at the next call of fields_of, add_entity or finish (reading the
  // entity before then reads the copy): one entity's at a time.
  void* fields_of(uint32_t item);
  int64_t block_by_handle(uint64_t handle) const { return block_index.find(handle); }
  int64_t layer_by_handle(uint64_t handle) const { return layer_index.find(handle); }
  // The position of the entity with this handle in the list of `block`, or -1.
  int64_t position_in(uint32_t block, uint64_t handle);
  const char* name(uint32_t offset) const { return names.data() + offset; }
  // Fills the kit's buffers from the entity at this position of a list.
  // With `dirty` (see kit_next_entity_reusing), the record's bytes from
  // *dirty on are taken to be 0 and left alone, and *dirty is set to the end
  // of the bytes the read may have left non-zero.
  void read_entity(uint32_t block, uint32_t position, kit_entity_header* header, kit_entity_record* record,
                   size_t* dirty = nullptr) const;
  // Bytes held, for the memory figure.
  size_t memory() const;
  // Slots the handle indices, and the DXF loader's name indices, looked at
  // so far (for the tests).
  uint64_t index_probes() const;
  uint64_t name_probes = 0;

  drawingkit::kit_vector<drawingkit::layer_entry> layers;
  drawingkit::kit_vector<drawingkit::view_entry> views;
  drawingkit::kit_vector<drawingkit::block_entry> blocks;
  drawingkit::kit_vector<drawingkit::light_style> light_styles;
  drawingkit::kit_vector<uint64_t> light_owners;
  drawingkit::kit_vector<char> names;
  drawingkit::kit_vector<drawingkit::entity_kind> kinds;
  drawingkit::kit_vector<uint8_t> kind_codes;
  drawingkit::kit_vector<drawingkit::stored_entity> heads;
  drawingkit::entity_store store;
  drawingkit::handle_hasher hash;
  drawingkit::handle_map layer_index{&hash}, block_index{&hash};
  int64_t model_space = -1, paper_space = -1;
  uint32_t layer_cursor = 0, view_cursor = 0;

 private:
  uint32_t add_name(const char* name, size_t length);
  // The handle a new entity, layer or block gets: its own when given and not
  // taken yet, else a fresh one (*fresh set: a synthetic handle, taken by
  // being below next_synthetic_). mark_taken marks one taken.
  uint64_t choose_handle(uint64_t handle, bool* fresh);
  static const uint32_t no_block = 0xFFFFFFFFu;
  // Marks a handle taken that is not: at this position of the list of
  // `block`, or no_block for a layer or a block record.
  void mark_taken(uint64_t handle, uint32_t block, uint32_t position);
  uint64_t take_table_handle(uint64_t handle);
  // The kind of fields of this type, size and words' codes (explicit_kind
  // when there are too many kinds): for at most mask_words words the codes
  // as the bits of held and one (codes unused, may be null), else codes.
  // Entities of a type mostly come with the fields of the one before.
  uint16_t kind_of(int16_t type, size_t size, size_t count, uint64_t held, uint64_t one, const uint8_t* codes) {
    uint16_t& last = last_kind_[static_cast<uint16_t>(type) % last_kinds];
    if (last && count <= drawingkit::mask_words) {
      const drawingkit::entity_kind& k = kinds[last - 1u];
      if (k.type == type && k.size == size && k.held_mask == held && k.one_mask == one)
        return static_cast<uint16_t>(last - 1u);
    }
    return kind_past_masks(type, size, count, held, one, codes, last);
  }
  // kind_of past the masks' look at the last kind of the type.
  uint16_t kind_past_masks(int16_t type, size_t size, size_t count, uint64_t held, uint64_t one,
                           const uint8_t* codes, uint16_t& last);
  // kind_of past the last kind of the type (`last`, set to the kind found).
  uint16_t find_kind(int16_t type, size_t size, const uint8_t* codes, size_t count, uint16_t& last);
  // The index of a head in heads, or explicit_head when there are too many.
  uint32_t head_of(const drawingkit::stored_entity& head);
  struct last_head;
  // The slot of last_heads_ of a head's key (head_key), by a hash of it.
  last_head& last_head_of(uint64_t key) {
    static_assert(last_head_slots == 64, "six bits of the hash pick the slot");
    return last_heads_[(key * 0x9E3779B97F4A7C15ull) >> 58];
  }
  // The head of the entity at s; returns where the parts after it begin.
  const unsigned char* head_at(const unsigned char* s, drawingkit::stored_entity* head) const;
  // The head and type of the entity at s, and where its fields begin.
  int16_t type_at(const unsigned char* s, const unsigned char** fields, drawingkit::stored_entity* head) const;
  // Expands fields of this kind (beginning at p) into out, writing every
  // byte of their words; returns the end of the fields in the store and
  // their size in words.
  const unsigned char* get_fields(uint16_t kind, const unsigned char* p, unsigned char* out, size_t* words) const;
  // The store's place of an entity, past any move.
  const unsigned char* entity_at(uint32_t item) const {
    const unsigned char* p = store.at(item);
    uint32_t tag;
    std::memcpy(&tag, p, 4);
    return tag == drawingkit::moved_head ? moved_entity_at(p) : p;
  }
  // entity_at past the place p of a moved entity.
  const unsigned char* moved_entity_at(const unsigned char* p) const;
  // Writes the fields fields_of handed out back into the store.
  void write_back_patch();
  uint32_t light_style_of(uint32_t block, const drawingkit::entity_common& e);
  void sort_handles(drawingkit::block_entry& b);

  bool taken(uint64_t handle) const;
  uint16_t layer_slot(uint64_t layer);

  // While adding: the handles the file gave that are taken (synthetic ones,
  // below next_synthetic_, are all taken). Those of entities above every one
  // before them (as a file mostly gives them) are named by runs of list
  // positions (the lists hold the handles already), searched by halves; the
  // others are in taken_; none is above max_taken_. And the light styles by
  // header.
  drawingkit::chunked_array<drawingkit::taken_run> runs_;
  uint64_t max_taken_ = 0;
  mutable uint64_t run_steps_ = 0;
  drawingkit::handle_set taken_{&hash};
  drawingkit::handle_map styles_{&hash}, owners_{&hash};
  drawingkit::handle_map kinds_{&hash};  // by a hash of their type, size and codes
  drawingkit::handle_map heads_{&hash};  // by their bits
  static const size_t last_kinds = 64;
  uint16_t last_kind_[last_kinds] = {};  // by type: 1 + the last kind of fields given, or 0
  struct last_head {
    uint64_t key;        // 0: none
    uint32_t index;
  };
  static const size_t last_head_slots = 64;
  last_head last_heads_[last_head_slots] = {};  // heads given lately, by a hash of their key
  bool taken_complete_ = true;  // false once finish() let taken_ go
  uint64_t next_synthetic_ = KIT_SYNTHETIC_HANDLE;
  // Layers entities named lately, and their slots.
  struct recent_layer {
    uint64_t handle = 0;
    uint16_t slot = drawingkit::no_layer_index;
  };
  static const size_t recent_layers = 16;
  recent_layer recent_layers_[recent_layers];
  // The fields fields_of handed out, of entity patch_item_.
  bool patch_pending_ = false;
  uint32_t patch_item_ = 0;
  kit_entity_record patch_;
};
// A new empty drawing (NULL when it cannot be allocated); kit_unload_drawing
// frees it. Tests build drawings with it without a file.
kit_drawing* kit_create_drawing();
