/*
 * Opens a DWG held in memory and collects what is needed to find its objects: the release, some
 * header variables, the classes and a map from handles to file offsets. open() runs the stages in
 * order and stops at the first failure; the file header comes first because the later stages use
 * its locators and release. Byte structures are checked against the file size here, while section
 * bodies go through bit_reader, which bounds itself. The lookups then search the sorted tables.
 * The file's bytes are referenced, not copied.
 */
#include "dwg_file.h"

#include <algorithm>
#include <cstring>

namespace dwgkit {

namespace {

const uint8_t file_header_end[16] = {0x95, 0xA0, 0x4E, 0x28, 0x99, 0x82, 0x1A, 0xE5,
                                     0x5E, 0x41, 0xE0, 0x5F, 0x9D, 0x3A, 0x4D, 0x00};
// Only the begin marks of the two framed sections are listed; is_end_sentinel derives the end
// marks from them.
const uint8_t header_vars_begin[16] = {0xCF, 0x7B, 0x1F, 0x23, 0xFD, 0xDE, 0x38, 0xA9,
                                       0x5F, 0x7C, 0x68, 0xB8, 0x4E, 0x6D, 0x33, 0x5F};
const uint8_t classes_begin[16] = {0x8D, 0xA1, 0xC4, 0xB8, 0xC4, 0xA9, 0xF8, 0xC5,
                                   0xC0, 0xDC, 0xF4, 0x5F, 0xE7, 0xCF, 0xB6, 0x8A};

const uint16_t crc_seed = 0xC0C1;

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// The object map stores its section sizes and CRCs high byte first, unlike the other integers read
// here.
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// The end sentinel of a section is its begin sentinel complemented bytewise.
bool is_end_sentinel(const uint8_t* p, const uint8_t* begin) {
  // The complement is computed as an int, so it must be cut back to a byte before comparing: 0xCF
  // gives 0x30.
  for (int i = 0; i < 16; ++i)
    if (p[i] != static_cast<uint8_t>(~begin[i])) return false;
  return true;
}

// Drops the reference code and does not resolve, so it suits only handles stored as absolute
// values.
uint64_t hard(bit_reader& r) { return r.H().value; }

// A BD takes 2 to 66 bits depending on its code, so it must be decoded to be skipped. Single flags
// have a fixed width, which lets skip_b jump over them in one step.
void skip_bd(bit_reader& r, int n) {
  for (int i = 0; i < n; ++i) r.BD();
}
void skip_bs(bit_reader& r, int n) {
  for (int i = 0; i < n; ++i) r.BS();
}
void skip_b(bit_reader& r, int n) { r.skip_bits(static_cast<size_t>(n)); }
void skip_h(bit_reader& r, int n) {
  for (int i = 0; i < n; ++i) r.H();
}

}  // namespace

dwg_file::dwg_file(const allocator* a) : classes_(a), class_order_(a), map_(a) {}

// Clears the tables first, so one object can open several files in turn. After a failure they may
// be partly filled and the map unsorted; use them only when the result is ok.
dwg_status dwg_file::open(const uint8_t* data, size_t size) {
  data_ = data;
  size_ = size;
  classes_.clear();
  class_order_.clear();
  map_.clear();
  hv_ = header_vars{};
  dwg_status s = read_file_header();
  if (s == dwg_status::ok) s = read_header_vars();
  if (s == dwg_status::ok) s = read_classes();
  if (s == dwg_status::ok) s = read_object_map();
  if (s == dwg_status::ok) order_map();
  return s;
}

dwg_status dwg_file::read_file_header() {
  // Data without this prefix is not a DWG at all; a known prefix with an unsupported version gets
  // the separate release status below.
  if (size_ < 6 || std::memcmp(data_, "AC10", 4) != 0) return dwg_status::not_dwg;
  std::memcpy(version_, data_, 6);
  version_[6] = 0;
  if (std::strcmp(version_, "AC1012") == 0)
    rel_ = release::r13;
  else if (std::strcmp(version_, "AC1013") == 0 || std::strcmp(version_, "AC1014") == 0)
    rel_ = release::r14;
  else if (std::strcmp(version_, "AC1015") == 0)
    rel_ = release::r2000;
  else
    return dwg_status::release;
  if (size_ < 0x19) return dwg_status::truncated;
  codepage_ = le16(data_ + 0x13);
  uint32_t n = le32(data_ + 0x15);
  // At least three locators are needed, because the later stages use loc_[0], loc_[1] and loc_[2]
  // without checking nloc_.
  if (n < 3 || n > 6) return dwg_status::damaged;
  // Nine bytes per locator from 0x19: with six, end is 25 + 54 = 79, and the CRC and sentinel
  // bring the header to 97 bytes.
  size_t end = 0x19 + 9 * static_cast<size_t>(n);
  if (size_ < end + 2 + 16) return dwg_status::truncated;
  if (!crc_agrees(crc16(crc_seed, data_, end), le16(data_ + end))) return dwg_status::damaged;
  if (std::memcmp(data_ + end + 2, file_header_end, 16) != 0) return dwg_status::damaged;
  nloc_ = n;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = data_ + 0x19 + 9 * i;
    loc_[i].number = p[0];
    loc_[i].seeker = le32(p + 1);
    loc_[i].size = le32(p + 5);
    // Written as a subtraction so that seeker plus size cannot overflow. read_object_map relies on
    // this check when it computes its end.
    if (loc_[i].seeker > size_ || loc_[i].size > size_ - loc_[i].seeker) return dwg_status::truncated;
  }
  return dwg_status::ok;
}

