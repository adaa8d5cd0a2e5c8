// The drawing in memory: tables, block lists, the entity store and the
// handle index.
#include "drawing.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <random>

namespace drawingkit {

namespace {

// Each call steps the state by an odd constant and returns a scrambled copy, so one state gives a
// sequence whose values do not repeat until all 2^64 states have been passed. The caller keeps the
// state and must hand in the same one to go on.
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
    // The state is assigned after both draws have succeeded, so a source that throws leaves it at
    // 0 and the clock below is then the whole seed.
    try {
      std::random_device device;
      state = (static_cast<uint64_t>(device()) << 32) ^ device();
    } catch (...) {
    }
    // The clock is mixed in after a successful draw too. An exclusive or with it takes nothing
    // away from the drawn bits.
    state ^= static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    drawn = true;
  }
  return split_mix(&state);
}

}  // namespace

// Gives code outside this unit the next value of the same sequence, so its seeds differ from those
// that the handle tables get.
uint64_t random_seed() { return table_seed(); }

// Fills the hasher's table of 2048 random words on first use and does nothing afterwards, since
// new words would change the hash of handles already placed. The words are made in a local vector
// and swapped in at the end, so a failed allocation leaves the hasher not ready rather than half
// filled.
void handle_hasher::prepare() {
  if (ready()) return;
  kit_vector<uint32_t> t(8 * 256);
  // The object's address is mixed into the seed.
  uint64_t state = table_seed() ^ reinterpret_cast<uintptr_t>(this);
  for (uint32_t& x : t) x = static_cast<uint32_t>(split_mix(&state) >> 32);
  table_.swap(t);
}

// Drops the vertex's own kind bits (32, 64, 128) and sets them again from the polyline, keeping
// the others. The tests run in order, so 3D (8) wins over mesh (16) and mesh over polyface (64); a
// 2D polyline leaves none set. In a polyface, a vertex with flags 1 becomes 1 + 128 = 129 as a
// face record and 1 + 64 + 128 = 193 as a location.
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

// The chunks came from dwg_hook_alloc and go back through its partner. The entries of pages_ point
// into the chunks and own nothing.
entity_store::~entity_store() {
  for (void* c : chunks_) dwg_hook_free(c);
}

// Adds a chunk with room for at least size bytes and makes it the current one. It throws bad_alloc
// when the store's numbering or the memory runs out, and the counters and the lists' contents are
// then unchanged.
void entity_store::grow(size_t size) {
  // Chunks grow with the store (about 1/8 of what is held, at most 1 MB
  // unless one entity needs more), so that a big drawing needs few of them
  // and the last one leaves little unused.
  const size_t page = size_t(1) << page_shift;
  // Checked before any rounding, so that the sums below cannot overflow.
  if (size > (size_t(1) << 33)) throw std::bad_alloc();
  // With 4 MB held the next chunk is 512 KB; with 16 MB an eighth would be 2 MB and the cap makes
  // it 1 MB. A larger entity gets a chunk of its own size, rounded up to whole pages.
  size_t want = std::max<size_t>(size, std::min<size_t>(std::max<size_t>(total_ / 8, page), 1u << 20));
  want = (want + page - 1) & ~(page - 1);
  const size_t start = pages_.size() << page_shift;
  // An item number is the store offset divided by 4, and the light_item bit must stay free to tell
  // the two sorts of item apart.
  if ((start + want) >> 2 > light_item) throw std::bad_alloc();  // items stay below light_item
  // Room first (doubling), so that a failed allocation leaves all as it was.
  if (pages_.capacity() < pages_.size() + want / page)
    pages_.reserve(std::max(pages_.size() + want / page, 2 * pages_.capacity()));
  if (chunks_.capacity() == chunks_.size()) chunks_.reserve(std::max<size_t>(16, 2 * chunks_.capacity()));
  unsigned char* c = static_cast<unsigned char*>(dwg_hook_alloc(want));
  if (!c) throw std::bad_alloc();
  // Room was reserved above, so neither this nor the page loop can throw and lose the new chunk.
  chunks_.push_back(c);
  // A chunk enters pages_ once per page, which turns a store offset into an address by page
  // number. Pages of one chunk are adjacent in memory, so an entity may cross a page end but not a
  // chunk end.
  for (size_t at = 0; at < want; at += page) pages_.push_back(c + at);
  total_ += want;
  // Whatever was left of the chunk before is given up, as the new chunk need not follow it in
  // memory.
  used_ = start;
  end_ = start + want;
}

}  // namespace drawingkit

using namespace drawingkit;

// Builds the drawing in a block from the hook, or returns null when the hook has none. Because of
// the placement new, it must be ended by calling the destructor and dwg_hook_free, not by delete.
kit_drawing* kit_create_drawing() {
  void* p = dwg_hook_alloc(sizeof(kit_drawing));
  if (!p) return nullptr;
  return new (p) kit_drawing();
}

// Appends the name with a closing NUL and returns its offset. Callers keep offsets rather than
// pointers because the characters may move as the vector grows. After a name of 5 characters at
// offset 0 the next one starts at 6.
uint32_t kit_drawing::add_name(const char* name, size_t length) {
  uint32_t offset = static_cast<uint32_t>(names.size());
  // Offsets are held in 32 bits, so the whole name store must stay within that range. Nothing has
  // been appended yet when this throws.
  if (names.size() + length + 1 > UINT32_MAX) throw std::bad_alloc();
  names.insert(names.end(), name, name + length);
  names.push_back('\0');
  return offset;
}

// Tells whether a handle was marked by mark_taken. Fresh synthetic handles are not marked there;
// choose_handle knows them by next_synthetic_.
bool kit_drawing::taken(uint64_t handle) const {
  // Every handle of taken_ and of the runs is at most max_taken_.
  if (handle > max_taken_) return false;
  // The first run whose last handle is not below the handle, then the
  // position in it.
  auto last_of = [this](const taken_run& r) { return blocks[r.block].entities.handle(r.start + r.count - 1); };
  // The runs can be searched by halves because mark_taken puts a handle in a run only when it is
  // above all those before, so both the runs and the handles within each one rise.
  size_t lo = 0, hi = runs_.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    ++run_steps_;
    if (last_of(runs_[mid]) < handle)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo < runs_.size()) {
    const taken_run& r = runs_[lo];
    const entity_list& list = blocks[r.block].entities;
    // The run's last handle is at least the one sought, so this search ends on a position inside
    // the run and reading it afterwards is in range.
    size_t a = r.start, z = size_t(r.start) + r.count;
    while (a < z) {
      const size_t mid = a + (z - a) / 2;
      ++run_steps_;
      if (list.handle(mid) < handle)
        a = mid + 1;
      else
        z = mid;
    }
    if (list.handle(a) == handle) return true;
  }
  // Handles that came out of order and those of layers and blocks are in no run, so the set has
  // the last word.
  return taken_.contains(handle);
}

