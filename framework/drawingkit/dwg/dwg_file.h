// The structure of a DWG R13 to 2000 file held in memory: the file header
// with its section locators, the header variables the loader needs, the
// classes and the object map (handle -> file offset).
#pragma once

#include "dwg_bits.h"
#include "dwg_memory.h"

#include <cstddef>
#include <cstdint>

namespace dwgkit {

enum class dwg_status {
  ok,
  not_dwg,     // no "AC10nn" version string
  release,     // a DWG of a release this reader does not read
  damaged,     // a CRC, a sentinel, a size or an offset does not hold
  truncated,   // a section runs past the end of the file
  no_memory,
};

struct section_locator {
  uint8_t number = 0;
  uint32_t seeker = 0;
  uint32_t size = 0;
};

// The header variables the loader uses (all handles absolute).
struct header_vars {
  uint64_t handseed = 0;
  uint64_t block_control = 0, layer_control = 0, style_control = 0, ltype_control = 0, view_control = 0;
  uint64_t ucs_control = 0, vport_control = 0, appid_control = 0, dimstyle_control = 0, vx_control = 0;
  uint64_t paper_space = 0, model_space = 0;
  uint64_t ltype_bylayer = 0, ltype_byblock = 0, ltype_continuous = 0;
  double insbase[3] = {0, 0, 0}, extmin[3] = {0, 0, 0}, extmax[3] = {0, 0, 0};
};

struct dwg_class {
  uint16_t number = 0;
  uint16_t item_id = 0;  // 0x1F2: entities, 0x1F3: other objects
  char dxf_name[48] = {};
};

// The classes' positions in the order of their numbers (the positions of
// one number in file order); false when it cannot be allocated.
bool order_classes(const pod_vector<dwg_class>& classes, pod_vector<uint32_t>& order);
// The class numbered `type` (500 or more): the one at position type - 500
// when it is so numbered, else the first so numbered in file order, found
// by halves in `order`; nullptr when none. *steps counts the classes looked at.
const dwg_class* find_class(const pod_vector<dwg_class>& classes, const pod_vector<uint32_t>& order, unsigned type,
                            uint64_t* steps);

struct map_entry {
  uint64_t handle;
  uint32_t offset;
  uint32_t order;  // its place in the file's map (while the map is put in handle order)
};

class dwg_file {
 public:
  explicit dwg_file(const allocator* a = nullptr);

  // Reads the file header, the header variables, the classes and the object
  // map of the `size` bytes at `data` (kept, not copied).
  dwg_status open(const uint8_t* data, size_t size);

  release rel() const { return rel_; }
  const char* version() const { return version_; }
  uint16_t codepage() const { return codepage_; }
  size_t locator_count() const { return nloc_; }
  const section_locator& locator(size_t i) const { return loc_[i]; }
  const header_vars& header() const { return hv_; }
  const pod_vector<dwg_class>& classes() const { return classes_; }
  // The class of an object type of 500 or more, or nullptr (find_class).
  const dwg_class* class_of(unsigned type) const;
  // Classes looked at by class_of so far (for the tests).
  uint64_t class_steps() const { return class_steps_; }
  // The class number whose DXF name is `name`, or 0.
  unsigned class_number(const char* name) const;

  // The object map in handle order, one entry per handle (of a handle the
  // file maps twice, its later entry).
  const pod_vector<map_entry>& map() const { return map_; }
  // File offset of the object with this handle, or -1.
  int64_t offset_of(uint64_t handle) const;
  // Index of its object-map entry, or -1. A binary search: its steps do not
  // depend on the handles' values.
  int64_t index_of(uint64_t handle) const;
  // Searches so far and the entries they compared (for the tests).
  uint64_t searches() const { return searches_; }
  uint64_t search_steps() const { return search_steps_; }

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  dwg_status read_file_header();
  dwg_status read_header_vars();
  dwg_status read_classes();
  dwg_status read_object_map();
  // Puts the map in handle order, the later of two entries of one handle kept.
  void order_map();
  // A sentinel-framed section: checks the begin sentinel, the RL size, the
  // CRC and the end sentinel; gives the data bytes.
  dwg_status framed_section(const section_locator& loc, const uint8_t* begin_sentinel, const uint8_t*& body,
                            uint32_t& body_size);

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  release rel_ = release::r2000;
  char version_[7] = {};
  uint16_t codepage_ = 0;
  size_t nloc_ = 0;
  section_locator loc_[6];
  header_vars hv_;
  pod_vector<dwg_class> classes_;
  pod_vector<uint32_t> class_order_;
  pod_vector<map_entry> map_;
  mutable uint64_t searches_ = 0, search_steps_ = 0, class_steps_ = 0;
  mutable size_t last_found_ = 0;
};

}  // namespace dwgkit