// Checks a section laid out as begin sentinel (16 bytes), size (4), body, CRC (2) and end sentinel
// (16). The body length comes from the inner size, not from the locator. body and body_size are
// set only on success.
dwg_status dwg_file::framed_section(const section_locator& loc, const uint8_t* begin_sentinel, const uint8_t*& body,
                                    uint32_t& body_size) {
  size_t at = loc.seeker;
  if (at > size_ || size_ - at < 16 + 4) return dwg_status::truncated;
  if (std::memcmp(data_ + at, begin_sentinel, 16) != 0) return dwg_status::damaged;
  uint32_t n = le32(data_ + at + 16);
  // The first test keeps the subtraction in the second from wrapping.
  if (n > size_ - at - 20 || size_ - at - 20 - n < 2 + 16) return dwg_status::truncated;
  const uint8_t* crc_at = data_ + at + 20 + n;
  // The CRC covers the four size bytes as well as the body.
  if (!crc_agrees(crc16(crc_seed, data_ + at + 16, 4 + static_cast<size_t>(n)), le16(crc_at))) return dwg_status::damaged;
  if (!is_end_sentinel(crc_at + 2, begin_sentinel)) return dwg_status::damaged;
  body = data_ + at + 20;
  body_size = n;
  return dwg_status::ok;
}

