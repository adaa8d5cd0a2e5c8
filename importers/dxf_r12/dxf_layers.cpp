/*
 * Keeps the layers of one import in a table of slots with a hash index by name, and sends the host
 * the layer, shader and selection requests. define_layer takes a slot, names it and announces the
 * layer; select_entity_shader later picks layer and shader for an entity, creating shaders as
 * colours first appear. Host numbers are not returned by the host but counted here, so a counter
 * must advance exactly once with its request. Both reset functions have to run before the state
 * serves a new import.
 */
#include "dxf_layers.h"

#include "aci_color.h"
#include "dxf_state.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace dxf {

qlong slot_count = 0;
qlong current_layer = -1;
qlong last_sent_layer = 0;
qlong force_layer_request = 1;
qlong host_layer_count = 0;
qlong shader_count = 0;
rgb_color auto_color = {0, 0, 0};

namespace {

// The slot table keeps its storage from one import to the next.
std::vector<layer_slot> layer_table;
using layer_key_t = name_key<layer_name_significant>;
using layer_key_hash = name_key_hash<layer_name_significant>;
// Slot index by the first 23 characters of its name.
std::unordered_map<layer_key_t, qlong, layer_key_hash> layer_index;
// The last name found, and its slot: entities come in runs on one layer
// (every VERTEX of a POLYLINE names it again). -1: nothing remembered.
layer_key_t last_found_key;
qlong last_found_slot = -1;

struct color_cache_entry {
  std::uint16_t used;
  qlong shader;
};
color_cache_entry color_shader_cache[256];

layer_key_t layer_key(const char* name) { return layer_key_t::of(name); }

// Counts in steps of 64 with red as the fastest digit. From black it gives (64, 0, 0), (128, 0,
// 0), (192, 0, 0), then (64, 64, 0). Green and blue wrap to 64 on reaching 192, so once blue has
// left 0 the colours repeat in a cycle of twelve.
void step_auto_color() {
  rgb_color& c = auto_color;
  if (c.r < 192) {
    c.r = std::uint8_t(c.r + 64);
  } else {
    c.r = 64;
    c.g = std::uint8_t(c.g + 64);
  }
  if (c.g >= 192) {
    c.g = 64;
    c.b = std::uint8_t(c.b + 64);
  }
  if (c.b >= 192) c.b = 64;
}

bool shaders_by_layers_on() { return import_settings && import_settings->shaders_by_layers; }

}  // namespace

void reset_layer_selection() {
  auto_color = {0, 0, 0};
  last_sent_layer = 0;
  force_layer_request = 1;
  host_layer_count = 0;
  shader_count = 0;
  // Cached shader numbers count from the shader_count just reset, so none may survive into the
  // next import.
  for (auto& e : color_shader_cache) e.used = 0;
}

void reset_layer_table() {
  last_found_slot = -1;
  slot_count = 0;
  current_layer = -1;
  layer_index.clear();
}