// Records a handle as used. Entities in rising order cost one counter per run: handles 0x10, 0x11
// and 0x15 at positions 0 to 2 of a block make one run of count 3, and a later 0x12 goes into the
// set. The entity must already be in its block's list, as taken reads the run's handles from
// there.
void kit_drawing::mark_taken(uint64_t handle, uint32_t block, uint32_t position) {
  if (handle <= max_taken_ || block == no_block) {
    taken_.insert(handle);
  } else if (!runs_.empty() && runs_.back().block == block &&
             size_t(runs_.back().start) + runs_.back().count == position) {
    ++runs_.back().count;
  } else {
    runs_.push_back(taken_run{block, position, 1});
  }
  // Raised last, so that an insertion that throws leaves the limit as it was.
  if (handle > max_taken_) max_taken_ = handle;
}

// Picks the handle a new object gets: the given one when it is free, else the next synthetic one
// with *fresh set. It marks nothing for the new object; the caller marks a handle that is not
// fresh.
uint64_t kit_drawing::choose_handle(uint64_t handle, bool* fresh) {
  if (!taken_complete_) {
    // Adding after finish(): the handles given so far are taken again.
    for (const layer_entry& l : layers)
      if (!taken(l.handle)) mark_taken(l.handle, no_block, 0);
    // Positions are walked in list order, so that rising handles fall into runs again. Synthetic
    // handles given earlier are marked here like the others.
    for (uint32_t i = 0; i < blocks.size(); ++i) {
      const block_entry& b = blocks[i];
      if (!taken(b.handle)) mark_taken(b.handle, no_block, 0);
      for (uint32_t k = 0; k < b.entities.size(); ++k)
        if (!taken(b.entities.handle(k))) mark_taken(b.entities.handle(k), i, k);
    }
    // Set after the loops, so that an exception part way makes the next call start again; the
    // taken tests keep it from marking a handle twice.
    taken_complete_ = true;
  }
  // Every synthetic handle below next_synthetic_ is taken; those above it
  // that the file gave are marked, and the fresh ones pass over them.
  const bool synthetic_taken = handle >= KIT_SYNTHETIC_HANDLE && handle < next_synthetic_;
  *fresh = false;
  // 0 is the null handle and cannot name an object. If 0x2A is given twice, the first object keeps
  // it and the second falls through to a synthetic handle.
  if (handle != 0 && !synthetic_taken && !taken(handle)) return handle;
  while (taken(next_synthetic_)) ++next_synthetic_;
  // The counter wraps to 0 after the highest handle.
  if (next_synthetic_ == 0) throw std::bad_alloc();  // all 2^64 handles given out
  *fresh = true;
  // Stepping past the handle is what marks it as used, since handles from KIT_SYNTHETIC_HANDLE up
  // to next_synthetic_ count as taken.
  return next_synthetic_++;
}

// For layers and blocks, whose handles lie in no entity list: they are marked under no_block,
// which sends them to the set instead of a run.
uint64_t kit_drawing::take_table_handle(uint64_t handle) {
  bool fresh;
  handle = choose_handle(handle, &fresh);
  if (!fresh) mark_taken(handle, no_block, 0);
  return handle;
}

// Adds an entry to the list's current group, turning the group into a wide one with full handles
// and items when add_step cannot take the entry. An exception leaves the list's length and its
// readable entries as they were.
void entity_list::push_back_whole(uint64_t handle, uint32_t item) {
  const size_t k = size_ % group_size;
  if (k == 0) groups_.push_back(group{handle, no_item, 0, {}, {}});
  group& g = groups_.back();
  if (!g.wide) {
    if (add_step(g, k, handle, item)) return;
    // The group's handles and items so far, whole.
    wide_group w{};
    // The entries are read back through handle and item while g.wide is still 0, that is, while
    // the group is still read in its compact form.
    const size_t first = size_ - k;
    for (size_t i = 0; i < k; ++i) {
      w.handles[i] = this->handle(first + i);
      w.items[i] = this->item(first + i);
    }
    // A group opened for this very entry must go again when the wide one cannot be had, or groups_
    // would have one more group than size_ calls for.
    try {
      wide_.push_back(w);
    } catch (...) {
      if (k == 0) groups_.pop_back();
      throw;
    }
    // The number is one above the index in wide_, so that 0 can mean a group that is not wide.
    g.wide = static_cast<uint32_t>(wide_.size());
  }
  wide_group& w = wide_[g.wide - 1];
  w.handles[k] = handle;
  w.items[k] = item;
  ++size_;
}

// Takes back the last entry, as add_entity does when marking its handle fails. A remaining size
// that is a multiple of group_size means the entry was alone in its group, so the group goes too.
void entity_list::pop_back() {
  if (!size_) return;
  --size_;
  if (size_ % group_size == 0) groups_.pop_back();
}

