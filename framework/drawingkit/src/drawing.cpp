// The drawing in memory: tables, block lists, the entity store and the
// handle index.
#include "drawing.h"

#include <algorithm>

namespace drawingkit {

namespace {

inline size_t mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return static_cast<size_t>(h);
}

inline size_t round8(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }

}  // namespace

bool handle_map::insert(uint64_t handle, uint32_t value) {
  if ((count_ + 1) * 4 > slots_.size() * 3) grow();
  size_t mask = slots_.size() - 1;
  for (size_t i = mix(handle) & mask;; i = (i + 1) & mask) {
    if (slots_[i].key == 0) {
      slots_[i].key = handle;
      slots_[i].value = value;
      ++count_;
      return true;
    }
    if (slots_[i].key == handle) return false;
  }
}

int64_t handle_map::find(uint64_t handle) const {
  if (handle == 0 || slots_.empty()) return -1;
  size_t mask = slots_.size() - 1;
  for (size_t i = mix(handle) & mask;; i = (i + 1) & mask) {
    if (slots_[i].key == handle) return slots_[i].value;
    if (slots_[i].key == 0) return -1;
  }
}

void handle_map::grow() {
  size_t n = slots_.empty() ? 64 : slots_.size() * 2;
  kit_vector<slot> old(n, slot{0, 0});
  old.swap(slots_);
  count_ = 0;
  for (const slot& s : old)
    if (s.key) insert(s.key, s.value);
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

uint32_t kit_drawing::add_name(const char* name, size_t length) {
  uint32_t offset = static_cast<uint32_t>(names.size());
  if (names.size() + length + 1 > UINT32_MAX) throw std::bad_alloc();
  names.insert(names.end(), name, name + length);
  names.push_back('\0');
  return offset;
}

uint32_t kit_drawing::add_layer(uint64_t handle, const char* name, size_t name_length, int16_t colour,
                                uint8_t frozen, uint8_t off, uint8_t locked, uint8_t deleted) {
  if (handle == 0 || layer_index.find(handle) >= 0 || entity_index.find(handle) >= 0 ||
      block_index.find(handle) >= 0)
    handle = new_handle();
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
  if (handle == 0 || block_index.find(handle) >= 0 || layer_index.find(handle) >= 0 ||
      entity_index.find(handle) >= 0)
    handle = new_handle();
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

uint32_t kit_drawing::add_entity(uint32_t block, const entity_common& e, const void* fields, size_t fields_size,
                                 const void* data, size_t data_size) {
  if (block >= blocks.size()) throw std::bad_alloc();
  if (fields_size > sizeof(kit_entity_record)) fields_size = sizeof(kit_entity_record);
  if (data_size > UINT32_MAX - 16) throw std::bad_alloc();
  if (entities.size() >= UINT32_MAX - 1) throw std::bad_alloc();
  block_entry& b = blocks[block];
  if (b.entities.size() >= UINT32_MAX - 1) throw std::bad_alloc();

  uint8_t flags = 0;
  if (e.thickness != 0) flags |= stored_thickness;
  if (e.extrusion[0] != 0 || e.extrusion[1] != 0 || e.extrusion[2] != 1) flags |= stored_extrusion;
  if (data) flags |= stored_blob;
  if (e.invisible) flags |= stored_invisible;

  size_t size = sizeof(stored_entity);
  if (flags & stored_thickness) size += 8;
  if (flags & stored_extrusion) size += 24;
  size += round8(fields_size);
  if (data) size += sizeof(kit_blob) + data_size;

  unsigned char* p = static_cast<unsigned char*>(store.allocate(size));
  stored_entity* s = reinterpret_cast<stored_entity*>(p);
  uint32_t id = static_cast<uint32_t>(entities.size());
  uint64_t handle = e.handle;
  // One probe of the entity index both checks and takes the handle.
  if (handle == 0 || layer_index.find(handle) >= 0 || block_index.find(handle) >= 0 ||
      !entity_index.insert(handle, id)) {
    handle = new_handle();
    entity_index.insert(handle, id);
  }
  s->handle = handle;
  s->layer = e.layer;
  s->owner = e.owner;
  s->block = block;
  s->list_pos = static_cast<uint32_t>(b.entities.size());
  s->type = e.type;
  s->colour = e.colour;
  s->body_size = static_cast<uint16_t>(fields_size);
  s->flags = flags;
  s->space = e.space;
  p += sizeof(stored_entity);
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
  entities.push_back(s);
  b.entities.push_back(id);
  return id;
}

namespace {

const unsigned char* fields_ptr(const stored_entity* s) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s) + sizeof(stored_entity);
  if (s->flags & stored_thickness) p += 8;
  if (s->flags & stored_extrusion) p += 24;
  return p;
}

}  // namespace

void* kit_drawing::fields_of(uint32_t id) { return const_cast<unsigned char*>(fields_ptr(entities[id])); }

void kit_drawing::read_entity(uint32_t id, kit_entity_header* header, kit_entity_record* record) const {
  const stored_entity* s = entities[id];
  if (header) {
    std::memset(header, 0, sizeof *header);
    header->type = s->type;
    header->colour = s->colour;
    header->invisible = (s->flags & stored_invisible) ? 1 : 0;
    header->space = s->space;
    header->handle = kit_make_handle(s->handle);
    header->layer = kit_make_handle(s->layer);
    header->owner = kit_make_handle(s->owner);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s) + sizeof(stored_entity);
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
    std::memset(record, 0, sizeof *record);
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
             entities.capacity() * sizeof(void*) + entity_index.memory() + layer_index.memory() +
             block_index.memory();
  for (const block_entry& b : blocks) m += b.entities.capacity() * sizeof(uint32_t);
  return m;
}

