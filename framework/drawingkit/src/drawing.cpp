// The drawing in memory: tables, block lists, the entity store and the
// handle index.
#include "drawing.h"

#include <algorithm>
#include <chrono>
#include <random>

namespace drawingkit {

namespace {

inline size_t round8(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }

uint64_t split_mix(uint64_t* state) {
  uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A seed nobody can tell from the file: drawn from the system's random
// source once a process (with the clock, should that fail), then stepped
// for each table.
uint64_t table_seed() {
  static uint64_t state = 0;
  static bool drawn = false;
  if (!drawn) {
    try {
      std::random_device device;
      state = (static_cast<uint64_t>(device()) << 32) ^ device();
    } catch (...) {
    }
    state ^= static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    drawn = true;
  }
  return split_mix(&state);
}

}  // namespace

uint64_t random_seed() { return table_seed(); }

void handle_hasher::prepare() {
  if (ready()) return;
  kit_vector<uint32_t> t(8 * 256);
  uint64_t state = table_seed() ^ reinterpret_cast<uintptr_t>(this);
  for (uint32_t& x : t) x = static_cast<uint32_t>(split_mix(&state) >> 32);
  table_.swap(t);
}

int16_t vertex_flags_for(int16_t polyline_flags, int16_t vertex_flags, bool face_record) {
  const int kinds = 32 | 64 | 128;
  int f = vertex_flags & ~kinds;
  if (polyline_flags & 8)
    f |= 32;
  else if (polyline_flags & 16)
    f |= 64;
  else if (polyline_flags & 64)
    f |= face_record ? 128 : 64 | 128;
  return static_cast<int16_t>(f);
}

arena::~arena() {
  while (head_) {
    chunk* next = head_->next;
    dwg_hook_free(head_);
    head_ = next;
  }
}

void* arena::allocate(size_t size) {
  size = round8(size);
  const size_t head = round8(sizeof(chunk));
  if (!head_ || head_->size - head_->used < size) {
    // Chunks grow with the store (about 1/8 of what is held), so that a big
    // drawing needs few of them and a small one wastes little.
    size_t want = std::max<size_t>(size, std::min<size_t>(std::max<size_t>(total_ / 8, 4096), 16u << 20));
    if (want > static_cast<size_t>(-1) - head) throw std::bad_alloc();
    void* p = dwg_hook_alloc(head + want);
    if (!p) throw std::bad_alloc();
    chunk* c = static_cast<chunk*>(p);
    c->next = head_;
    c->size = want;
    c->used = 0;
    head_ = c;
    total_ += head + want;
  }
  void* p = reinterpret_cast<unsigned char*>(head_) + head + head_->used;
  head_->used += size;
  return p;
}

}  // namespace drawingkit

using namespace drawingkit;

kit_drawing* kit_create_drawing() {
  void* p = dwg_hook_alloc(sizeof(kit_drawing));
  if (!p) return nullptr;
  return new (p) kit_drawing();
}

uint32_t kit_drawing::add_name(const char* name, size_t length) {
  uint32_t offset = static_cast<uint32_t>(names.size());
  if (names.size() + length + 1 > UINT32_MAX) throw std::bad_alloc();
  names.insert(names.end(), name, name + length);
  names.push_back('\0');
  return offset;
}

bool kit_drawing::taken(uint64_t handle) const {
  // Every handle of taken_ lies below the run's last.
  if (taken_run_.empty() || handle > taken_run_.back()) return false;
  size_t lo = 0, hi = taken_run_.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    ++run_steps_;
    if (taken_run_[mid] < handle)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo < taken_run_.size() && taken_run_[lo] == handle) return true;
  return taken_.contains(handle);
}

bool kit_drawing::take(uint64_t handle) {
  if (taken_run_.empty() || handle > taken_run_.back()) {
    taken_run_.push_back(handle);
    return true;
  }
  if (taken(handle)) return false;
  return taken_.insert(handle);
}