qlong new_layer_slot() {
  try {
    // Growing the table can move every slot: a layer_slot pointer must not be kept across this
    // call.
    if (std::size_t(slot_count) >= layer_table.size()) layer_table.resize(std::size_t(slot_count) + 1);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  qlong index = slot_count++;
  layer_slot& s = layer_table[std::size_t(index)];
  // The storage is reused between imports, so an old name or shader number may still be in the
  // slot.
  std::memset(&s, 0, sizeof s);
  if (index == 0)
    std::strcpy(s.name, "0");
  else
    std::snprintf(s.name, sizeof s.name, " Layer %ld", long(slot_count));
  s.color_shader = -1;
  layer_index.emplace(layer_key(s.name), index);
  if (current_layer == -1) current_layer = index;
  return index;
}

layer_slot* layer_slot_at(qlong index) {
  if (index < 0 || index >= slot_count) return nullptr;
  return &layer_table[std::size_t(index)];
}

void set_layer_slot_name(qlong index, const char* name) {
  layer_slot* s = layer_slot_at(index);
  if (!s || !name) return;
  // The remembered key may belong to the name being replaced, so it is forgotten before the index
  // changes.
  last_found_slot = -1;
  auto old = layer_index.find(layer_key(s->name));
  // The entry is removed only when it points at this slot; an earlier slot with the same name
  // keeps its own.
  if (old != layer_index.end() && old->second == index) layer_index.erase(old);
  std::memset(s->name, 0, sizeof s->name);
  std::memcpy(s->name, name, strnlen(name, layer_name_significant));
  layer_index.emplace(layer_key(s->name), index);  // the first slot of a name stays
}

namespace {
qlong find_layer_slot_by_key(const layer_key_t& key) {
  // The remembered slot saves the hash look-up when the same name comes again.
  if (last_found_slot >= 0 && last_found_slot < slot_count && key == last_found_key) return last_found_slot;
  auto it = layer_index.find(key);
  if (it == layer_index.end() || it->second >= slot_count) return -1;
  last_found_key = key;
  last_found_slot = it->second;
  return it->second;
}
}  // namespace

qlong find_layer_slot(const char* name) {
  if (!name) return -1;
  return find_layer_slot_by_key(layer_key(name));
}

qlong find_layer_slot_n(const char* text, std::size_t length) {
  static_assert(sizeof(layer_key_t) == 24, "a layer key is read from 24 bytes of the text");
  return find_layer_slot_by_key(layer_key_t::of_words(text, length));
}

unsigned long layer_table_size() { return (unsigned long)slot_count * sizeof(layer_slot); }

qlong define_layer(const char* name, rgb_color rgb) {
  qlong slot = new_layer_slot();
  if (slot < 0) return -1;
  set_layer_slot_name(slot, name ? name : "");
  layer_slot* s = layer_slot_at(slot);
  s->rgb[0] = rgb.r;
  s->rgb[1] = rgb.g;
  s->rgb[2] = rgb.b;
  // The count before it is raised is this layer's host number: the first layer gets 0.
  s->host_layer = host_layer_count;

  char layer_name[32];
  std::memcpy(layer_name, s->name, sizeof layer_name);
  layer_record lr{};
  lr.name = layer_name;
  lr.rgb[0] = rgb.r;
  lr.rgb[1] = rgb.g;
  lr.rgb[2] = rgb.b;
  send_request(&lr, req::laye);

  if (shaders_by_layers_on()) {
    send_shader(new_rgb_shader(rgb));
    shader_name_record nr{};
    nr.index = host_layer_count;
    bounded_copy(nr.name, layer_name, sizeof nr.name);
    send_request(&nr, req::shan);
  }
  host_layer_count += 1;
  return slot;
}

rgb_color next_auto_color() {
  step_auto_color();
  return auto_color;
}

zul_shader new_rgb_shader(rgb_color rgb) {
  zul_shader s{};
  s.rgb[0] = rgb.r;
  s.rgb[1] = rgb.g;
  s.rgb[2] = rgb.b;
  s.rgb[3] = s.rgb[4] = s.rgb[5] = 160;
  s.param[0] = 6.0;
  s.param[1] = 2.0;
  s.param[2] = 1.0;
  return s;
}

zul_shader new_auto_shader() { return new_rgb_shader(next_auto_color()); }

rgb_color aci_to_rgb(long index) {
  std::uint8_t c[3];
  if (import_support::aci_rgb(index, c)) return {c[0], c[1], c[2]};
  return {200, 200, 200};  // no colour of its own: colour 7's grey
}

qlong send_shader(const zul_shader& shader) {
  zul_shader copy = shader;
  send_request(&copy, req::shad);
  return shader_count++;
}

void set_current_layer(qlong layer, qlong* out) {
  if (layer == -1) return;
  if (out) *out = layer;
  // last_sent_layer starts at 0, which is also a real layer; without the forced request a first
  // selection of layer 0 would never be sent.
  if (layer != last_sent_layer || force_layer_request) {
    index_record r{layer};
    send_request(&r, req::crla);
    force_layer_request = 0;
  }
  last_sent_layer = layer;
}

void set_current_shader(qlong shader) {
  if (shader == -1) return;
  index_record r{shader};
  send_request(&r, req::crsh);
}

void select_layer_shader(qlong layer, qlong shader) {
  set_current_layer(layer, &current_layer);
  set_current_shader(shader);
}

// Shaders are sent lazily, just before the first entity that needs them. The order of the tests
// matters: the by-layer mode overrides any colour the entity has, and a negative colour must be
// caught before the fallback to the layer.
void select_entity_shader(const dxf_entity* entity) {
  set_current_layer(entity->layer, &current_layer);
  if (shaders_by_layers_on()) {
    // The slot index serves as the shader number, because in this mode define_layer sends one
    // shader with each layer it creates.
    set_current_shader(entity->layer);
    return;
  }
  long color = entity->color;
  if (color < 0) {  // no colour given: a shader of its own, an automatic colour
    set_current_shader(send_shader(new_auto_shader()));
    return;
  }
  if (color >= 1 && color <= 255) {
    // Only the first entity of a colour sends a shader. If colour 5 gets shader 12, later entities
    // of colour 5 just select 12 again.
    color_cache_entry& e = color_shader_cache[color];
    if (!e.used) {
      e.shader = send_shader(new_rgb_shader(aci_to_rgb(color)));
      e.used = 1;
    }
    set_current_shader(e.shader);
    return;
  }
  // BYBLOCK (0, every entity expanded from a block), BYLAYER (256) and
  // numbers beyond: the colour of the entity's layer, one shader per layer.
  layer_slot* s = layer_slot_at(entity->layer);
  // Without a valid slot there is no layer colour to take and nowhere to remember a shader, so
  // each such entity gets a new one.
  if (!s) {
    set_current_shader(send_shader(new_auto_shader()));
    return;
  }
  if (s->color_shader < 0) {
    rgb_color rgb{s->rgb[0], s->rgb[1], s->rgb[2]};
    qlong shader = send_shader(new_rgb_shader(rgb));
    s = layer_slot_at(entity->layer);
    s->color_shader = shader;
  }
  set_current_shader(s->color_shader);
}

}  // namespace dxf