// Adds a layer and returns its index, which entities store in place of the layer's handle; layers
// must therefore keep their order. The handle kept may differ from the one given, when that was 0
// or taken.
uint32_t kit_drawing::add_layer(uint64_t handle, const char* name, size_t name_length, int16_t colour,
                                uint8_t frozen, uint8_t off, uint8_t locked, uint8_t deleted) {
  handle = take_table_handle(handle);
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

// Copies the view and gives it its own name offset, whatever the passed entry held there. Views
// take no part in the handle bookkeeping.
uint32_t kit_drawing::add_view(const view_entry& view, const char* name, size_t name_length) {
  view_entry e = view;
  e.name = add_name(name, name_length);
  views.push_back(e);
  return static_cast<uint32_t>(views.size() - 1);
}

// Adds an empty block and returns its index. As with layers, a handle that is 0 or taken is
// replaced. A null base stands for the origin.
uint32_t kit_drawing::add_block(uint64_t handle, const char* name, size_t name_length, const double base[3],
                                int16_t flags) {
  handle = take_table_handle(handle);
  uint32_t index = static_cast<uint32_t>(blocks.size());
  blocks.emplace_back();
  block_entry& b = blocks.back();
  b.handle = handle;
  b.name = add_name(name, name_length);
  b.flags = flags;
  for (int i = 0; i < 3; ++i) b.base[i] = base ? base[i] : 0.0;
  // The list names its block by index, as the address of a block entry may change when blocks
  // grows.
  b.list = kit_list{this, index, 0};
  block_index.insert(handle, index);
  return index;
}

namespace {

// A light style's header packed into one key (never 0: its top bit is set).
// Bits: 63 set, 55..62 type, 39..54 colour, 19..38 layer, 3..18 owner,
// 2 invisible, 0..1 space.
uint64_t style_key(const light_style& s) {
  // The colour goes through uint16_t so that a negative one does not spread its sign over the
  // higher fields. light_style_of lets in only values that fit their bits, so different styles
  // have different keys and a key found needs no further comparison. Type 1, colour 256, layer 3
  // and owner 1 set bits 63, 55, 47, 20, 19 and 3.
  return (1ull << 63) | (static_cast<uint64_t>(s.type) << 55) |
         (static_cast<uint64_t>(static_cast<uint16_t>(s.colour)) << 39) | (static_cast<uint64_t>(s.layer) << 19) |
         (static_cast<uint64_t>(s.owner) << 3) | (static_cast<uint64_t>(s.invisible & 1) << 2) | (s.space & 3);
}

const uint32_t max_light_styles = 1u << 20;
const uint32_t max_light_layer = (1u << 20) - 1;  // the layer index's bits in the key
// Owner numbers 0 and 1 have meanings of their own, so the last index, 65532, becomes 65534 and
// still fits 16 bits.
const size_t max_light_owners = 65535 - 2;

}  // namespace

// The light style of an entity without fields or data, or light_item when
// it cannot be light (its header holds more than a style says).
uint32_t kit_drawing::light_style_of(uint32_t block, const entity_common& e) {
  // A light entity is read back with thickness 0 and extrusion (0, 0, 1), so anything else must go
  // to the store. A NaN also compares unequal and goes there.
  if (e.thickness != 0 || e.extrusion[0] != 0 || e.extrusion[1] != 0 || e.extrusion[2] != 1) return light_item;
  if (e.space > 3 || e.type <= 0 || e.type > 255) return light_item;
  int64_t layer = layer_index.find(e.layer);
  if (layer < 0 || layer > static_cast<int64_t>(max_light_layer)) return light_item;
  // 0 is no owner, 1 the block the entity is in, and from 2 on an entry of light_owners. As 1 does
  // not say which block, entities of different blocks can share one style.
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
  // A full style table is no error: the caller stores the entity in the long form.
  if (light_styles.size() >= max_light_styles) return light_item;
  uint32_t index = static_cast<uint32_t>(light_styles.size());
  light_styles.push_back(s);
  styles_.insert(key, index);
  return index;
}

namespace {

const size_t record_words = sizeof(kit_entity_record) / 8;
static_assert(sizeof(kit_entity_record) % 8 == 0, "the record is whole words");
static_assert(sizeof(kit_entity_record) < (1u << shape_size_bits), "the fields' size fits the shape");
const uint64_t one_bits = 0x3FF0000000000000ull;  // 1.0
// Kind numbers stay below explicit_kind, which marks fields that carry their own layout.
const size_t max_kinds = explicit_kind;
// Fields of up to this many words are expanded over a fixed-size clear.
const size_t zeroed_words = 16;
static_assert(zeroed_words <= record_words, "the clear stays in the record");
const size_t max_kind_codes = size_t(1) << 20;

// The extra masks of fields of this many words.
size_t extra_masks(size_t words) { return words > shape_words ? (words - shape_words + 31) / 32 : 0; }

// The low shape_size_bits of shape hold the fields' size in bytes, the bits above them tell which
// of the first shape_words words are held, and later words have their bits in extra. Word
// shape_words + 33 is bit 1 of extra[1].
bool shape_holds(uint32_t shape, const uint32_t* extra, size_t i) {
  if (i < shape_words) return (shape >> (shape_size_bits + i)) & 1;
  i -= shape_words;
  return (extra[i / 32] >> (i % 32)) & 1;
}

// The type fields as words, the bytes past their end 0: read in place when
// they are whole words, else from a copy.
struct field_words {
  // p points either to the caller's fields, which must then outlive this object, or into its own
  // copy, so the object must not be copied.
  const unsigned char* p;
  size_t size, count;
  uint64_t copy[record_words];
  field_words(const void* fields, size_t fields_size) : size(fields_size), count((fields_size + 7) / 8) {
    p = static_cast<const unsigned char*>(fields);
    if (fields_size % 8 == 0) return;
    // The last word is cleared before the copy, which fills only part of it. 20 bytes make 3
    // words, and the upper 4 bytes of the third stay 0.
    copy[count - 1] = 0;
    std::memcpy(copy, fields, fields_size);
    p = reinterpret_cast<const unsigned char*>(copy);
  }
  uint64_t w(size_t i) const {
    uint64_t x;
    std::memcpy(&x, p + i * 8, 8);
    return x;
  }
  const unsigned char* at(size_t i) const { return p + i * 8; }
};

// A word the loaders patch after adding (INSERT's block, resolved when every
// block is known) is held even when 0, so that the patch fits in place.
bool word_patched(int16_t type, size_t i) {
  return type == KIT_TYPE_INSERT && i == offsetof(kit_insert_fields, block) / 8;
}

// The codes of fields given as the bits of entity_kind's masks.
void codes_of_masks(uint64_t held, uint64_t one, size_t count, uint8_t* codes) {
  for (size_t i = 0; i < count; ++i)
    codes[i] = (held >> i) & 1 ? word_held : (one >> i) & 1 ? word_one : word_zero;
}

// How an entity's fields sit in the store: of a kind, or explicit (every
// word held when `all`, else those not 0). Fields of at most mask_words
// words have their codes as the bits of held and one (`masked`), longer
// ones in codes.
struct fields_plan {
  uint16_t kind = explicit_kind;
  bool masked = false;
  uint64_t held = 0, one = 0;
  uint8_t codes[record_words];
  uint32_t shape = 0, extra[(record_words + 31) / 32];
  size_t bytes = 0;  // in the store

  // Sorts the words into zero, 1.0 and held, so that the first two need no room in the store. A
  // circle at (2, 0, 0) with radius 1 and both angles 0 has held bit 0 and one bit 3, and stores 8
  // bytes instead of 48.
  void codes_of(const field_words& f, int16_t type) {
    const size_t patched = offsetof(kit_insert_fields, block) / 8;
    const bool patches = patched < f.count && word_patched(type, patched);
    if (f.count <= mask_words) {
      masked = true;
      uint64_t h = 0, o = 0;
      for (size_t i = 0; i < f.count; ++i) {
        const uint64_t w = f.w(i);
        if (w == 0) continue;
        // Words are compared as bits, not as doubles, so -0.0 counts as held and comes back
        // exactly.
        if (w == one_bits)
          o |= uint64_t(1) << i;
        else
          h |= uint64_t(1) << i;
      }
      // The patched word must leave the mask of ones too, as each word has a single code.
      if (patches) h |= uint64_t(1) << patched, o &= ~(uint64_t(1) << patched);
      held = h;
      one = o;
      return;
    }
    masked = false;
    for (size_t i = 0; i < f.count; ++i) {
      const uint64_t w = f.w(i);
      codes[i] = w == 0 ? word_zero : w == one_bits ? word_one : word_held;
    }
    if (patches) codes[patched] = word_held;
  }
  void kind_plan(uint16_t k, size_t held) {
    kind = k;
    bytes = held * 8;
  }
  // Plans fields that describe their own layout. Here 1.0 has no code of its own and is held like
  // any other value that is not 0.
  void explicit_plan(const field_words& f, bool all) {
    kind = explicit_kind;
    shape = static_cast<uint32_t>(f.size);
    const size_t masks = extra_masks(f.count);
    for (size_t m = 0; m < masks; ++m) extra[m] = 0;
    size_t held = 0;
    for (size_t i = 0; i < f.count; ++i) {
      if (!all && f.w(i) == 0) continue;
      ++held;
      if (i < shape_words)
        shape |= 1u << (shape_size_bits + i);
      else
        extra[(i - shape_words) / 32] |= 1u << ((i - shape_words) % 32);
    }
    // Type, shape, extra masks, then the held words: with no extra mask and 3 words held, 4 + 4 +
    // 24 = 32 bytes.
    bytes = 4 + 4 + masks * 4 + held * 8;
  }
  // Writes the fields as planned; returns their end.
  unsigned char* put(unsigned char* p, const field_words& f, int16_t type) const {
    if (kind != explicit_kind && masked) {
      // m &= m - 1 drops the lowest set bit, so the words go out in rising order, the order in
      // which get_fields takes them back.
      for (uint64_t m = held; m; m &= m - 1, p += 8) std::memcpy(p, f.at(static_cast<size_t>(__builtin_ctzll(m))), 8);
      return p;
    }
    if (kind != explicit_kind) {
      for (size_t i = 0; i < f.count; ++i) {
        if (codes[i] != word_held) continue;
        std::memcpy(p, f.at(i), 8);
        p += 8;
      }
      return p;
    }
    // The type is widened to 4 bytes, which puts the shape at offset 4, where get_fields and
    // write_back_patch read it.
    const uint32_t head = static_cast<uint16_t>(type);
    std::memcpy(p, &head, 4);
    std::memcpy(p + 4, &shape, 4);
    p += 8;
    const size_t masks = extra_masks(f.count);
    std::memcpy(p, extra, masks * 4);
    p += masks * 4;
    for (size_t i = 0; i < f.count; ++i) {
      if (!shape_holds(shape, extra, i)) continue;
      std::memcpy(p, f.at(i), 8);
      p += 8;
    }
    return p;
  }
};

// The bytes between the head and the fields.
size_t parts_size(uint8_t flags) {
  // Must agree with the parts that add_entity writes and read_entity reads. A stored owner and
  // extrusion, for example, give 8 + 24 = 32 bytes.
  size_t n = 0;
  if (flags & stored_layer) n += 8;
  if (flags & stored_owner) n += 8;
  if (flags & stored_thickness) n += 8;
  if (flags & stored_extrusion) n += 24;
  return n;
}

// A handle as kit_make_handle makes it (least significant byte first),
// stored in one go.
inline void set_handle(kit_handle* h, uint64_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(h->bytes, &v, sizeof v);
#else
  *h = kit_make_handle(v);
#endif
}

uint32_t read_u32(const unsigned char* p) {
  uint32_t n;
  std::memcpy(&n, p, 4);
  return n;
}

// A head's key in heads_ (never 0: bit 7 of the flags, never used, is set).
uint64_t head_key(const stored_entity& h) {
  // All fields of the head are in the key, so equal keys mean equal heads and no comparison
  // follows a lookup. Kind starts at bit 0, colour at 16, layer at 32, flags at 48 and space at
  // 56.
  return h.kind | static_cast<uint64_t>(static_cast<uint16_t>(h.colour)) << 16 | static_cast<uint64_t>(h.layer) << 32 |
         static_cast<uint64_t>(h.flags | 0x80) << 48 | static_cast<uint64_t>(h.space) << 56;
}

}  // namespace

// Finds or makes the kind for the given codes. last is one above the number of the kind met last,
// with 0 for none, and saves the hash when the same long layout comes again.
uint16_t kit_drawing::kind_past_masks(int16_t type, size_t size, size_t count, uint64_t held, uint64_t one,
                                      const uint8_t* codes, uint16_t& last) {
  if (count <= mask_words) {
    // Short layouts arrive as masks, but find_kind hashes and compares codes, so they are spelled
    // out first.
    uint8_t bytes[mask_words];
    codes_of_masks(held, one, count, bytes);
    return find_kind(type, size, bytes, count, last);
  }
  if (last) {
    const entity_kind& k = kinds[last - 1u];
    if (k.type == type && k.size == size && std::memcmp(kind_codes.data() + k.codes, codes, count) == 0)
      return static_cast<uint16_t>(last - 1u);
  }
  return find_kind(type, size, codes, count, last);
}

// Looks a layout up by a hash of its type, size and codes and adds it when it is new. It returns
// explicit_kind when the layout cannot have a number, and the fields are then stored with their
// own shape.
uint16_t kit_drawing::find_kind(int16_t type, size_t size, const uint8_t* codes, size_t count, uint16_t& last) {
  uint64_t h = static_cast<uint16_t>(type) | static_cast<uint64_t>(size) << 16;
  for (size_t i = 0; i < count; ++i) h = (h ^ codes[i]) * 0x100000001B3ull;
  h ^= h >> 29;
  // The top bit is set so that the key is never 0.
  const uint64_t key = h | (1ull << 63);
  const int64_t known = kinds_.find(key);
  if (known >= 0) {
    const entity_kind& k = kinds[static_cast<size_t>(known)];
    // The key is only a hash, so type, size and codes are compared before the kind is accepted.
    if (k.type == type && k.size == size && std::memcmp(kind_codes.data() + k.codes, codes, count) == 0)
      return static_cast<uint16_t>((last = static_cast<uint16_t>(known + 1)) - 1u);
    return explicit_kind;  // another kind has the hash
  }
  if (kinds.size() >= max_kinds || kind_codes.size() + count > max_kind_codes) return explicit_kind;
  size_t held = 0;
  uint64_t held_mask = 0, one_mask = 0;
  for (size_t i = 0; i < count; ++i) {
    held += codes[i] == word_held;
    // The masks have room for mask_words words; longer layouts leave them 0 and are read through
    // kind_codes.
    if (count > mask_words) continue;
    held_mask |= static_cast<uint64_t>(codes[i] == word_held) << i;
    one_mask |= static_cast<uint64_t>(codes[i] == word_one) << i;
  }
  const entity_kind k{type, static_cast<uint16_t>(size), static_cast<uint16_t>(held),
                      static_cast<uint32_t>(kind_codes.size()), held_mask, one_mask};
  // The three additions stand or fall together: if a later one throws, the codes are cut back to
  // where this kind's began and the kind is removed.
  kinds.push_back(k);
  try {
    kind_codes.insert(kind_codes.end(), codes, codes + count);
    kinds_.insert(key, static_cast<uint32_t>(kinds.size() - 1));
  } catch (...) {
    kind_codes.resize(k.codes);
    kinds.pop_back();
    throw;
  }
  last = static_cast<uint16_t>(kinds.size());
  return static_cast<uint16_t>(kinds.size() - 1);
}

// Gives the number of an equal head already kept, or adds this one. When heads is full it returns
// explicit_head, and the caller writes the whole head into the entity.
uint32_t kit_drawing::head_of(const stored_entity& head) {
  const uint64_t key = head_key(head);
  // Heads met lately, by a hash of their bits: entities of a kind mostly
  // take turns over a few colours and layers.
  last_head& last = last_head_of(key);
  if (key == last.key) return last.index;
  int64_t known = heads_.find(key);
  if (known < 0) {
    if (heads.size() >= max_heads) return explicit_head;
    heads.push_back(head);
    try {
      heads_.insert(key, static_cast<uint32_t>(heads.size() - 1));
    } catch (...) {
      heads.pop_back();
      throw;
    }
    known = static_cast<int64_t>(heads.size() - 1);
  }
  // The slot is filled once the head has a number, so a failed insertion leaves its old content
  // valid.
  last.key = key;
  last.index = static_cast<uint32_t>(known);
  return last.index;
}

// Reads the head at the start of a stored entity and returns the byte behind it. The first 4 bytes
// are a number in heads or explicit_head, after which the head itself follows. s must be the
// entity's current place, not one that names a new place.
const unsigned char* kit_drawing::head_at(const unsigned char* s, stored_entity* head) const {
  const uint32_t tag = read_u32(s);
  if (tag == explicit_head) {
    std::memcpy(head, s + 4, sizeof *head);
    return s + 4 + sizeof *head;
  }
  *head = heads[tag];
  return s + 4;
}

// Steps over the head and the optional parts to the fields. For explicit fields *words points at
// the type and shape, not at the first word, which is what get_fields expects.
int16_t kit_drawing::type_at(const unsigned char* s, const unsigned char** words, stored_entity* head) const {
  const unsigned char* p = head_at(s, head);
  p += parts_size(head->flags);
  *words = p;
  if (head->kind != explicit_kind) return kinds[head->kind].type;
  int16_t type;
  std::memcpy(&type, p, 2);
  return type;
}

// Expands stored fields into out, sets *words to the number of words, and returns the end of the
// stored form, where the entity's variable data begins if it has some. out needs room for
// zeroed_words words even when the fields are shorter.
const unsigned char* kit_drawing::get_fields(uint16_t kind, const unsigned char* p, unsigned char* out,
                                             size_t* words) const {
  if (kind != explicit_kind) {
    const entity_kind& k = kinds[kind];
    const size_t count = (k.size + 7u) / 8;
    *words = count;
    if (count <= zeroed_words) {
      // Zeros in one go (past the fields too: the record's bytes there are
      // 0 already or cleared by the caller), the words 1.0, then the held
      // words in order.
      static const uint64_t zeros[zeroed_words] = {};
      std::memcpy(out, zeros, sizeof zeros);
      for (uint64_t m = k.one_mask; m; m &= m - 1)
        std::memcpy(out + 8 * static_cast<size_t>(__builtin_ctzll(m)), &one_bits, 8);
      for (uint64_t m = k.held_mask; m; m &= m - 1, p += 8)
        std::memcpy(out + 8 * static_cast<size_t>(__builtin_ctzll(m)), p, 8);
      return p;
    }
    if (count <= mask_words) {
      // Each word in one pass: 1.0 or 0 as the kind says, or the next held.
      const uint64_t held = k.held_mask, one = k.one_mask;
      for (size_t i = 0; i < count; ++i, out += 8) {
        // 0 minus the bit gives all ones or 0, so w becomes the bits of 1.0 or 0 without a branch.
        // A held word then replaces it.
        uint64_t w = (0 - ((one >> i) & 1)) & one_bits;
        if ((held >> i) & 1) {
          std::memcpy(&w, p, 8);
          p += 8;
        }
        std::memcpy(out, &w, 8);
      }
      return p;
    }
    const uint8_t* codes = kind_codes.data() + k.codes;
    for (size_t i = 0; i < count; ++i, out += 8) {
      if (codes[i] == word_held) {
        std::memcpy(out, p, 8);
        p += 8;
      } else {
        const uint64_t w = codes[i] == word_one ? one_bits : 0;
        std::memcpy(out, &w, 8);
      }
    }
    *words = count;
    return p;
  }
  uint32_t shape;
  std::memcpy(&shape, p + 4, 4);
  // The size in bytes is rounded up to words, so 20 bytes make 3.
  const size_t count = ((shape & ((1u << shape_size_bits) - 1)) + 7) / 8;
  uint32_t extra[(record_words + 31) / 32];
  const size_t masks = extra_masks(count);
  std::memcpy(extra, p + 8, masks * 4);
  p += 8 + masks * 4;
  for (size_t i = 0; i < count; ++i, out += 8) {
    if (shape_holds(shape, extra, i)) {
      std::memcpy(out, p, 8);
      p += 8;
    } else {
      // A word not held in explicit fields is 0, since 1.0 is stored there in full.
      std::memset(out, 0, 8);
    }
  }
  *words = count;
  return p;
}

// Turns a layer handle into its index, or no_layer_index when the layer is unknown or its index
// does not fit; add_entity then stores the handle itself. An unknown layer is not remembered, so
// it is found once it has been added.
uint16_t kit_drawing::layer_slot(uint64_t layer) {
  // Layers met lately, by their handle's low bits (a layer's slot never
  // changes once it has one).
  recent_layer& last = recent_layers_[layer % recent_layers];
  // The test of the slot keeps an unused entry from answering for a handle that happens to equal
  // its own.
  if (layer == last.handle && last.slot != no_layer_index) return last.slot;
  const int64_t index = layer_index.find(layer);
  if (index < 0 || index >= no_layer_index) return no_layer_index;
  last.handle = layer;
  last.slot = static_cast<uint16_t>(index);
  return last.slot;
}

// Adds an entity to a block and returns its item: a style number with the light_item bit, or a
// place in the store that fields_of accepts. The list entry is made after the stored form is
// complete, so a failure before that leaves the block's list unchanged.
uint32_t kit_drawing::add_entity(uint32_t block, const entity_common& e, const void* fields, size_t fields_size,
                                 const void* data, size_t data_size) {
  if (block >= blocks.size()) throw std::bad_alloc();
  if (fields_size > sizeof(kit_entity_record)) fields_size = sizeof(kit_entity_record);
  if (data_size > UINT32_MAX - 16) throw std::bad_alloc();
  if (patch_pending_) write_back_patch();
  block_entry& b = blocks[block];
  if (b.entities.size() >= UINT32_MAX - 1) throw std::bad_alloc();
  // A handle above every one taken (as a file mostly gives them) is free.
  bool fresh = false;
  // Fresh synthetic handles do not raise max_taken_, so being above it does not prove such a
  // handle free.
  const bool synthetic_taken = e.handle >= KIT_SYNTHETIC_HANDLE && e.handle < next_synthetic_;
  const uint64_t handle =
      taken_complete_ && e.handle > max_taken_ && !synthetic_taken ? e.handle : choose_handle(e.handle, &fresh);

  uint32_t item = light_item;
  if (fields_size == 0 && !data) item = light_style_of(block, e);
  if (item != light_item) {
    item |= light_item;
  } else {
    const uint16_t layer = layer_slot(e.layer);
    uint8_t flags = 0;
    // A flag is set where the entity departs from the usual: its layer has no slot, or its owner
    // is not its block. The usual case costs no bytes.
    if (layer == no_layer_index) flags |= stored_layer;
    if (e.owner == 0)
      flags |= stored_unowned;
    else if (e.owner != b.handle)
      flags |= stored_owner;
    if (e.thickness != 0) flags |= stored_thickness;
    if (e.extrusion[0] != 0 || e.extrusion[1] != 0 || e.extrusion[2] != 1) flags |= stored_extrusion;
    if (data) flags |= stored_blob;
    if (e.invisible) flags |= stored_invisible;

    const field_words f(fields, fields_size);
    fields_plan plan;
    // The order matters: the codes choose the kind, and the kind or explicit plan settles the size
    // that is allocated below.
    plan.codes_of(f, e.type);
    const uint16_t kind = kind_of(e.type, fields_size, f.count, plan.held, plan.one, plan.codes);
    if (kind != explicit_kind)
      plan.kind_plan(kind, kinds[kind].held);
    else
      plan.explicit_plan(f, false);
    const stored_entity head{kind, e.colour, layer, flags, e.space};
    // A head met lately, without a call.
    const uint64_t key = head_key(head);
    const last_head& seen = last_head_of(key);
    const uint32_t tag = seen.key == key ? seen.index : head_of(head);
    // This sum must match the writes that follow. A line from (0, 0, 0) to (5, 1, 0) with a
    // numbered kind and head and no extra parts has one held word, the 5, and takes 4 + 8 = 12
    // bytes.
    size_t size = 4 + (tag == explicit_head ? sizeof head : 0) + parts_size(flags) + plan.bytes;
    if (data) size += sizeof(kit_blob) + data_size;

    unsigned char* p = store.allocate(std::max<size_t>(size, 8), &item);  // room to name a new place
    std::memcpy(p, &tag, 4);
    p += 4;
    if (tag == explicit_head) {
      std::memcpy(p, &head, sizeof head);
      p += sizeof head;
    }
    if (flags & stored_layer) {
      std::memcpy(p, &e.layer, 8);
      p += 8;
    }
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
    p = plan.put(p, f, e.type);
    if (data) {
      // The length goes before the data so that write_back_patch can copy both. Data that is not
      // null but has length 0 still makes a blob, so the entity reads back with a data pointer.
      const kit_blob blob{static_cast<uint32_t>(data_size), 0};
      std::memcpy(p, &blob, sizeof blob);
      if (data_size) std::memcpy(p + sizeof(kit_blob), data, data_size);
    }
  }
  // The handle first: a list item is only ever there with its handle.
  const uint32_t position = static_cast<uint32_t>(b.entities.size());
  b.entities.push_back(handle, item);
  try {
    taken_run* run = runs_.empty() ? nullptr : &runs_.back();
    if (!fresh && handle > max_taken_ && run && run->block == block && size_t(run->start) + run->count == position) {
      // The run of the entity before goes on.
      ++run->count;
      max_taken_ = handle;
    } else if (!fresh) {
      // Marked after the push, as a run finds its handles through the list. If marking fails, the
      // entry is taken out again.
      mark_taken(handle, block, position);
    }
  } catch (...) {
    b.entities.pop_back();
    throw;
  }
  // One handle below its predecessor, such as a file handle after a synthetic one, ends the direct
  // search, and position_in then goes through by_handle.
  if (b.last_handle > handle) b.sorted = false;
  b.last_handle = handle;
  return item;
}

// Makes by_handle list the positions in order of their handles: 0x30, 0x10, 0x20 give 1, 2, 0. The
// order is built aside and swapped in, so a failed allocation leaves the old one.
void kit_drawing::sort_handles(block_entry& b) {
  kit_vector<uint32_t> order;
  order.reserve(b.entities.size());
  for (uint32_t i = 0; i < b.entities.size(); ++i) order.push_back(i);
  std::sort(order.begin(), order.end(),
            [&b](uint32_t x, uint32_t y) { return b.entities.handle(x) < b.entities.handle(y); });
  b.by_handle.swap(order);
}

// Ends the adding: stores the pending patch, sorts the blocks that need it and drops the lookups
// for new handles and styles. Adding remains possible, since choose_handle rebuilds the taken
// handles when taken_complete_ is false. heads_ stays because a later patch may still need a head
// number.
void kit_drawing::finish() {
  write_back_patch();
  for (block_entry& b : blocks)
    if (!b.sorted && b.by_handle.size() != b.entities.size()) sort_handles(b);
  // Only the adding needs these.
  taken_.clear();
  runs_.clear();
  max_taken_ = 0;
  taken_complete_ = false;
  // Without these lookups a later light entity may get a second, equal style or owner entry; items
  // already given keep their numbers and stay valid.
  styles_.clear();
  owners_.clear();
}

// Finds an entity's position in its block by handle, or -1 when the block or the handle is not
// there.
int64_t kit_drawing::position_in(uint32_t block, uint64_t handle) {
  if (block >= blocks.size()) return -1;
  block_entry& b = blocks[block];
  // Entities added after the last sort make the sizes differ, and the order is then made anew.
  if (!b.sorted && b.by_handle.size() != b.entities.size()) {
    try {
      sort_handles(b);
    } catch (const std::bad_alloc&) {
      // Without memory for the order the list is searched from end to end, which gives the same
      // answer more slowly.
      for (size_t i = 0; i < b.entities.size(); ++i)
        if (b.entities.handle(i) == handle) return static_cast<int64_t>(i);
      return -1;
    }
  }
  // Binary search: the same few steps whatever the handles are.
  size_t lo = 0, hi = b.entities.size();
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    size_t at = b.sorted ? mid : b.by_handle[mid];
    uint64_t h = b.entities.handle(at);
    if (h == handle) return static_cast<int64_t>(at);
    if (h < handle)
      lo = mid + 1;
    else
      hi = mid;
  }
  return -1;
}