uint64_t kit_drawing::take_handle(uint64_t handle) {
  if (!taken_complete_) {
    // Adding after finish(): the handles given so far are taken again.
    for (const layer_entry& l : layers) take(l.handle);
    for (const block_entry& b : blocks) {
      take(b.handle);
      for (uint64_t h : b.handles) take(h);
    }
    taken_complete_ = true;
  }
  // Every synthetic handle below next_synthetic_ is taken; those above it
  // that the file gave are taken (take), and the fresh ones pass over them.
  const bool synthetic_taken = handle >= KIT_SYNTHETIC_HANDLE && handle < next_synthetic_;
  if (handle != 0 && !synthetic_taken && take(handle)) return handle;
  while (taken(next_synthetic_)) ++next_synthetic_;
  if (next_synthetic_ == 0) throw std::bad_alloc();  // all 2^64 handles given out
  return next_synthetic_++;
}

uint32_t kit_drawing::add_layer(uint64_t handle, const char* name, size_t name_length, int16_t colour,
                                uint8_t frozen, uint8_t off, uint8_t locked, uint8_t deleted) {
  handle = take_handle(handle);
  layer_entry e{};
  e.handle = handle;
  e.name = add_name(name, name_length);
  e.colour = colour;
  e.deleted = deleted;
  e.frozen = frozen;
  e.off = off;
  e.locked = locked;
  uint32_t index = static_cast<uint32_t>(layers.size());
  layers.push_back(e);
  layer_index.insert(handle, index);
  return index;
}

uint32_t kit_drawing::add_view(const view_entry& view, const char* name, size_t name_length) {
  view_entry e = view;
  e.name = add_name(name, name_length);
  views.push_back(e);
  return static_cast<uint32_t>(views.size() - 1);
}

uint32_t kit_drawing::add_block(uint64_t handle, const char* name, size_t name_length, const double base[3],
                                int16_t flags) {
  handle = take_handle(handle);
  uint32_t index = static_cast<uint32_t>(blocks.size());
  blocks.emplace_back();
  block_entry& b = blocks.back();
  b.handle = handle;
  b.name = add_name(name, name_length);
  b.flags = flags;
  for (int i = 0; i < 3; ++i) b.base[i] = base ? base[i] : 0.0;
  b.list = kit_list{this, index, 0};
  block_index.insert(handle, index);
  return index;
}

namespace {

// A light style's header packed into one key (never 0: its top bit is set).
// Bits: 63 set, 55..62 type, 39..54 colour, 19..38 layer, 3..18 owner,
// 2 invisible, 0..1 space.
uint64_t style_key(const light_style& s) {
  return (1ull << 63) | (static_cast<uint64_t>(s.type) << 55) |
         (static_cast<uint64_t>(static_cast<uint16_t>(s.colour)) << 39) | (static_cast<uint64_t>(s.layer) << 19) |
         (static_cast<uint64_t>(s.owner) << 3) | (static_cast<uint64_t>(s.invisible & 1) << 2) | (s.space & 3);
}

const uint32_t max_light_styles = 1u << 20;
const uint32_t max_light_layer = (1u << 20) - 1;  // the layer index's bits in the key
const size_t max_light_owners = 65535 - 2;

}  // namespace

// The light style of an entity without fields or data, or light_item when
// it cannot be light (its header holds more than a style says).
uint32_t kit_drawing::light_style_of(uint32_t block, const entity_common& e) {
  if (e.thickness != 0 || e.extrusion[0] != 0 || e.extrusion[1] != 0 || e.extrusion[2] != 1) return light_item;
  if (e.space > 3 || e.type <= 0 || e.type > 255) return light_item;
  int64_t layer = layer_index.find(e.layer);
  if (layer < 0 || layer > static_cast<int64_t>(max_light_layer)) return light_item;
  uint16_t owner = e.owner == 0 ? 0 : e.owner == blocks[block].handle ? 1 : 2;
  if (owner == 2) {
    int64_t known = owners_.find(e.owner);
    if (known < 0) {
      if (light_owners.size() >= max_light_owners) return light_item;
      known = static_cast<int64_t>(light_owners.size());
      light_owners.push_back(e.owner);
      owners_.insert(e.owner, static_cast<uint32_t>(known));
    }
    owner = static_cast<uint16_t>(known + 2);
  }
  light_style s{e.type, e.colour, static_cast<uint32_t>(layer), owner, static_cast<uint8_t>(e.invisible ? 1 : 0),
                e.space};
  const uint64_t key = style_key(s);
  int64_t known = styles_.find(key);
  if (known >= 0) return static_cast<uint32_t>(known);
  if (light_styles.size() >= max_light_styles) return light_item;
  uint32_t index = static_cast<uint32_t>(light_styles.size());
  light_styles.push_back(s);
  styles_.insert(key, index);
  return index;
}