// The variables carry no tags or offsets, so each one must be consumed in its place and with its
// exact type; a single wrong width would shift all that follow. The r2000 branches mark where the
// layouts differ.
dwg_status dwg_file::read_header_vars() {
  const uint8_t* body;
  uint32_t n;
  dwg_status s = framed_section(loc_[0], header_vars_begin, body, n);
  if (s != dwg_status::ok) return s;
  bit_reader r(body, n);
  const bool r2000 = rel_ == release::r2000;
  // Variables in file order, those the drawing does not need skipped.
  skip_bd(r, 4);
  for (int i = 0; i < 4; ++i) r.skip_TV();
  r.BL();
  r.BL();
  if (!r2000) r.BS();
  r.H();                        // current viewport entity header
  skip_b(r, r2000 ? 2 : 3);     // DIMASO DIMSHO [DIMSAV]
  skip_b(r, r2000 ? 7 : 8);     // PLINEGEN ... LIMCHECK [BLIPMODE]
  skip_b(r, r2000 ? 4 : 6);     // USRTIMER SKPOLY ANGDIR SPLFRAME [ATTREQ ATTDIA]
  skip_b(r, r2000 ? 2 : 3);     // MIRRTEXT WORLDVIEW [WIREFRAME]
  skip_b(r, r2000 ? 3 : 4);     // TILEMODE PLIMCHECK VISRETAIN [DELOBJ]
  skip_b(r, 2);                 // DISPSILH PELLIPSE
  skip_bs(r, r2000 ? 1 : 2);    // PROXYGRAPHICS [DRAGMODE]
  skip_bs(r, 5);                // TREEDEPTH LUNITS LUPREC AUNITS AUPREC
  if (!r2000) r.BS();           // OSMODE
  r.BS();                       // ATTMODE
  if (!r2000) r.BS();           // COORDS
  r.BS();                       // PDMODE
  if (!r2000) r.BS();           // PICKSTYLE
  skip_bs(r, 19);               // USERI1 ... TEXTQLTY
  skip_bd(r, 21);               // LTSCALE ... CELTSCALE

  r.skip_TV();                  // MENUNAME
  // Four times, each stored as two longs, a day and a part of the day.
  for (int i = 0; i < 8; ++i) r.BL();  // TDCREATE TDUPDATE TDINDWG TDUSRTIMER
  r.CMC();                      // CECOLOR
  hv_.handseed = hard(r);
  skip_h(r, 5);                 // CLAYER TEXTSTYLE CELTYPE DIMSTYLE CMLSTYLE
  if (r2000) r.BD();            // PSVPSCALE
  skip_bd(r, 9);                // PINSBASE PEXTMIN PEXTMAX
  // Two raw 2D points, four doubles of 64 bits each, so a fixed skip is enough.
  r.skip_bits(4 * 64);          // PLIMMIN PLIMMAX
  r.BD();                       // PELEVATION
  skip_bd(r, 9);                // PUCSORG PUCSXDIR PUCSYDIR
  r.H();                        // PUCSNAME
  if (r2000) {
    r.H();
    r.BS();
    r.H();
    skip_bd(r, 18);
  }
  r.BD3(hv_.insbase);
  r.BD3(hv_.extmin);
  r.BD3(hv_.extmax);
  r.skip_bits(4 * 64);          // LIMMIN LIMMAX
  r.BD();                       // ELEVATION
  skip_bd(r, 9);                // UCSORG UCSXDIR UCSYDIR
  r.H();                        // UCSNAME
  if (r2000) {
    r.H();
    r.BS();
    r.H();
    skip_bd(r, 18);
    r.skip_TV();                // DIMPOST
    r.skip_TV();                // DIMAPOST
  } else {
    skip_b(r, 11);              // DIMTOL ... DIMSOXD
    // These older layouts store such values as raw 8-bit chars, so 16 bits cover two of them.
    r.skip_bits(16);            // DIMALTD DIMZIN
    skip_b(r, 2);               // DIMSD1 DIMSD2
    r.skip_bits(24);            // DIMTOLJ DIMJUST DIMFIT
    skip_b(r, 1);               // DIMUPT
    r.skip_bits(32);            // DIMTZIN DIMALTZ DIMALTTZ DIMTAD
    skip_bs(r, 6);              // DIMUNIT ... DIMALTTD
    r.H();                      // DIMTXSTY
  }
  skip_bd(r, 9);                // DIMSCALE ... DIMTM
  if (r2000) {
    skip_b(r, 6);
    skip_bs(r, 3);
  }
  skip_bd(r, 8);                // DIMTXT ... DIMGAP
  if (!r2000) {
    for (int i = 0; i < 5; ++i) r.skip_TV();
  } else {
    r.BD();
    skip_b(r, 1);
    r.BS();
    skip_b(r, 4);
  }
  skip_bs(r, 3);                // DIMCLRD DIMCLRE DIMCLRT
  if (r2000) {
    skip_bs(r, 11);
    skip_b(r, 2);
    skip_bs(r, 4);
    skip_b(r, 1);
    r.BS();
    skip_h(r, 5);
    skip_bs(r, 2);
  }
  // From here the order of the assignments is the order in the file; swapping two lines would swap
  // the tables.
  hv_.block_control = hard(r);
  hv_.layer_control = hard(r);
  hv_.style_control = hard(r);
  hv_.ltype_control = hard(r);
  hv_.view_control = hard(r);
  hv_.ucs_control = hard(r);
  hv_.vport_control = hard(r);
  hv_.appid_control = hard(r);
  hv_.dimstyle_control = hard(r);
  hv_.vx_control = hard(r);
  skip_h(r, 3);                 // ACAD_GROUP, ACAD_MLINESTYLE, named objects dictionaries
  if (r2000) {
    skip_bs(r, 2);
    r.skip_TV();
    r.skip_TV();
    skip_h(r, 3);
    r.BL();
    r.BS();                     // INSUNITS
    // The only field whose value, rather than the release, decides what follows: a handle is
    // present only for 3.
    unsigned cepsntype = r.BS();
    if (cepsntype == 3) r.H();
    r.skip_TV();
    r.skip_TV();
  }
  hv_.paper_space = hard(r);
  hv_.model_space = hard(r);
  hv_.ltype_bylayer = hard(r);
  hv_.ltype_byblock = hard(r);
  hv_.ltype_continuous = hard(r);
  // One test is enough, as a failure anywhere above sticks and turns the later reads into zeros.
  if (r.failed()) return dwg_status::damaged;
  return dwg_status::ok;
}