const unsigned char* kit_drawing::moved_entity_at(const unsigned char* p) const {
  while (read_u32(p) == moved_head) p = store.at(read_u32(p + 4));
  return p;
}

// Expands a stored entity's fields into the one patch buffer for the caller to change in place.
// The change reaches the store at the next write_back_patch, which another fields_of, an
// add_entity or finish brings about, so the pointer must not be used past those. Light entities
// have no fields and give null.
void* kit_drawing::fields_of(uint32_t item) {
  if (item & light_item) return nullptr;
  // The buffer may still hold another entity's change, or an earlier one to this entity, which
  // must be stored before it is overwritten.
  write_back_patch();
  const unsigned char* at;
  stored_entity head;
  type_at(entity_at(item), &at, &head);
  size_t words;
  get_fields(head.kind, at, patch_.bytes, &words);
  patch_item_ = item;
  patch_pending_ = true;
  return patch_.bytes;
}

// Stores the changed fields in place when the layout can express them, else moves the entity.
// Setting an INSERT's block fits, as that word is always held; changing a scale that was 1.0 to 2
// does not, when its kind holds no word for it.
void kit_drawing::write_back_patch() {
  if (!patch_pending_) return;
  patch_pending_ = false;
  unsigned char* s = const_cast<unsigned char*>(entity_at(patch_item_));
  const unsigned char* at;
  stored_entity head;
  const int16_t type = type_at(s, &at, &head);
  const uint16_t kind = head.kind;
  // The stored fields as they are, to see whether the patch fits them.
  kit_entity_record old;
  size_t count;
  const unsigned char* end = get_fields(kind, at, old.bytes, &count);
  const size_t size = kind != explicit_kind ? kinds[kind].size : read_u32(at + 4) & ((1u << shape_size_bits) - 1);
  const field_words f(patch_.bytes, size);
  const field_words was(old.bytes, size);
  fields_plan plan;
  bool fits = true;
  if (kind != explicit_kind) {
    const uint8_t* codes = kind_codes.data() + kinds[kind].codes;
    // plan.masked stays false here, so put goes by these codes instead of the masks.
    std::memcpy(plan.codes, codes, count);
    // A kind may be shared with other entities, so a word it gives as 0 or 1.0 cannot change in
    // place.
    for (size_t i = 0; i < count && fits; ++i) fits = codes[i] == word_held || f.w(i) == was.w(i);
    plan.kind_plan(kind, kinds[kind].held);
  } else {
    std::memcpy(&plan.shape, at + 4, 4);
    std::memcpy(plan.extra, at + 8, extra_masks(count) * 4);
    for (size_t i = 0; i < count && fits; ++i) fits = f.w(i) == 0 || shape_holds(plan.shape, plan.extra, i);
  }
  if (fits) {
    // The same words are held as before, so the new form has the old length and cannot run into
    // the data behind it.
    plan.put(const_cast<unsigned char*>(at), f, type);
    return;
  }
  // A word not held changed: the entity moves to a new place holding every
  // word, and the old place names it.
  const size_t parts = parts_size(head.flags);
  const size_t blob = (head.flags & stored_blob) ? sizeof(kit_blob) + read_u32(end) : 0;
  // With every word held, any later patch to this entity fits, so it does not move a second time.
  plan.explicit_plan(f, true);
  head.kind = explicit_kind;
  const uint32_t tag = head_of(head);
  const size_t head_size = 4 + (tag == explicit_head ? sizeof head : 0);
  uint32_t item;
  // New room may add a chunk but does not move the old ones, so s, at and end still point to the
  // old form, from which the parts and the data are copied.
  unsigned char* q = store.allocate(head_size + parts + plan.bytes + blob, &item);
  std::memcpy(q, &tag, 4);
  if (tag == explicit_head) std::memcpy(q + 4, &head, sizeof head);
  std::memcpy(q + head_size, at - parts, parts);
  std::memcpy(plan.put(q + head_size + parts, f, type), end, blob);
  // Written after the copies, since it overwrites the first 8 bytes of the old place. Lists keep
  // the old item number, and moved_entity_at leads from it to the new place.
  std::memcpy(s, &moved_head, 4);
  std::memcpy(s + 4, &item, 4);
}

