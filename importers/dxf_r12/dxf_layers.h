// Layer slots, automatic colours, the shader records the importer sends, the
// per-colour shader cache and the "crla"/"crsh" selection before geometry.
//
// A layer index (slot index) is a qlong everywhere: the import admits up to
// 1,000,000 layers, far beyond 16 bits. Layers are found by name through a
// hash index in constant time on average.
#pragma once

#include "host_records.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dxf {

struct dxf_entity;

// Significant characters of a layer name: names equal in their first 23
// characters are one layer.
constexpr int layer_name_significant = 23;

// The first N characters of a name as a fixed-size key, zero-filled behind
// the name: looking a name up allocates nothing, and keys compare and hash
// as whole words.
template <int N>
struct name_key {
  char text[N];
  std::uint8_t length;
  static name_key of(const char* name) {
    name_key k{};
    std::uint8_t n = 0;
    while (n < N && name[n]) ++n;
    k.length = n;
    std::memcpy(k.text, name, n);
    return k;
  }
  // The same key from n characters at text (its first NUL, if any, at n or
  // later), where N + 1 bytes can be read: from whole words, each masked to
  // the name's bytes, the length in the last byte (a little-endian word).
  static name_key of_words(const char* text, std::size_t n) {
    static_assert((N + 1) % 8 == 0, "a key is whole words");
    constexpr std::size_t words = (N + 1) / 8;
    if (n > std::size_t(N)) n = N;
    name_key k;
    for (std::size_t i = 0; i < words; ++i) {
      std::uint64_t w;
      std::memcpy(&w, text + 8 * i, 8);
      const std::size_t keep = n > 8 * i ? n - 8 * i : 0;
      if (keep < 8) w &= (std::uint64_t(1) << (8 * keep)) - 1;
      if (i == words - 1) w |= std::uint64_t(n) << 56;
      std::memcpy(reinterpret_cast<char*>(&k) + 8 * i, &w, 8);
    }
    return k;
  }
  bool operator==(const name_key& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};
template <int N>
struct name_key_hash {
  std::size_t operator()(const name_key<N>& k) const {
    static_assert(sizeof k == N + 1, "a key has no padding");
    constexpr std::size_t words = (sizeof k + 7) / 8;
    unsigned char bytes[words * 8] = {};
    std::memcpy(bytes, &k, sizeof k);
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i < words; ++i) {
      std::uint64_t w;
      std::memcpy(&w, bytes + 8 * i, 8);
      h = (h ^ w) * 0xFF51AFD7ED558CCDull;
      h ^= h >> 29;
    }
    return std::size_t(h);
  }
};

struct rgb_color {
  std::uint8_t r, g, b;
};

struct layer_slot {
  char name[32];       // NUL-terminated, at most 23 characters
  std::uint8_t rgb[3];  // colour given when the layer was created
  qlong host_layer;    // host number of the layer ("laye" count when sent)
  qlong color_shader;  // shader made for entities coloured BYLAYER/BYBLOCK; -1 none yet
};

// --- Selection state of one import (module-level) -------------------------
extern qlong slot_count;           // slots in use
extern qlong current_layer;        // -1 before the first slot exists
extern qlong last_sent_layer;      // layer of the last "crla"
extern qlong force_layer_request;  // 1: the next selection sends "crla" whatever it is
extern qlong host_layer_count;     // "laye" requests sent
extern qlong shader_count;         // "shad" requests sent (host number of the next shader)
extern rgb_color auto_color;

// Reset when a file is opened: auto colour (0, 0, 0), last_sent_layer 0,
// force_layer_request 1, host_layer_count and shader_count 0, colour cache
// cleared.
void reset_layer_selection();
// Reset before a parse: slot_count 0, current_layer -1, the name index emptied.
void reset_layer_table();

// Appends a slot and returns its index, or -1 when memory is short. It is
// named "0" when it is the first of the import, else " Layer %d" with the new
// slot_count; rgb and host_layer are left to the caller, who names it with
// set_layer_slot_name. The first slot becomes current_layer.
qlong new_layer_slot();
// The slot at index, or NULL outside 0 .. slot_count - 1.
layer_slot* layer_slot_at(qlong index);
// Names the slot (cut to 23 characters) and indexes it for find_layer_slot;
// a name already indexed keeps its first slot.
void set_layer_slot_name(qlong index, const char* name);
// The first slot whose name equals `name` in the first 23 characters
// (case-sensitive), or -1.
qlong find_layer_slot(const char* name);
// The same for the `length` characters at text (its first NUL, if any, at
// length or later), where at least 24 bytes can be read (a pair's text).
qlong find_layer_slot_n(const char* text, std::size_t length);
// slot_count x the slot size.
unsigned long layer_table_size();

// Creates a layer as the reader does on meeting it: a new slot named `name`
// (cut to 23) with `rgb`, "laye" {name, rgb}, and with shaders_by_layers a
// "shad" of that colour and a "shan" {host_layer_count, name};
// host_layer_count += 1. Returns the slot index, or -1 when memory is short
// (nothing is sent then). The caller counts layers against the layer limit.
qlong define_layer(const char* name, rgb_color rgb);

// --- Colours and shaders --------------------------------------------------
rgb_color next_auto_color();
zul_shader new_auto_shader();
zul_shader new_rgb_shader(rgb_color rgb);
// AutoCAD colour index to RGB, 1 to 255; any other index gives colour 7's
// grey (200, 200, 200).
rgb_color aci_to_rgb(long index);

// Sends "shad" with `shader` and counts it; returns its host number.
qlong send_shader(const zul_shader& shader);

// --- Selection ------------------------------------------------------------
// layer -1 does nothing; otherwise *out := layer (when out is given) and
// "crla" when the layer differs from the last sent or a request is forced.
void set_current_layer(qlong layer, qlong* out);
// shader -1 does nothing; otherwise "crsh" every time.
void set_current_shader(qlong shader);
void select_layer_shader(qlong layer, qlong shader);
// The layer and shader selection that precedes an entity's geometry.
void select_entity_shader(const dxf_entity* entity);

}  // namespace dxf