dwg_status dwg_file::read_classes() {
  const uint8_t* body;
  uint32_t n;
  dwg_status s = framed_section(loc_[1], classes_begin, body, n);
  if (s != dwg_status::ok) return s;
  bit_reader r(body, n);
  // Stops once the position is in the last byte, which can hold only leftover bits: with n = 100 a
  // record must start before byte 99. The n > 0 test keeps n - 1 from wrapping.
  while (n > 0 && r.position() / 8 < n - 1) {
    dwg_class c;
    c.number = r.BS();
    r.BS();  // proxy flags
    r.skip_TV();
    r.skip_TV();
    r.TV(c.dxf_name, sizeof c.dxf_name);
    r.B();  // was a zombie
    c.item_id = r.BS();
    if (r.failed()) return dwg_status::damaged;
    if (!classes_.push_back(c)) return dwg_status::no_memory;
  }
  if (!order_classes(classes_, class_order_)) return dwg_status::no_memory;
  return dwg_status::ok;
}

// Sorts indices rather than the classes, which must keep their file order for the direct lookup in
// find_class. Ties go by file position, so the search meets the first of two equal numbers.
bool order_classes(const pod_vector<dwg_class>& classes, pod_vector<uint32_t>& order) {
  if (!order.resize(classes.size())) return false;
  for (size_t i = 0; i < classes.size(); ++i) order[i] = static_cast<uint32_t>(i);
  std::sort(order.begin(), order.end(), [&classes](uint32_t a, uint32_t b) {
    return classes[a].number != classes[b].number ? classes[a].number < classes[b].number : a < b;
  });
  return true;
}

// Numbers usually run from 500 in file order, so the matching slot is tried before a binary
// search. With classes 500, 502 and 503, type 502 tries slot 2, finds 503, and the search then
// returns slot 1. steps must not be null; it grows by one per comparison.
const dwg_class* find_class(const pod_vector<dwg_class>& classes, const pod_vector<uint32_t>& order, unsigned type,
                            uint64_t* steps) {
  if (type >= 500 && type - 500 < classes.size()) {
    ++*steps;
    if (classes[type - 500].number == type) return &classes[type - 500];
  }
  size_t lo = 0, hi = order.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    ++*steps;
    if (classes[order[mid]].number < type)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo < order.size() && classes[order[lo]].number == type) return &classes[order[lo]];
  return nullptr;
}

const dwg_class* dwg_file::class_of(unsigned type) const { return find_class(classes_, class_order_, type, &class_steps_); }

// Scans in file order and returns 0 when no class has the name.
unsigned dwg_file::class_number(const char* name) const {
  for (const dwg_class& c : classes_)
    if (std::strcmp(c.dxf_name, name) == 0) return c.number;
  return 0;
}