// Rebuilds an entity's header and record from its stored form; either may be null. The block and
// position must exist, as neither is checked. With dirty, the caller vouches that the record is 0
// from *dirty on, and gets back the new end of the bytes that may not be.
void kit_drawing::read_entity(uint32_t block, uint32_t position, kit_entity_header* header,
                              kit_entity_record* record, size_t* dirty) const {
  const block_entry& b = blocks[block];
  uint64_t handle;
  const uint32_t item = b.entities.item(position, &handle);
  // The record's bytes that may be non-zero before the read.
  const size_t was = dirty && *dirty < sizeof *record ? *dirty : sizeof *record;
  if (item & light_item) {
    if (record) {
      // A light entity has no fields, so clearing what the last read left is the whole record.
      std::memset(record, 0, was);
      if (dirty) *dirty = 0;
    }
    if (!header) return;
    const light_style& l = light_styles[item & ~light_item];
    header->type = l.type;
    header->colour = l.colour;
    header->invisible = l.invisible;
    header->space = l.space;
    set_handle(&header->handle, handle);
    set_handle(&header->layer, layers[l.layer].handle);
    // Undoes the owner numbers of light_style_of: 0 none, 1 this block, and 2 upwards an index
    // less 2.
    set_handle(&header->owner, l.owner == 0 ? 0 : l.owner == 1 ? b.handle : light_owners[l.owner - 2]);
    header->thickness = 0;
    header->extrusion[0] = header->extrusion[1] = 0;
    header->extrusion[2] = 1.0;
    std::memset(header->reserved, 0, sizeof header->reserved);
    return;
  }
  stored_entity head;
  const unsigned char* p = head_at(entity_at(item), &head);
  // The 0 is replaced just below in entities stored without a layer slot, as those carry the
  // handle. The parts are read in the order add_entity wrote them: layer, owner, thickness,
  // extrusion.
  uint64_t layer = head.layer == no_layer_index ? 0 : layers[head.layer].handle;
  if (head.flags & stored_layer) {
    std::memcpy(&layer, p, 8);
    p += 8;
  }
  uint64_t owner = (head.flags & stored_unowned) ? 0 : b.handle;
  if (head.flags & stored_owner) {
    std::memcpy(&owner, p, 8);
    p += 8;
  }
  double thickness = 0, extrusion[3] = {0, 0, 1};
  if (head.flags & stored_thickness) {
    std::memcpy(&thickness, p, 8);
    p += 8;
  }
  if (head.flags & stored_extrusion) {
    std::memcpy(extrusion, p, 24);
    p += 24;
  }
  int16_t type;
  if (head.kind != explicit_kind)
    type = kinds[head.kind].type;
  else
    std::memcpy(&type, p, 2);
  if (header) {
    header->type = type;
    header->colour = head.colour;
    header->invisible = (head.flags & stored_invisible) ? 1 : 0;
    header->space = head.space;
    set_handle(&header->handle, handle);
    set_handle(&header->layer, layer);
    set_handle(&header->owner, owner);
    header->thickness = thickness;
    std::memcpy(header->extrusion, extrusion, sizeof extrusion);
    std::memset(header->reserved, 0, sizeof header->reserved);
  }
  if (record) {
    // Every byte of the fields' words is written; only the rest is cleared,
    // up to where the record may be non-zero.
    size_t words;
    const unsigned char* end = get_fields(head.kind, p, record->bytes, &words);
    // A change made through fields_of but not yet stored is laid over the fields, so that a read
    // sees it at once.
    if (patch_pending_ && item == patch_item_) std::memcpy(record->bytes, patch_.bytes, words * 8);
    size_t written = words * 8;
    // A circle has 6 words, so after a record of unknown content bytes 48 to 2663 are cleared; if
    // the last read left 72 bytes, just 48 to 71 are.
    if (written < was) std::memset(record->bytes + written, 0, was - written);
    if (head.flags & stored_blob) {
      kit_data data = reinterpret_cast<const kit_blob*>(end);
      size_t data_end = 0;
      if (type == KIT_TYPE_LWPOLYLINE) {
        // Set after the clearing, which could otherwise wipe the pointer. It leads into the store
        // itself, so it holds only as long as the drawing does.
        record->lwpolyline.data = data;
        data_end = offsetof(kit_lwpolyline_fields, data) + sizeof data;
      }
      if (type == KIT_TYPE_SPLINE) {
        record->spline.data = data;
        data_end = offsetof(kit_spline_fields, data) + sizeof data;
      }
      // The pointer may lie past the stored fields and is then not 0, so the end given back must
      // cover it.
      if (data_end > written) written = data_end;
    }
    if (dirty) *dirty = written;
  }
}