uint32_t kit_drawing::add_entity(uint32_t block, const entity_common& e, const void* fields, size_t fields_size,
                                 const void* data, size_t data_size) {
  if (block >= blocks.size()) throw std::bad_alloc();
  if (fields_size > sizeof(kit_entity_record)) fields_size = sizeof(kit_entity_record);
  if (data_size > UINT32_MAX - 16) throw std::bad_alloc();
  block_entry& b = blocks[block];
  if (b.entities.size() >= UINT32_MAX - 1) throw std::bad_alloc();
  const uint64_t handle = take_handle(e.handle);

  uint32_t item = light_item;
  if (fields_size == 0 && !data) item = light_style_of(block, e);
  if (item != light_item) {
    item |= light_item;
  } else {
    if (entities.size() >= light_item - 1) throw std::bad_alloc();
    uint8_t flags = 0;
    if (e.owner == 0)
      flags |= stored_unowned;
    else if (e.owner != b.handle)
      flags |= stored_owner;
    if (e.thickness != 0) flags |= stored_thickness;
    if (e.extrusion[0] != 0 || e.extrusion[1] != 0 || e.extrusion[2] != 1) flags |= stored_extrusion;
    if (data) flags |= stored_blob;
    if (e.invisible) flags |= stored_invisible;

    size_t size = sizeof(stored_entity);
    if (flags & stored_owner) size += 8;
    if (flags & stored_thickness) size += 8;
    if (flags & stored_extrusion) size += 24;
    size += round8(fields_size);
    if (data) size += sizeof(kit_blob) + data_size;

    unsigned char* p = static_cast<unsigned char*>(store.allocate(size));
    stored_entity* s = reinterpret_cast<stored_entity*>(p);
    s->layer = e.layer;
    s->type = e.type;
    s->colour = e.colour;
    s->body_size = static_cast<uint16_t>(fields_size);
    s->flags = flags;
    s->space = e.space;
    p += sizeof(stored_entity);
    if (flags & stored_owner) {
      std::memcpy(p, &e.owner, 8);
      p += 8;
    }
    if (flags & stored_thickness) {
      std::memcpy(p, &e.thickness, 8);
      p += 8;
    }
    if (flags & stored_extrusion) {
      std::memcpy(p, e.extrusion, 24);
      p += 24;
    }
    if (fields_size) std::memcpy(p, fields, fields_size);
    p += round8(fields_size);
    if (data) {
      kit_blob* blob = reinterpret_cast<kit_blob*>(p);
      blob->size = static_cast<uint32_t>(data_size);
      blob->reserved = 0;
      if (data_size) std::memcpy(p + sizeof(kit_blob), data, data_size);
    }
    item = static_cast<uint32_t>(entities.size());
    entities.push_back(s);
  }
  // The handle first: a list item is only ever there with its handle.
  b.handles.push_back(handle);
  try {
    b.entities.push_back(item);
  } catch (...) {
    b.handles.pop_back();
    throw;
  }
  if (b.last_handle > handle) b.sorted = false;
  b.last_handle = handle;
  return item;
}

void kit_drawing::sort_handles(block_entry& b) {
  kit_vector<uint32_t> order;
  order.reserve(b.handles.size());
  for (uint32_t i = 0; i < b.handles.size(); ++i) order.push_back(i);
  std::sort(order.begin(), order.end(), [&b](uint32_t x, uint32_t y) { return b.handles[x] < b.handles[y]; });
  b.by_handle.swap(order);
}

void kit_drawing::finish() {
  for (block_entry& b : blocks)
    if (!b.sorted && b.by_handle.size() != b.handles.size()) sort_handles(b);
  // Only the adding needs these.
  taken_.clear();
  drawingkit::kit_vector<uint64_t>().swap(taken_run_);
  taken_complete_ = false;
  styles_.clear();
  owners_.clear();
}