dwg_status dwg_file::read_object_map() {
  const section_locator& loc = loc_[2];
  const size_t end = static_cast<size_t>(loc.seeker) + loc.size;
  // Each pair ends in two bytes without the continuation bit: count them
  // first, so that the map is allocated once, at its size.
  size_t pairs = 0;
  // This pass only estimates the size, so it stops quietly at anything odd and leaves the error to
  // the next loop. For bytes 05 81 02 it counts two ends, which is one pair.
  for (size_t at = loc.seeker; end - at >= 4;) {
    size_t s = be16(data_ + at);
    if (s <= 2 || s > end - at - 2) break;
    for (size_t i = at + 2; i < at + s; ++i) pairs += (data_[i] & 0x80) ? 0 : 1;
    at += s + 2;
  }
  if (!map_.reserve(pairs / 2 + 1)) return dwg_status::no_memory;
  size_t at = loc.seeker;
  for (;;) {
    // Cannot wrap: the size check below leaves room for the CRC, so at never passes end.
    if (end - at < 4) return dwg_status::truncated;
    size_t s = be16(data_ + at);
    if (s < 2 || s > end - at - 2) return dwg_status::damaged;
    if (!crc_agrees(crc16(crc_seed, data_ + at, s), be16(data_ + at + s))) return dwg_status::damaged;
    // A section with nothing but its size field closes the map.
    if (s == 2) break;
    bit_reader r(data_ + at + 2, s - 2);
    // Both sums start again at zero in each section, as its first pair is absolute.
    uint64_t handle = 0;
    int64_t location = 0;
    while (r.remaining() >= 8) {
      // Handles only grow, while offsets may go back: pairs (5, +100) and (1, -20) put handle 5 at
      // 100 and handle 6 at 80.
      uint32_t hd = r.UMC();
      int32_t ld = r.MC();
      if (r.failed()) return dwg_status::damaged;
      handle += hd;
      location += ld;
      // A zero step names no new object, but its offset change has already been added and counts
      // for the pairs after it.
      if (hd == 0) continue;
      if (location < 0 || static_cast<uint64_t>(location) >= size_) return dwg_status::damaged;
      if (!map_.push_back(map_entry{handle, static_cast<uint32_t>(location), static_cast<uint32_t>(map_.size())}))
        return dwg_status::no_memory;
    }
    at += s + 2;
  }
  return dwg_status::ok;
}

void dwg_file::order_map() {
  // std::sort is not stable, so the order field is needed to keep equal handles in file order.
  auto before = [](const map_entry& a, const map_entry& b) {
    return a.handle < b.handle || (a.handle == b.handle && a.order < b.order);
  };
  map_entry* first = map_.data();
  map_entry* last = first + map_.size();
  // Writers put the map in handle order; sorted in place otherwise.
  if (!std::is_sorted(first, last, before)) std::sort(first, last, before);
  // Compacts in place; kept never overtakes i. Handles 5, 5, 6 become the second 5 and the 6.
  size_t kept = 0;
  for (size_t i = 0; i < map_.size(); ++i) {
    if (i + 1 < map_.size() && map_[i + 1].handle == map_[i].handle) continue;  // the later entry wins
    map_[kept++] = map_[i];
  }
  map_.resize(kept);
}

// Returns the position in the map, or -1 for handle 0 or one not found. Although const, it updates
// the counters and last_found_, so concurrent lookups on one object would race.
int64_t dwg_file::index_of(uint64_t handle) const {
  if (handle == 0) return -1;
  ++searches_;
  // Chains mostly go in handle order: the entry found last, or the one
  // behind it, first.
  for (size_t at = last_found_; at < map_.size() && at <= last_found_ + 1; ++at) {
    ++search_steps_;
    if (map_[at].handle == handle) return static_cast<int64_t>(last_found_ = at);
  }
  size_t lo = 0, hi = map_.size();
  while (lo < hi) {
    ++search_steps_;
    size_t mid = lo + (hi - lo) / 2;
    if (map_[mid].handle == handle) return static_cast<int64_t>(last_found_ = mid);
    if (map_[mid].handle < handle)
      lo = mid + 1;
    else
      hi = mid;
  }
  return -1;
}

// Gives the object's byte offset in the file, or -1 when the map lacks the handle; test for that
// before using it as a position.
int64_t dwg_file::offset_of(uint64_t handle) const {
  int64_t i = index_of(handle);
  return i < 0 ? -1 : map_[static_cast<size_t>(i)].offset;
}

}  // namespace dwgkit