// Counts capacities rather than sizes, as that is the memory really held. names and kind_codes
// have elements of one byte, hence no factor.
size_t kit_drawing::memory() const {
  size_t m = store.memory() + names.capacity() + layers.capacity() * sizeof(layer_entry) +
             views.capacity() * sizeof(view_entry) + blocks.capacity() * sizeof(block_entry) +
             light_styles.capacity() * sizeof(light_style) + kinds.capacity() * sizeof(entity_kind) +
             kind_codes.capacity() + kinds_.memory() + heads.capacity() * sizeof(stored_entity) + heads_.memory() +
             light_owners.capacity() * sizeof(uint64_t) + hash.memory() + layer_index.memory() +
             block_index.memory() + taken_.memory() + runs_.memory() + styles_.memory() +
             owners_.memory();
  for (const block_entry& b : blocks)
    m += b.entities.memory() + b.by_handle.capacity() * sizeof(uint32_t);
  return m;
}

// Adds up the search steps of the handle, style and owner lookups, the binary searches in taken
// included, as a measure of work that does not depend on the clock. The lookups of kinds and heads
// are not in the sum.
uint64_t kit_drawing::index_probes() const {
  return layer_index.probes() + block_index.probes() + taken_.probes() + run_steps_ + styles_.probes() +
         owners_.probes() + name_probes;
}