int64_t kit_drawing::position_in(uint32_t block, uint64_t handle) {
  if (block >= blocks.size()) return -1;
  block_entry& b = blocks[block];
  if (!b.sorted && b.by_handle.size() != b.handles.size()) {
    try {
      sort_handles(b);
    } catch (const std::bad_alloc&) {
      for (size_t i = 0; i < b.handles.size(); ++i)
        if (b.handles[i] == handle) return static_cast<int64_t>(i);
      return -1;
    }
  }
  // Binary search: the same few steps whatever the handles are.
  size_t lo = 0, hi = b.handles.size();
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    size_t at = b.sorted ? mid : b.by_handle[mid];
    uint64_t h = b.handles[at];
    if (h == handle) return static_cast<int64_t>(at);
    if (h < handle)
      lo = mid + 1;
    else
      hi = mid;
  }
  return -1;
}

namespace {

const unsigned char* fields_ptr(const stored_entity* s) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s) + sizeof(stored_entity);
  if (s->flags & stored_owner) p += 8;
  if (s->flags & stored_thickness) p += 8;
  if (s->flags & stored_extrusion) p += 24;
  return p;
}

}  // namespace

void* kit_drawing::fields_of(uint32_t item) {
  if ((item & light_item) || item >= entities.size()) return nullptr;
  return const_cast<unsigned char*>(fields_ptr(entities[item]));
}

void kit_drawing::read_entity(uint32_t block, uint32_t position, kit_entity_header* header,
                              kit_entity_record* record) const {
  const block_entry& b = blocks[block];
  const uint32_t item = b.entities[position];
  if (record) std::memset(record, 0, sizeof *record);
  if (item & light_item) {
    if (!header) return;
    const light_style& l = light_styles[item & ~light_item];
    std::memset(header, 0, sizeof *header);
    header->type = l.type;
    header->colour = l.colour;
    header->invisible = l.invisible;
    header->space = l.space;
    header->handle = kit_make_handle(b.handles[position]);
    header->layer = kit_make_handle(layers[l.layer].handle);
    header->owner = kit_make_handle(l.owner == 0 ? 0 : l.owner == 1 ? b.handle : light_owners[l.owner - 2]);
    header->extrusion[2] = 1.0;
    return;
  }
  const stored_entity* s = entities[item];
  if (header) {
    std::memset(header, 0, sizeof *header);
    header->type = s->type;
    header->colour = s->colour;
    header->invisible = (s->flags & stored_invisible) ? 1 : 0;
    header->space = s->space;
    header->handle = kit_make_handle(b.handles[position]);
    header->layer = kit_make_handle(s->layer);
    header->owner = kit_make_handle((s->flags & stored_unowned) ? 0 : b.handle);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s) + sizeof(stored_entity);
    if (s->flags & stored_owner) {
      uint64_t owner;
      std::memcpy(&owner, p, 8);
      header->owner = kit_make_handle(owner);
      p += 8;
    }
    if (s->flags & stored_thickness) {
      std::memcpy(&header->thickness, p, 8);
      p += 8;
    }
    if (s->flags & stored_extrusion)
      std::memcpy(header->extrusion, p, 24);
    else
      header->extrusion[2] = 1.0;
  }
  if (record) {
    const unsigned char* p = fields_ptr(s);
    std::memcpy(record->bytes, p, s->body_size);
    if (s->flags & stored_blob) {
      kit_data data = reinterpret_cast<const kit_blob*>(p + round8(s->body_size));
      if (s->type == KIT_TYPE_LWPOLYLINE) record->lwpolyline.data = data;
      if (s->type == KIT_TYPE_SPLINE) record->spline.data = data;
    }
  }
}

size_t kit_drawing::memory() const {
  size_t m = store.memory() + names.capacity() + layers.capacity() * sizeof(layer_entry) +
             views.capacity() * sizeof(view_entry) + blocks.capacity() * sizeof(block_entry) +
             entities.capacity() * sizeof(void*) + light_styles.capacity() * sizeof(light_style) +
             light_owners.capacity() * sizeof(uint64_t) + hash.memory() + layer_index.memory() +
             block_index.memory() + taken_.memory() + taken_run_.capacity() * sizeof(uint64_t) + styles_.memory() +
             owners_.memory();
  for (const block_entry& b : blocks)
    m += b.entities.memory() + b.handles.memory() + b.by_handle.capacity() * sizeof(uint32_t);
  return m;
}

uint64_t kit_drawing::index_probes() const {
  return layer_index.probes() + block_index.probes() + taken_.probes() + run_steps_ + styles_.probes() +
         owners_.probes() + name_probes;
}
