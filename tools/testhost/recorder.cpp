// The recorder: validates each request before copying it, keeps a deep copy
// of the record and of everything it points to, writes its transcript line
// and checks the sending rules that all senders share.
#include "testhost.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>

namespace testhost {

namespace {

// Longest layer name read through its pointer.
constexpr std::size_t max_pointed_text = 65536;
// Largest block the host hands out through allocate.
constexpr qlong max_allocation = 64 * 1024 * 1024;
// Fill of host memory before the sender writes into it: unset bytes show.
constexpr unsigned char allocation_fill = 0xCD;

// Looks at the code's four bytes from the lowest up and fails on the first one outside 0x20 to
// 0x7E. Callers use the answer to choose between the four characters themselves and the text of
// four_cc_text, so control bytes do not reach a transcript line as they are.
bool printable_code(qulong code) {
  for (int shift = 0; shift < 32; shift += 8) {
    const unsigned c = (code >> shift) & 0xFF;
    if (c < 0x20 || c >= 0x7F) return false;
  }
  return true;
}

// The code's four bytes, first byte first.
struct code_chars {
  // The highest byte becomes the first character: 0x41424344 gives A, B, C, D on any byte order,
  // because the bytes are taken out by shifts and not by copying the integer's memory.
  explicit code_chars(qulong code)
      : text{char(code >> 24), char(code >> 16), char(code >> 8), char(code)} {}
  // Four characters with no NUL after them, so users pass sizeof text along with the pointer and
  // do not treat it as a C string.
  char text[4];
};

// Room for one integer's text.
constexpr std::size_t max_int_text = 21;

// Two digits of every number below 100.
constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the digits of v at p without a NUL and returns the position after the last one. The
// caller must have max_int_text bytes free at p. Values from 0 to 9999 are put together from
// digit_pairs; negative and larger ones go to std::to_chars.
char* write_int(char* p, std::int64_t v) {
  // Most integers of a transcript (indices, counts, colours) are small.
  if (v >= 0 && v < 10000) {
    const unsigned u = unsigned(v);
    if (u < 10) {
      *p = char('0' + u);
      return p + 1;
    }
    if (u < 100) {
      std::memcpy(p, digit_pairs + 2 * u, 2);
      return p + 2;
    }
    // For 305 the first digit is 305 / 100 = 3 and the pair for 5 is "05" at offset 10, so the
    // inner zero is kept. Using the one-digit way for the remainder would turn 305 into 35.
    if (u < 1000) {
      *p = char('0' + u / 100);
      std::memcpy(p + 1, digit_pairs + 2 * (u % 100), 2);
      return p + 3;
    }
    // For 1234 the pairs are 12, at offset 24 of the table, and 34, at offset 68. The earlier
    // branches have taken the values below 1000, so the first pair has no leading zero.
    std::memcpy(p, digit_pairs + 2 * (u / 100), 2);
    std::memcpy(p + 2, digit_pairs + 2 * (u % 100), 2);
    return p + 4;
  }
  // The longest 64-bit value, the minimum with its minus sign, takes 20 characters, so 21 are
  // enough and the error code of to_chars needs no look.
  return std::to_chars(p, p + max_int_text, v).ptr;
}

// The elements of an array read in place whatever its alignment (the
// arrays of a packed request are not aligned).
template <class T>
struct unaligned_array {
  const char* p;
  // Returns a copy made with memcpy, since a reference to a misaligned T could not be used. The
  // index is not checked against a length; the caller holds the count.
  T operator[](std::size_t i) const {
    T v;
    std::memcpy(&v, p + i * sizeof(T), sizeof v);
    return v;
  }
};

// One transcript line: the code, then field=value pairs, written in place
// into the recorder's reused line buffer (room first, then the text).
class line_builder {
 public:
  // The line starts at the end of `text`.
  line_builder(text_buffer& text, const char* code, std::size_t size, bool packed) : text_(text), packed_(packed) {
    // The builder keeps a reference to the buffer and appends to it without clearing, so the
    // buffer must outlive the builder and may already hold earlier lines.
    text_.append(code, size);
  }
  // " name=", the name's length known at compile time.
  template <std::size_t N>
  line_builder& key(const char (&name)[N]) {
    // N counts the literal's closing NUL, hence N - 1. The parameter must be a literal or an array
    // filled to its end; a shorter string in a larger array would bring its unused bytes into the
    // line.
    return key_text("", 0, name, N - 1);
  }
  // The same behind a prefix ("" or "light." for the fields of a light).
  line_builder& key(const char* name, const char* prefix) {
    return key_text(prefix, std::strlen(prefix), name, std::strlen(name));
  }
  template <std::size_t N>
  line_builder& field(const char (&name)[N], const char* value) {
    key(name);
    text_.append(value, std::strlen(value));
    return *this;
  }
  template <std::size_t N>
  line_builder& field(const char (&name)[N], const std::string& value) {
    key(name);
    text_.append(value);
    return *this;
  }
  template <std::size_t N>
  line_builder& num(const char (&name)[N], std::int64_t v) { return key(name).int_value(v); }
  template <std::size_t N>
  line_builder& dbl(const char (&name)[N], double v) { return key(name).number_value(v); }
  template <std::size_t N>
  line_builder& text(const char (&name)[N], const std::string& v) { return key(name).quoted_value(v.data(), v.size()); }
  // A fixed-size text field, up to its NUL.
  template <std::size_t N>
  line_builder& fixed(const char (&name)[N], const char* field, std::size_t size) {
    // The read stops at size when the field holds no NUL, so a full field is shown whole and the
    // bytes of the next field stay out.
    return key(name).quoted_value(field, strnlen(field, size));
  }
  template <std::size_t N>
  line_builder& point(const char (&name)[N], const host_point& p) { return key(name).point_value(p); }
  template <std::size_t N>
  line_builder& points(const char (&name)[N], const std::vector<point3>& pts) {
    return host_points(name, pts.data(), pts.size());
  }
  template <std::size_t N, class P>
  line_builder& host_points(const char (&name)[N], const P* pts, std::size_t n) {
    // The packed form copies the points as n * 24 raw bytes and the reader takes them as plain
    // doubles, so a point type with padding or a fourth member would shift the values after it.
    static_assert(sizeof(P) == 3 * sizeof(double), "a point is three doubles");
    return host_points_of(name, pts, pts, n);
  }
  template <std::size_t N>
  line_builder& host_points(const char (&name)[N], unaligned_array<host_point> pts, std::size_t n) {
    return host_points_of(name, pts, pts.p, n);
  }
  // `pts[k]` is the k-th point, `raw` the bytes of them all.
  template <std::size_t N, class A>
  line_builder& host_points_of(const char (&name)[N], const A& pts, const void* raw, std::size_t n) {
    // Both forms start with the same key. Packed, the list becomes a mark, a count and raw doubles
    // taken from `raw`; otherwise each point is read through `pts` and written as text. The two
    // parameters must therefore describe the same points.
    key(name);
    if (packed_) {
      // The bulk of a transcript: the whole list at once, its doubles raw.
      const std::size_t bytes = n * 3 * sizeof(double);
      // The 7 extra bytes are the two brackets, the mark and the 4-byte count. Two points take 48
      // + 7 = 55 bytes.
      char* p = text_.room(bytes + 7);
      *p++ = '[';
      // An empty list is written as a bare [] without mark or count, the same bytes as in the text
      // form, and `raw` may then be null.
      if (n) {
        *p++ = points_mark;
        const std::uint32_t count = std::uint32_t(n);
        // The count lands at whatever address the line has reached, so it goes in by memcpy and in
        // the machine's own byte order.
        std::memcpy(p, &count, sizeof count);
        std::memcpy(p + sizeof count, raw, bytes);
        p += sizeof count + bytes;
      }
      *p++ = ']';
      text_.set_end(p);
      return *this;
    }
    text_.append('[');
    // A batch of points at a time.
    constexpr std::size_t batch = 256;
    // Per point: a comma, the parentheses, two commas and three numbers.
    constexpr std::size_t room = 3 * max_number_text + 5;
    // Asking for room batch by batch bounds how much worst-case space is reserved at once. 600
    // points are written as 256, 256 and 88, each batch closing with set_end before the next asks
    // for room.
    for (std::size_t i = 0; i < n; i += batch) {
      const std::size_t end = std::min(n, i + batch);
      char* p = text_.room((end - i) * room);
      for (std::size_t k = i; k < end; ++k) {
        const auto pt = pts[k];
        // The test is on k, the index in the whole list, so the comma between point 255 and point
        // 256 is written although a new batch starts there.
        if (k) *p++ = ',';
        *p++ = '(';
        p = number(p, pt.x);
        *p++ = ',';
        p = number(p, pt.y);
        *p++ = ',';
        p = number(p, pt.z);
        *p++ = ')';
      }
      text_.set_end(p);
    }
    text_.append(']');
    return *this;
  }
  template <std::size_t N>
  line_builder& rgb(const char (&name)[N], const std::uint8_t* b) { return key(name).rgb_value(b); }
  template <std::size_t N>
  line_builder& triplets(const char (&name)[N], const std::uint8_t* b, int n) {
    key(name);
    text_.append('[');
    for (int i = 0; i < n; ++i) {
      if (i) text_.append(',');
      rgb_value(b + 3 * i);
    }
    text_.append(']');
    return *this;
  }
  // `group` numbers at a time in parentheses (NURBS control points), or a
  // plain list (group 1).
  template <std::size_t N, class A>
  line_builder& doubles(const char (&name)[N], const A& v, std::size_t n, std::size_t group = 1) {
    // The inner loop reads `group` values at a time, so n must be a multiple of group; with n = 6
    // and group 4 the second round would read v[4] to v[7]. Callers with groups round the count
    // down first.
    key(name);
    text_.append('[');
    // The worst case of one group: each number with a comma, then 3 bytes for the parentheses and
    // the comma before them. A packed number is a mark and 8 bytes, so a group of 4 reserves 4 *
    // (9 + 1) + 3 = 43 bytes.
    const std::size_t room = group * ((packed_ ? 1 + sizeof(double) : max_number_text) + 1) + 3;
    // Room for a batch of groups at a time.
    const std::size_t batch = 256 * group;
    for (std::size_t at = 0; at < n; at += batch) {
      const std::size_t end = std::min(n, at + batch);
      // The number of groups in the batch is rounded up, and is multiplied by the room of one.
      // With 1024 values and groups of 4 that is 256 groups.
      char* p = text_.room((end - at + group - 1) / group * room);
      for (std::size_t i = at; i < end; i += group) {
        if (i) *p++ = ',';
        if (group > 1) *p++ = '(';
        for (std::size_t k = 0; k < group; ++k) {
          if (k) *p++ = ',';
          p = number(p, v[i + k]);
        }
        if (group > 1) *p++ = ')';
      }
      text_.set_end(p);
    }
    text_.append(']');
    return *this;
  }
  template <std::size_t N, class A>
  line_builder& ints(const char (&name)[N], const A& v, std::size_t n) {
    key(name);
    // Room for the whole list is taken at once: 21 characters and a comma for each integer, and 2
    // bytes for the brackets. Integers are written as text in packed lines too, as write_int has
    // no packed form.
    char* p = text_.room(n * (max_int_text + 1) + 2);
    *p++ = '[';
    for (std::size_t i = 0; i < n; ++i) {
      if (i) *p++ = ',';
      p = write_int(p, v[i]);
    }
    *p++ = ']';
    text_.set_end(p);
    return *this;
  }
  template <std::size_t N, class T>
  line_builder& ints(const char (&name)[N], const std::vector<T>& v) {
    return ints(name, v.data(), v.size());
  }
  // Values after a key.
  line_builder& int_value(std::int64_t v) {
    text_.set_end(write_int(text_.room(max_int_text), v));
    return *this;
  }
  // A single number goes through write_number and not through number(), so it is text even when
  // the line is packed. Only the lists of points and doubles use the packed form.
  line_builder& number_value(double v) {
    text_.set_end(write_number(text_.room(max_number_text), v));
    return *this;
  }
  line_builder& quoted_value(const char* text, std::size_t size) {
    text_.set_end(write_quoted(text_.room(quoted_room(size)), text, size));
    return *this;
  }
  line_builder& point_value(const host_point& v) {
    char* p = text_.room(3 * max_number_text + 4);
    *p++ = '(';
    p = write_number(p, v.x);
    *p++ = ',';
    p = write_number(p, v.y);
    *p++ = ',';
    p = write_number(p, v.z);
    *p++ = ')';
    text_.set_end(p);
    return *this;
  }
  line_builder& rgb_value(const std::uint8_t* b) {
    // Each colour byte needs at most three digits and a comma, and the parentheses take 2 more.
    // The longest text, (255,255,255), is 13 of the 14 bytes reserved.
    char* p = text_.room(3 * 4 + 2);
    *p++ = '(';
    for (int i = 0; i < 3; ++i) {
      if (i) *p++ = ',';
      p = std::to_chars(p, p + 3, b[i]).ptr;
    }
    *p++ = ')';
    text_.set_end(p);
    return *this;
  }

 private:
  // Writes a space, the prefix, the name and an equals sign. With "light." and "kind" the lengths
  // are 6 and 4, the text is " light.kind=" and its 12 bytes are m + n + 2. No value follows here,
  // so a value call has to come next.
  line_builder& key_text(const char* prefix, std::size_t m, const char* name, std::size_t n) {
    char* p = text_.room(m + n + 2);
    *p++ = ' ';
    std::memcpy(p, prefix, m);
    std::memcpy(p + m, name, n);
    p[m + n] = '=';
    text_.set_end(p + m + n + 1);
    return *this;
  }
  // A packed number is number_mark and the double's own 8 bytes, which keeps its exact bits and
  // leaves the conversion to text to the reader. The caller must have room for the longer of the
  // two forms it may get.
  char* number(char* p, double v) const {
    if (!packed_) return write_number(p, v);
    *p = number_mark;
    std::memcpy(p + 1, &v, sizeof v);
    return p + 1 + sizeof v;
  }
  text_buffer& text_;
  bool packed_;
};

// Replaces what `out` held. n must not be negative: resize takes an unsigned size, so -1 would ask
// for an enormous vector. The points are taken over member by member, as the two point types are
// distinct.
void copy_points(std::vector<point3>& out, const host_point* p, std::int64_t n) {
  out.resize(std::size_t(n));
  for (std::int64_t i = 0; i < n; ++i) out[std::size_t(i)] = point3{p[i].x, p[i].y, p[i].z};
}

// An exact comparison with no tolerance: points that differ in the last bit count as different.
// 0.0 and -0.0 are equal, while a NaN coordinate makes a point differ even from itself, so an
// outline with one is not reported as closed.
bool same_point(const host_point& a, const host_point& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Pointer and count are set together or stay null and 0, so code that loops up to n does nothing
// for a refused array. The memory remains the sender's and may be used only during the request.
struct point_view {
  const host_point* p = nullptr;
  std::size_t n = 0;
};

// An array a record points to, read in place.
template <class T>
struct array_view {
  const T* p = nullptr;
  std::size_t n = 0;
  std::size_t size() const { return n; }
  bool empty() const { return n == 0; }
  const T& operator[](std::size_t i) const { return p[i]; }
  const T* begin() const { return p; }
  const T* end() const { return p + n; }
};

// The fields of a light, each name behind `prefix` ("" or "light.").
void light_fields(line_builder& b, const light_record& l, const char* prefix) {
  b.key("kind", prefix).int_value(l.kind);
  b.key("name", prefix).quoted_value(l.name, strnlen(l.name, sizeof l.name));
  b.key("rgb", prefix).rgb_value(l.rgb);
  // Names and pointers are matched by position here and in the two arrays after it, so an entry
  // added to one list must go to the same place in the other, and the loop's limit must grow with
  // it.
  const host_point* corners[] = {&l.point_a, &l.point_b, &l.point_c};
  const char* corner_names[] = {"point_a", "point_b", "point_c"};
  for (int i = 0; i < 3; ++i) b.key(corner_names[i], prefix).point_value(*corners[i]);
  const double values[] = {l.cone_angle, l.cone_cos, l.param, l.intensity, l.range_a, l.range_b};
  const char* value_names[] = {"cone_angle", "cone_cos", "param", "intensity", "range_a", "range_b"};
  for (int i = 0; i < 6; ++i) b.key(value_names[i], prefix).number_value(values[i]);
  b.key("state", prefix).int_value(l.state);
  b.key("flags", prefix).int_value(l.flags);
}

// The arrays a request's line shows beside its record's fields, read in
// place, each with the number of elements shown.
struct line_parts {
  // Five because "plyd" shows five arrays, more than the other codes. The part_size array of
  // code_info has the same length, and both are indexed by the same slot numbers.
  static constexpr int count = 5;
  // A few stores clear it: data[i] is read only when n[i] is not 0.
  std::uint32_t n[count] = {};
  // laye: the name is NULL; mate: what first_layer and texture.next point to.
  std::uint8_t flag[2] = {};
  const void* data[count];
  // Keeps the pointer and does not copy the elements, so they must stay in place until the line is
  // written. p may be null when k is 0. The count is stored in 32 bits, which is also its width in
  // a packed request.
  void set(int i, const void* p, std::size_t k) {
    data[i] = p;
    n[i] = std::uint32_t(k);
  }
  template <class T>
  unaligned_array<T> at(int i) const { return {chars(i)}; }
  // An array with no elements gives nullptr instead of data[i], which is left unset until set() is
  // called for it.
  const char* chars(int i) const { return n[i] ? static_cast<const char*>(data[i]) : nullptr; }
};

// What a material's layer pointer points to.
enum : std::uint8_t { layer_null, layer_texture, layer_colour, layer_foreign };
// Indexed by the values of the enum above, so the two must keep the same order. request_fields
// masks the flag with & 3 before the lookup, since a flag read from a packed request is a plain
// byte and could be larger than the last name's index.
const char* const layer_names[] = {"NULL", "texture", "colour", "foreign"};

// What the recorder knows of a request code: its record's size and the
// element size of each array its line shows, in the order of line_parts.
struct code_info {
  // parts says how many entries of part_size are in use. An entry is the size of one element in
  // bytes, 24 for a point of three doubles, and is what turns an element count into a byte length
  // when a request is packed or read back.
  qulong code;
  std::uint16_t size;  // 0: an unknown code
  std::uint8_t parts;
  std::uint8_t part_size[line_parts::count];
};
constexpr std::uint8_t point_size = sizeof(host_point), long_size = sizeof(qlong), double_size = sizeof(double);
// The order of the rows does not matter, but the order of the sizes in a row does: for "gpgn" slot
// 0 holds contour sizes and slot 1 points, as in request_fields and the parts.set calls. A new row
// is given its slot by the search below.
constexpr code_info known_codes[] = {
    {req::laye, sizeof(layer_record), 1, {1}},
    {req::crla, sizeof(index_record), 0, {}},
    {req::crsh, sizeof(index_record), 0, {}},
    {req::shad, sizeof(zul_shader), 0, {}},
    {req::shan, sizeof(shader_name_record), 0, {}},
    {req::plgn, sizeof(polygon_record), 1, {point_size}},
    {req::plin, sizeof(polygon_record), 1, {point_size}},
    {req::gpgn, sizeof(holed_polygon_record), 2, {long_size, point_size}},
    {req::plyd, sizeof(polyhedron_record), 5, {long_size, long_size, long_size, long_size, point_size}},
    {req::plsm, sizeof(face_flags_record), 1, {1}},
    {req::came, sizeof(camera_record), 0, {}},
    {req::ligh, sizeof(light_record), 0, {}},
    {req::mlgt, sizeof(factored_light_record), 0, {}},
    {req::nurb, sizeof(nurbs_record), 3, {double_size, double_size, double_size}},
    {req::patb, sizeof(bicubic_patch_record), 0, {}},
    {req::base, sizeof(patch_basis_record), 0, {}},
    {req::sphm, sizeof(quadric_surface_record), 0, {}},
    {req::cylm, sizeof(quadric_surface_record), 0, {}},
    {req::conm, sizeof(quadric_surface_record), 0, {}},
    {req::hypm, sizeof(quadric_surface_record), 0, {}},
    {req::parm, sizeof(quadric_surface_record), 0, {}},
    {req::torm, sizeof(quadric_surface_record), 0, {}},
    {req::mate, sizeof(material_record), 0, {}},
    {req::err_, sizeof(error_record), 0, {}},
};
static_assert(sizeof(material_record) < 65536, "record sizes fit 16 bits");

// The codes are found in a table of 64 slots by a multiplier, found at
// compile time, that gives each known code a slot of its own.
constexpr int code_slot_bits = 6;
// Multiplies, keeps the low 32 bits of the product and takes the top 6 of those, so the result is
// from 0 to 63 for whatever code comes in.
constexpr unsigned code_slot(qulong code, std::uint32_t multiplier) {
  return std::uint32_t(code * multiplier) >> (32 - code_slot_bits);
}
// Tries odd multipliers one after another and returns the first that puts no two known codes in
// one slot. A code listed twice would collide with itself under each multiplier, so the search
// would not end and the build would fail.
constexpr std::uint32_t find_code_multiplier() {
  for (std::uint32_t m = 0x9E3779B1u;; m += 2) {
    bool used[1 << code_slot_bits] = {};
    bool distinct = true;
    for (const code_info& c : known_codes) {
      const unsigned s = code_slot(c.code, m);
      distinct = distinct && !used[s];
      used[s] = true;
    }
    if (distinct) return m;
  }
}
constexpr std::uint32_t code_multiplier = find_code_multiplier();
struct code_table {
  code_info slot[1 << code_slot_bits];
};
// The slots no code falls into keep code 0 and size 0, which reads as an unknown code.
constexpr code_table make_code_table() {
  code_table t{};
  for (const code_info& c : known_codes) t.slot[code_slot(c.code, code_multiplier)] = c;
  return t;
}
constexpr code_table code_slots = make_code_table();
constexpr code_info unknown_code = {0, 0, 0, {}};
// Sizes the aligned buffer in unpack_request, so a larger record in known_codes enlarges that
// buffer without a change there.
constexpr std::size_t find_max_record_size() {
  std::size_t most = 0;
  for (const code_info& c : known_codes) most = std::max<std::size_t>(most, c.size);
  return most;
}
constexpr std::size_t max_record_size = find_max_record_size();

// An unknown code can land in the slot of a known one, so the stored code is compared before the
// entry is used. A caller recognises an unknown code by size 0, and the reference stays good
// because both tables are constants.
const code_info& info_of(qulong code) {
  const code_info& info = code_slots.slot[code_slot(code, code_multiplier)];
  return info.code == code ? info : unknown_code;
}

// A known code's slot: a switch on it is a jump through a table.
constexpr unsigned slot_of(qulong code) { return code_slot(code, code_multiplier); }

// The fields of a request's line after its code, from the record and the
// arrays it points to (in `v`, not through the record's pointers).
void request_fields(line_builder& b, qulong code, const void* record, const line_parts& v) {
  switch (code) {
    case req::laye: {
      const auto& l = *static_cast<const layer_record*>(record);
      if (v.flag[0])
        b.field("name", "NULL");
      else
        b.key("name").quoted_value(v.chars(0), v.n[0]);
      b.rgb("rgb", l.rgb);
      break;
    }
    case req::crla:
    case req::crsh: b.num("index", static_cast<const index_record*>(record)->index); break;
    case req::shad: {
      const auto& s = *static_cast<const zul_shader*>(record);
      b.triplets("rgb", s.rgb, 5).doubles("param", s.param, 3);
      break;
    }
    case req::shan: {
      const auto& s = *static_cast<const shader_name_record*>(record);
      b.num("index", s.index).fixed("name", s.name, sizeof s.name);
      break;
    }
    case req::plgn:
    case req::plin: {
      const auto& p = *static_cast<const polygon_record*>(record);
      // npoints is the sender's own number and the list has its own count, so the two can differ:
      // a request refused for npoints -1 shows npoints=-1 points=[].
      b.num("npoints", p.npoints).host_points("points", v.at<host_point>(0), v.n[0]).num("shader", p.shader);
      break;
    }
    case req::gpgn: {
      const auto& g = *static_cast<const holed_polygon_record*>(record);
      b.num("ncontours", g.ncontours)
          .ints("contour_sizes", v.at<qlong>(0), v.n[0])
          .num("npoints", g.npoints)
          .host_points("points", v.at<host_point>(1), v.n[1])
          .num("flags", g.flags)
          .num("shader", g.shader);
      break;
    }
    case req::plyd: {
      const auto& p = *static_cast<const polyhedron_record*>(record);
      b.num("nfaces", p.nfaces)
          .ints("rings_per_face", v.at<qlong>(0), v.n[0])
          .num("nrings", p.nrings)
          .ints("points_per_ring", v.at<qlong>(1), v.n[1])
          .num("nindices", p.nindices)
          .ints("indices", v.at<qlong>(2), v.n[2])
          .num("npoints", p.npoints)
          .host_points("points", v.at<host_point>(4), v.n[4])
          .num("flags", p.flags);
      // Tells an absent list from an empty one by the record's pointer value alone. A list that
      // was given but not read because another count was refused shows as [].
      if (p.face_shaders)
        b.ints("face_shaders", v.at<qlong>(3), v.n[3]);
      else
        b.field("face_shaders", "NULL");
      break;
    }
    case req::plsm: {
      const auto& f = *static_cast<const face_flags_record*>(record);
      b.num("nfaces", f.nfaces).ints("face_flags", v.at<std::uint8_t>(0), v.n[0]);
      break;
    }
    case req::came: {
      const auto& c = *static_cast<const camera_record*>(record);
      b.num("flags", c.flags)
          .dbl("roll", c.roll)
          .dbl("lens", c.lens)
          .point("eye", c.eye)
          .point("aux_a", c.aux_a)
          .point("target", c.target)
          .point("up", c.up)
          .point("aux_b", c.aux_b)
          .point("aux_c", c.aux_c)
          .fixed("name", c.name, sizeof c.name);
      break;
    }
    case req::ligh: light_fields(b, *static_cast<const light_record*>(record), ""); break;
    case req::mlgt: {
      const auto& m = *static_cast<const factored_light_record*>(record);
      b.dbl("value", m.value);
      light_fields(b, m.light, "light.");
      break;
    }
    case req::nurb: {
      const auto& n = *static_cast<const nurbs_record*>(record);
      b.num("u_order", n.u_order).num("v_order", n.v_order).num("u_count", n.u_count).num("v_count", n.v_count);
      // Knots refused with their points show as [].
      b.doubles("points", v.at<double>(0), v.n[0] / 4 * 4, 4)
          .doubles("u_knots", v.at<double>(1), v.n[1])
          .doubles("v_knots", v.at<double>(2), v.n[2])
          .num("shader", n.shader);
      break;
    }
    case req::patb: {
      const auto& p = *static_cast<const bicubic_patch_record*>(record);
      // The points are copied into host_point objects first, as host_points takes its array as
      // points. The copy is 16 * 24 = 384 bytes.
      host_point pts[16];
      std::memcpy(pts, p.points, sizeof pts);
      b.host_points("points", pts, 16).num("shader", p.shader);
      break;
    }
    case req::base: {
      const auto& p = *static_cast<const patch_basis_record*>(record);
      b.doubles("u_basis", p.u_basis, 16).doubles("v_basis", p.v_basis, 16);
      break;
    }
    case req::sphm:
    case req::cylm:
    case req::conm:
    case req::hypm:
    case req::parm:
    case req::torm: {
      const auto& q = *static_cast<const quadric_surface_record*>(record);
      b.host_points("point", q.point, 4)
          .dbl("sweep", q.sweep)
          .dbl("radius", q.radius)
          .doubles("matrix", q.matrix, 16)
          .num("shader", q.shader);
      break;
    }
    case req::mate: {
      const auto& m = *static_cast<const material_record*>(record);
      const material_texture_layer& t = m.texture;
      const material_colour_layer& c = m.colour;
      b.num("byte0", m.byte0)
          .dbl("one_a", m.one_a)
          .dbl("one_b", m.one_b)
          .fixed("texture_name", m.texture_name, sizeof m.texture_name)
          .fixed("text", m.text, sizeof m.text)
          .field("first_layer", layer_names[v.flag[0] & 3])
          .num("texture.kind", t.kind)
          .fixed("texture.path", t.path, sizeof t.path)
          .point("texture.origin", t.origin)
          .dbl("texture.zero0", t.zero0)
          .dbl("texture.scale_u", t.scale_u)
          .dbl("texture.scale_v", t.scale_v)
          .point("texture.x_axis", t.x_axis)
          .point("texture.y_axis", t.y_axis)
          .dbl("texture.repeat_u", t.repeat_u)
          .dbl("texture.repeat_v", t.repeat_v)
          .dbl("texture.zero1", t.zero1)
          .num("texture.mapping", t.mapping)
          .rgb("texture.white_a", t.white_a)
          .rgb("texture.white_b", t.white_b)
          .ints("texture.zero_longs", t.zero_longs, 2)
          .num("texture.byte0", t.byte0)
          .num("texture.byte32", t.byte32)
          .triplets("texture.rgb", t.rgb, 5)
          .doubles("texture.values", t.values, 5)
          .field("texture.next", layer_names[v.flag[1] & 3])
          .num("colour.kind", c.kind)
          .triplets("colour.rgb", c.rgb, 5)
          .doubles("colour.values", c.values, 4);
      break;
    }
    case req::err_: b.num("code", static_cast<const error_record*>(record)->code); break;
    default: break;
  }
}

// A packed request: request_mark, the size of what follows (4 bytes), then
// the code (4), the answer (4), the two flags of line_parts, the record's
// bytes and, for each array the line shows, its element count (4) and its
// elements. It is written out as text by unpack_request.
constexpr std::size_t packed_request_head = 4 + 4 + 2;

// Writes the value in the machine's byte order at an address that need not be aligned, and returns
// the place after it. get_u32 is its counterpart, so both must run on the same kind of machine.
char* put_u32(char* p, std::uint32_t v) {
  std::memcpy(p, &v, sizeof v);
  return p + sizeof v;
}
std::uint32_t get_u32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Copies n bytes; the few bytes of most records without a call.
inline void copy_bytes(char* to, const void* from, std::size_t n) {
  const char* f = static_cast<const char*>(from);
  if (n >= 4 && n < 8) {
    std::memcpy(to, f, 4);
    std::memcpy(to + n - 4, f + n - 4, 4);
  } else if (n >= 16 && n <= 32) {
    std::memcpy(to, f, 16);
    std::memcpy(to + n - 16, f + n - 16, 16);
  } else if (n >= 8 && n < 16) {
    std::memcpy(to, f, 8);
    std::memcpy(to + n - 8, f + n - 8, 8);
  } else if (n) {
    std::memcpy(to, f, n);
  }
}

// Writes the layout described above for a request that went through the checked way, with its
// answer and flags. It does not end the line; the caller does that after it returns.
void pack_request(text_buffer& out, const code_info& info, qlong answer, const void* record, const line_parts& v) {
  // The total is added up first because it stands in front of the data. A "plgn" with two points
  // has 10 bytes of head, the record, 4 bytes of count and 48 bytes of points.
  std::size_t total = packed_request_head + info.size;
  for (int i = 0; i < info.parts; ++i) total += 4 + std::size_t(v.n[i]) * info.part_size[i];
  char* p = out.room(1 + 4 + total);
  *p++ = request_mark;
  p = put_u32(p, std::uint32_t(total));
  p = put_u32(p, info.code);
  p = put_u32(p, std::uint32_t(answer));
  *p++ = char(v.flag[0]);
  *p++ = char(v.flag[1]);
  copy_bytes(p, record, info.size);
  p += info.size;
  for (int i = 0; i < info.parts; ++i) {
    const std::size_t bytes = std::size_t(v.n[i]) * info.part_size[i];
    // The count is written for an empty array too. The reader finds the arrays by their position,
    // so leaving one out would make it take the next count for this one.
    p = put_u32(p, v.n[i]);
    // With no elements data[i] may never have been set, so it must not be read.
    if (bytes) copy_bytes(p, v.data[i], bytes);
    p += bytes;
  }
  out.set_end(p);
}

// The head of a packed request with no answer and no flags, then its
// record, whose size is known here; returns where its arrays go.
// `array_bytes`: what the arrays take, their counts included.
template <class R>
char* pack_head(char* p, qulong code, const R& record, std::size_t array_bytes) {
  *p = request_mark;
  put_u32(p + 1, std::uint32_t(packed_request_head + sizeof(R) + array_bytes));
  put_u32(p + 5, code);
  put_u32(p + 9, 0);
  p[13] = 0;
  p[14] = 0;
  std::memcpy(p + 5 + packed_request_head, &record, sizeof(R));
  return p + 5 + packed_request_head + sizeof(R);
}
// Room for that and the line's end.
template <class R>
constexpr std::size_t packed_room(std::size_t array_bytes) {
  return 5 + packed_request_head + sizeof(R) + array_bytes + 1;
}
// An array of a packed request: its element count, then its bytes.
char* pack_array(char* p, const void* data, std::uint32_t n, std::size_t bytes) {
  // A null `data` is allowed with a byte count of 0: the count is still written and the position
  // moves on by 4.
  p = put_u32(p, n);
  if (bytes) std::memcpy(p, data, bytes);
  return p + bytes;
}

// The line of each progress report from 0 to 100 with its line end, in 16
// bytes that are copied whole.
struct progress_texts {
  char text[101][16];
  std::uint8_t size[101];
};
constexpr progress_texts make_progress_texts() {
  progress_texts t{};
  constexpr char key[] = "progress ";
  for (int v = 0; v <= 100; ++v) {
    // For 7 the text is the 9 characters of the key, one digit and the line end, so size is 11.
    // For 100 it is 13, the longest, which fits the 16 bytes of a row. The tens digit of 100 comes
    // out as 0 through the % 10.
    int n = 0;
    for (; key[n]; ++n) t.text[v][n] = key[n];
    if (v >= 100) t.text[v][n++] = char('0' + v / 100);
    if (v >= 10) t.text[v][n++] = char('0' + v / 10 % 10);
    t.text[v][n++] = char('0' + v % 10);
    t.text[v][n++] = '\n';
    t.size[v] = std::uint8_t(n);
  }
  return t;
}
constexpr progress_texts progress_lines = make_progress_texts();

}  // namespace

// `text` must point at the mark, which is not tested here. The return value is the position after
// the request, or nullptr when its lengths do not fit. The checks finish before the builder is
// made, so a refused request adds nothing to `out`.
const char* unpack_request(const char* text, const char* end, text_buffer& out) {
  if (end - text < 5) return nullptr;
  const std::uint32_t total = get_u32(text + 1);
  // The 5 bytes of mark and size are known to be there by now, so the subtraction cannot go below
  // zero. The lower bound makes sure that the code, answer and flags can be read.
  if (total < packed_request_head || total > std::size_t(end - text) - 5) return nullptr;
  const char* p = text + 5;
  const char* stop = p + total;
  const qulong code = get_u32(p);
  const qlong answer = qlong(get_u32(p + 4));
  line_parts v;
  v.flag[0] = std::uint8_t(p[8]);
  v.flag[1] = std::uint8_t(p[9]);
  p += packed_request_head;
  const code_info& info = info_of(code);
  const std::size_t size = info.size;
  if (size == 0 || size > std::size_t(stop - p)) return nullptr;
  // The record is read from an aligned copy, its arrays in place.
  alignas(std::max_align_t) char record_copy[max_record_size];
  std::memcpy(record_copy, p, size);
  const void* rec = record_copy;
  p += size;
  for (int i = 0; i < info.parts; ++i) {
    if (stop - p < 4) return nullptr;
    // The product is formed as a size_t, not in 32 bits, and compared with what is left before p
    // moves. A count larger than the data therefore ends here and not in a read past the end.
    const std::size_t n = get_u32(p), bytes = n * info.part_size[i];
    p += 4;
    if (bytes > std::size_t(stop - p)) return nullptr;
    v.set(i, p, n);
    p += bytes;
  }
  // The arrays must end exactly where the stated size does. Bytes left over mean that the writer
  // and this reader disagree about the layout.
  if (p != stop) return nullptr;
  const code_chars c(code);
  // The last argument is false so that the numbers come out as text this time.
  line_builder b(out, c.text, sizeof c.text, false);
  request_fields(b, code, rec, v);
  if (answer != 0) b.num("answer", answer);
  return stop;
}

std::vector<const received*> import_result::of(const std::string& code) const {
  std::vector<const received*> out;
  // The pointers lead into `requests` itself, in order of arrival, so they hold only as long as
  // that vector is neither changed nor destroyed.
  for (const received& r : requests)
    if (r.code == code) out.push_back(&r);
  return out;
}

// "#N code", the prefix of a request's breaches, made only when one is
// reported.
struct request_where {
  // Holds two numbers and no string, because one is made for each checked request while its text
  // is needed only for a breach. The number counts from 1.
  std::size_t seq;
  qulong code;
  std::string text() const {
    const code_chars c(code);
    return "#" + std::to_string(seq) + " " +
           (printable_code(code) ? std::string(c.text, sizeof c.text) : four_cc_text(code));
  }
};
// These operators let a breach be written as where + ": ..." and yield a std::string at once, so
// further parts are added in the ordinary way.
std::string operator+(const request_where& w, const char* s) { return w.text() + s; }
std::string operator+(const request_where& w, const std::string& s) { return w.text() + s; }

recorder::recorder(const options& opts)
    : opts_(opts),
      packed_(opts.sink && opts.packed_numbers && !opts.keep_records && !opts.keep_transcript &&
              !opts.transcript_stream) {
  // Packed lines are used only if the sink is the sole reader of the lines. Kept records, a kept
  // transcript or a stream need plain text, so each of them turns packing off, and with it the
  // direct buffer and the quick ways.
  if (packed_) {
    direct_ = opts_.sink->line_buffer();
    direct_limit_ = opts_.sink->line_buffer_limit();
  }
  // The quick ways answer 0 without a lookup and without counting calls, so they are open only if
  // no answer is configured. The same holds for progress reports on the next line.
  quick_requests_ = direct_ && opts_.request_answers.empty();
  quick_progress_ = direct_ && opts_.progress_answers.empty();
}

// Gives the line to each destination that is switched on. The stream needs a line end added; the
// others get the bare text. The unlocked calls take no lock, so no other thread may use the stream
// at the same time.
void recorder::emit(const char* line, std::size_t size) {
  if (opts_.transcript_stream) {
    fwrite_unlocked(line, 1, size, opts_.transcript_stream);
    fputc_unlocked('\n', opts_.transcript_stream);
  }
  if (opts_.keep_transcript) result_.transcript.emplace_back(line, size);
  if (opts_.sink) opts_.sink->line(line, size);
}

// Adds the breach to the result at once, but its transcript line may wait. During a request the
// line goes to held_breaches_, which checked_request writes out after the request's own line; at
// other times it is written here.
void recorder::breach(const std::string& what) {
  result_.breaches.push_back(what);
  // A request's breaches follow its own line.
  if (in_request_) {
    held_breaches_.push_back("breach " + what);
  } else {
    add_line("breach " + what);
  }
}

// Must be called once per request, since each call moves the count on. An answer for the n-th call
// comes before the one under 0, which stands for each call: with 0 -> 5 and 3 -> 7, the first
// calls get 5, 5, 7, 5. A code with no entry gets 0.
qlong recorder::answer_for(qulong code) {
  // Calls are only counted for the answers that name them (request() asks
  // only when there are any).
  const code_chars c(code);
  const std::string code_text(c.text, sizeof c.text);
  auto call = std::find_if(calls_.begin(), calls_.end(), [&](const std::pair<qulong, int>& c) { return c.first == code; });
  if (call == calls_.end()) call = calls_.insert(calls_.end(), {code, 0});
  const int n = ++call->second;
  auto it = opts_.request_answers.find(code_text);
  if (it == opts_.request_answers.end()) return 0;
  auto exact = it->second.find(n);
  if (exact != it->second.end()) return exact->second;
  auto every = it->second.find(0);
  return every != it->second.end() ? every->second : 0;
}

// Called for a count already found out of range, so one that is not negative is too large. It
// returns false so that a caller can pass the result on as its verdict.
bool recorder::count_breach(const request_where& where, const char* field, std::int64_t n) {
  if (n < 0)
    breach(where + ": " + field + " " + std::to_string(n) + " is negative");
  else
    breach(where + ": " + field + " " + std::to_string(n) + " is absurd, not copied");
  return false;
}

void recorder::shader_word_breach(const request_where& where, qlong shader) {
  breach(where + ": shader word " + std::to_string(shader) + " names no defined shader (" +
         std::to_string(shaders_) + " shaders, " + std::to_string(materials_) + " materials)");
}

void recorder::check_text(const request_where& where, const char* field, std::size_t size) {
  // strnlen gives back the full size only if no byte of the field is 0. An empty text passes,
  // while a text that fills the field to its last byte is a breach.
  if (strnlen(field, size) == size)
    breach(where + ": text field of " + std::to_string(size) + " bytes has no NUL inside it");
}

void recorder::check_zero(const request_where& where, const unsigned char* bytes, std::size_t size,
                          const char* what) {
  for (std::size_t i = 0; i < size; ++i)
    if (bytes[i] != 0) {
      breach(where + ": " + what + " not zero");
      // One breach per block is enough, so the search ends at the first byte that is not zero.
      return;
    }
}

void recorder::index_breach(const request_where& where, qulong code, qlong index, qlong defined) {
  breach(where + ": index " + std::to_string(index) + " names no defined " + (code == req::crla ? "layer" : "shader") +
         " (" + std::to_string(defined) + " defined)");
}

qlong recorder::progress(qlong percent) {
  // As an unsigned number a negative percentage is far above 100, so this one test sends values on
  // both sides of the range to checked_progress, which reports them.
  if (quick_progress_ && std::uint32_t(percent) <= 100) {
    ++progress_calls_;
    ++result_.progress_count;
    char* p = direct_->room(sizeof progress_lines.text[0]);
    std::memcpy(p, progress_lines.text[percent], sizeof progress_lines.text[0]);
    // All 16 bytes of the row were copied, but the end is set after the real text only. The next
    // line overwrites the rest.
    direct_->set_end(p + progress_lines.size[percent]);
    if (direct_->size() >= direct_limit_) opts_.sink->line_buffer_full();
    return 0;
  }
  return checked_progress(percent);
}

// Handles what progress() does not: configured answers, kept records, output without a direct
// buffer and values out of range. It does its own counting, so progress() must not count before it
// calls this.
[[gnu::noinline]] qlong recorder::checked_progress(qlong percent) {
  ++progress_calls_;
  qlong answer = 0;
  if (!opts_.progress_answers.empty()) {
    // The lookup follows the rule of answer_for: the entry for this call's number comes first,
    // then the one under 0. The call has been counted already, so the first report is number 1.
    auto exact = opts_.progress_answers.find(progress_calls_);
    if (exact != opts_.progress_answers.end()) {
      answer = exact->second;
    } else {
      auto every = opts_.progress_answers.find(0);
      if (every != opts_.progress_answers.end()) answer = every->second;
    }
  }
  ++result_.progress_count;
  if (opts_.keep_records) result_.progress.push_back(percent);
  // Packed lines go straight into the sink's buffer when it offers one.
  if (text_buffer* direct = direct_) {
    static constexpr char key[] = "progress ", answer_key[] = " answer=";
    char* p = direct->room(sizeof key + sizeof answer_key + 2 * max_int_text);
    std::memcpy(p, key, sizeof key - 1);
    p = write_int(p + sizeof key - 1, percent);
    if (answer != 0) {
      std::memcpy(p, answer_key, sizeof answer_key - 1);
      p = write_int(p + sizeof answer_key - 1, answer);
    }
    direct->set_end(p);
    direct_line_end();
  } else {
    std::string line = "progress " + std::to_string(percent);
    if (answer != 0) line += " answer=" + std::to_string(answer);
    add_line(line);
  }
  // Reported after the line has been written, so that the breach stands below the report it is
  // about.
  if (percent < 0 || percent > 100) breach("progress " + std::to_string(percent) + " is outside 0 to 100");
  return answer;
}

void recorder::add_line(const char* line, std::size_t size) {
  // A packed sink reads bytes 1 to 4 as marks: a line holding one (a file
  // name can) travels as a literal run.
  const auto is_mark = [](char c) {
    return c == number_mark || c == points_mark || c == literal_mark || c == request_mark;
  };
  // Lines of a plain sink are left as they are, because there these bytes have no special meaning.
  if (packed_ && std::any_of(line, line + size, is_mark)) {
    // The string starts as five mark bytes, of which the last four are then overwritten by the
    // length. A line of 3 characters becomes 8 bytes: the mark, the count 3 and the text. The
    // reader can thus step over the text without looking for marks in it.
    std::string run(1 + sizeof(std::uint32_t), literal_mark);
    const std::uint32_t n = std::uint32_t(size);
    std::memcpy(&run[1], &n, sizeof n);
    run.append(line, size);
    opts_.sink->line(run.data(), run.size());  // packed: nothing kept, no stream
    return;
  }
  emit(line, size);
}

void recorder::cancel() {
  ++result_.cancels;
  add_line("cancel");
}

// The line is written once the outcome is known, with NULL added for a refusal. Negative sizes,
// sizes above max_allocation and the allocate_fails option are refused alike. The block stays in
// allocations_, so the recorder owns it and the sender gets only a pointer.
void* recorder::allocate(qlong size) {
  std::string line = "allocate " + std::to_string(size);
  if (opts_.allocate_fails || size < 0 || size > max_allocation) {
    add_line(line + " NULL");
    return nullptr;
  }
  try {
    // A request for 0 bytes gets a block of 1, so it returns a real pointer that the sender can
    // tell from a refusal.
    allocations_.emplace_back(std::size_t(size ? size : 1), allocation_fill);
  } catch (const std::bad_alloc&) {
    add_line(line + " NULL");
    return nullptr;
  }
  add_line(line);
  return allocations_.back().data();
}

// To be called after the last request: only then is it certain that no "plyd" follows. Resetting
// the count keeps a second call from reporting the same "plsm" again.
void recorder::finish() {
  if (pending_plsm_faces_ >= 0) {
    breach("\"plsm\" at the end of the import has no \"plyd\" after it");
    pending_plsm_faces_ = -1;
  }
}

// The short way of each code apart, so that each keeps to the registers
// it needs: a request that needs more goes on to the checked way.
template <qulong Code>
[[gnu::noinline]] qlong recorder::quick(const void* record) {
  // Any shader word these requests carry must name a shader or material.
  const auto known_shader = [&](qlong shader) {
    // As unsigned numbers negative words are huge and fail the first test, so -1 is let through by
    // itself. With 3 shaders and 1 material the words 0 to 2 and -1 pass.
    return std::uint32_t(shader) < std::uint32_t(std::max(shaders_, materials_)) || shader == -1;
  };
  // In each branch the tests come before the first change of a counter and before a byte is
  // written. A request passed on to checked_request thus arrives as if it had not been seen, and
  // is neither counted nor written twice.
  if constexpr (Code == req::crla || Code == req::crsh) {
    const auto& x = *static_cast<const index_record*>(record);
    if (std::uint32_t(x.index) >= std::uint32_t(Code == req::crla ? layers_ : shaders_))
      return checked_request(record, Code);
    return packed(pack_head(direct_->room(packed_room<index_record>(0)), Code, x, 0), Code);
  } else if constexpr (Code == req::plgn || Code == req::plin) {
    const auto& g = *static_cast<const polygon_record*>(record);
    const std::uint32_t n = std::uint32_t(g.npoints);
    // The order matters: the count is bounded and the pointer tested before points are read. A
    // single point is not compared, as it would equal itself. A "plin" may end where it began, so
    // the comparison is made for "plgn" only.
    if (n > max_count || (!g.points && n) || !known_shader(g.shader) ||
        (Code == req::plgn && n >= 2 && same_point(g.points[0], g.points[n - 1])))
      return checked_request(record, Code);
    const std::size_t bytes = std::size_t(n) * sizeof(host_point);
    char* p = pack_head(direct_->room(packed_room<polygon_record>(4 + bytes)), Code, g, 4 + bytes);
    return packed(pack_array(p, g.points, n, bytes), Code);
  } else if constexpr (Code == req::gpgn) {
    const auto& g = *static_cast<const holed_polygon_record*>(record);
    const std::uint32_t contours = std::uint32_t(g.ncontours), n = std::uint32_t(g.npoints);
    // Subtracting 1 from a count of 0 wraps round to the largest unsigned value, so this one test
    // refuses no contours, negative counts and counts above max_count.
    if (contours - 1 >= max_count || n > max_count || !g.contour_sizes || (!g.points && n) ||
        !known_shader(g.shader))
      return checked_request(record, Code);
    // Sizes that do not add up to npoints end in a sum other than it.
    std::uint64_t at = 0;
    for (std::uint32_t c = 0; c < contours; ++c) {
      const qlong k = g.contour_sizes[c];
      if (k < 0) return checked_request(record, Code);
      // The bound on at + k comes first, so a size that runs past npoints is not used to read a
      // point. With sizes 4 and 3 and 7 points the pairs compared are 0 with 3 and 4 with 6.
      if (k >= 2 && at + std::uint64_t(k) <= n && same_point(g.points[at], g.points[at + std::uint64_t(k) - 1]))
        return checked_request(record, Code);
      at += std::uint64_t(k);
    }
    if (at != n) return checked_request(record, Code);
    const std::size_t size_bytes = std::size_t(contours) * sizeof(qlong), bytes = std::size_t(n) * sizeof(host_point);
    const std::size_t arrays = 4 + size_bytes + 4 + bytes;
    char* p = pack_head(direct_->room(packed_room<holed_polygon_record>(arrays)), req::gpgn, g, arrays);
    p = pack_array(p, g.contour_sizes, contours, size_bytes);
    return packed(pack_array(p, g.points, n, bytes), Code);
  } else if constexpr (Code == req::plyd) {
    const auto& y = *static_cast<const polyhedron_record*>(record);
    const std::uint32_t faces = std::uint32_t(y.nfaces), rings = std::uint32_t(y.nrings),
                        indices = std::uint32_t(y.nindices), n = std::uint32_t(y.npoints);
    if (faces > max_count || rings > max_count || indices > max_count || n > max_count) return checked_request(record, Code);
    if ((!y.rings_per_face && faces) || (!y.points_per_ring && rings) || (!y.indices && indices) || (!y.points && n))
      return checked_request(record, Code);
    std::uint64_t sum = 0;
    for (std::uint32_t f = 0; f < faces; ++f) {
      const qlong k = y.rings_per_face[f];
      if (k < 0) return checked_request(record, Code);
      sum += std::uint64_t(k);
    }
    // The face sizes must add up to the number of rings, and the ring sizes below to the number of
    // indices. A mismatch is left to the checked way, which states both numbers.
    if (sum != rings) return checked_request(record, Code);
    // Ring sizes that do not add up to nindices end in a sum other than it.
    std::uint64_t at = 0;
    for (std::uint32_t r = 0; r < rings; ++r) {
      const qlong k = y.points_per_ring[r];
      if (k < 0) return checked_request(record, Code);
      // A ring is closed if its first and last index are equal. Two different indices whose points
      // have the same coordinates are not noticed here.
      if (k >= 2 && at + std::uint64_t(k) <= indices && y.indices[at] == y.indices[at + std::uint64_t(k) - 1])
        return checked_request(record, Code);
      at += std::uint64_t(k);
    }
    if (at != indices) return checked_request(record, Code);
    for (std::uint32_t i = 0; i < indices; ++i)
      if (std::uint32_t(y.indices[i]) >= n) return checked_request(record, Code);
    // The face shaders are optional: a null pointer packs an array of length 0. Unlike a shader
    // word, an entry is held against the number of shaders alone, and -1 is not accepted.
    const std::uint32_t shaded = y.face_shaders ? faces : 0;
    for (std::uint32_t f = 0; f < shaded; ++f)
      if (std::uint32_t(y.face_shaders[f]) >= std::uint32_t(shaders_)) return checked_request(record, Code);
    const std::size_t arrays =
        5 * 4 + (std::size_t(faces) + rings + indices + shaded) * sizeof(qlong) + std::size_t(n) * sizeof(host_point);
    char* p = pack_head(direct_->room(packed_room<polyhedron_record>(arrays)), req::plyd, y, arrays);
    // The arrays go out in the slot order of line_parts: rings per face, points per ring, indices,
    // face shaders, points. unpack_request tells them apart by this order alone.
    p = pack_array(p, y.rings_per_face, faces, faces * sizeof(qlong));
    p = pack_array(p, y.points_per_ring, rings, rings * sizeof(qlong));
    p = pack_array(p, y.indices, indices, indices * sizeof(qlong));
    p = pack_array(p, y.face_shaders, shaded, shaded * sizeof(qlong));
    return packed(pack_array(p, y.points, n, std::size_t(n) * sizeof(host_point)), Code);
  } else if constexpr (Code == req::patb) {
    const auto& b = *static_cast<const bicubic_patch_record*>(record);
    // basis_seen_ is set in checked_request, as "base" has no short way. A patch that comes before
    // it goes there to be reported.
    if (!basis_seen_ || !known_shader(b.shader)) return checked_request(record, Code);
    return packed(pack_head(direct_->room(packed_room<bicubic_patch_record>(0)), Code, b, 0), Code);
  } else if constexpr (Code == req::shad) {
    const auto& s = *static_cast<const zul_shader*>(record);
    if (s.pad != 0) return checked_request(record, Code);
    // The checked way counts a shader as well, and a request takes one way or the other to its
    // end, so each "shad" is counted once. Later index tests depend on this number.
    ++shaders_;
    return packed(pack_head(direct_->room(packed_room<zul_shader>(0)), Code, s, 0), Code);
  } else if constexpr (Code == req::shan) {
    const auto& s = *static_cast<const shader_name_record*>(record);
    // The name must follow its shader directly and carry that shader's index, which is shaders_ -
    // 1 after the "shad" was counted. memchr makes sure that the field has a NUL.
    if (previous_ != req::shad || s.index != shaders_ - 1 || !std::memchr(s.name, 0, sizeof s.name))
      return checked_request(record, Code);
    return packed(pack_head(direct_->room(packed_room<shader_name_record>(0)), Code, s, 0), Code);
  } else {
    static_assert(Code == req::laye, "a code with a short way");
    const auto& l = *static_cast<const layer_record*>(record);
    if (!l.name || l.pad != 0) return checked_request(record, Code);
    const std::size_t n = strnlen(l.name, max_pointed_text);
    // strnlen returns its limit if it found no NUL, so a name of exactly that length cannot be
    // told from an unterminated one and goes to the checked way.
    if (n == max_pointed_text) return checked_request(record, Code);
    ++layers_;
    char* p = pack_head(direct_->room(packed_room<layer_record>(4 + n)), Code, l, 4 + n);
    return packed(pack_array(p, l.name, std::uint32_t(n), n), Code);
  }
}

// Ends a request of the short way: `end` is where its data stops, and packed_room has kept one
// byte for the line end. The state for the next request is updated as in checked_request, with
// answer 0 because no answers are configured here.
qlong recorder::packed(char* end, qulong code) {
  *end++ = '\n';
  direct_->set_end(end);
  ++result_.request_count;
  previous_ = code;
  previous_answer_ = 0;
  if (direct_->size() >= direct_limit_) opts_.sink->line_buffer_full();
  return 0;
}

qlong recorder::request(const void* record, qulong code) {
  // A waiting "plsm" closes the short way, because the next request must then be compared with it
  // or reported. A null record goes on as well, as the short ways read the record without a test.
  if (quick_requests_ && record && pending_plsm_faces_ < 0) {
    const unsigned slot = slot_of(code);
    // The stored code is compared before the slot is trusted, since unknown codes share slots with
    // known ones. Known codes without a case here, such as "mate", take the checked way.
    if (code_slots.slot[slot].code == code) switch (slot) {
        case slot_of(req::crla): return quick<req::crla>(record);
        case slot_of(req::crsh): return quick<req::crsh>(record);
        case slot_of(req::plgn): return quick<req::plgn>(record);
        case slot_of(req::plin): return quick<req::plin>(record);
        case slot_of(req::gpgn): return quick<req::gpgn>(record);
        case slot_of(req::plyd): return quick<req::plyd>(record);
        case slot_of(req::patb): return quick<req::patb>(record);
        case slot_of(req::shad): return quick<req::shad>(record);
        case slot_of(req::shan): return quick<req::shan>(record);
        case slot_of(req::laye): return quick<req::laye>(record);
        default: break;
      }
  }
  return checked_request(record, code);
}

// The full way in steps: reset the reused record, fetch the answer, check the request and note its
// arrays in `parts`, write the line, then the held breaches, and last remember code and answer. A
// breach does not stop it, so a request with faults still gets its line.
[[gnu::noinline]] qlong recorder::checked_request(const void* record, qulong code) {
  const std::size_t seq = ++result_.request_count;
  received& r = current_;
  const bool keep = opts_.keep_records;
  if (keep) {
    r.code.resize(4);  // in place: no new string per request
    for (int i = 0; i < 4; ++i) r.code[std::size_t(i)] = char(code >> (24 - 8 * i));
    // The record was moved into the result at the end of the previous request, which leaves its
    // members in an unspecified state. Clearing them gives a known start and keeps fields of one
    // request from showing up in the next.
    r.raw.clear();
    r.points.clear();
    r.counts.clear();
    r.rings_per_face.clear();
    r.indices.clear();
    r.face_shaders.clear();
    r.doubles.clear();
    r.face_flags.clear();
    r.name.clear();
    r.shader = 0;
    r.index = 0;
    r.address = record;
  }
  r.copied = false;
  const request_where where{seq, code};
  // Fetched before the checks, because the "plsm" case below depends on it.
  r.answer = opts_.request_answers.empty() ? 0 : answer_for(code);
  in_request_ = true;
  // What the line shows beside the record's own fields, read in place.
  line_parts parts;

  const code_info& info = info_of(code);
  const std::size_t size = info.size;
  if (pending_plsm_faces_ >= 0 && code != req::plyd) {
    breach(where + ": the \"plsm\" before it is not followed by its \"plyd\"");
    // Reset here so that the missing "plyd" is reported at the first request after the "plsm" and
    // not again at each later one.
    pending_plsm_faces_ = -1;
  }

  if (size == 0) {
    breach(where + ": unknown request code " + four_cc_text(code));
  } else if (!record) {
    breach(where + ": NULL record");
    // Forgets the light sent before. An "mlgt" that follows then finds no stored light of the
    // right size and is not compared with an older one.
    if (code == req::ligh) last_light_.clear();
  } else {
    const auto* bytes = static_cast<const unsigned char*>(record);
    if (keep) r.raw.assign(bytes, bytes + size);
    r.copied = true;
    // The code is known here, as size is not 0, so its slot stands for this code and no other.
    switch (slot_of(code)) {
      case slot_of(req::laye): {
        const auto& l = *static_cast<const layer_record*>(record);
        if (!l.name) {
          breach(where + ": NULL layer name");
          parts.flag[0] = 1;
        } else {
          const std::size_t n = strnlen(l.name, max_pointed_text);
          // The name is still shown and kept, cut to the 65536 bytes that were looked at.
          if (n == max_pointed_text) breach(where + ": layer name has no NUL in its first 65536 bytes");
          parts.set(0, l.name, n);
          if (keep) r.name.assign(l.name, n);
        }
        check_zero(where, &l.pad, 1, "pad byte");
        // The layer counts even when its name or pad byte was a breach. Otherwise each later index
        // would be off by one and would cause further breaches.
        ++layers_;
        break;
      }
      case slot_of(req::crla):
      case slot_of(req::crsh): {
        const auto& x = *static_cast<const index_record*>(record);
        if (keep) r.index = x.index;
        const qlong defined = code == req::crla ? layers_ : shaders_;
        // One unsigned compare: a negative index is a huge one.
        if (std::uint32_t(x.index) >= std::uint32_t(defined)) index_breach(where, code, x.index, defined);
        break;
      }
      case slot_of(req::shad): {
        const auto& s = *static_cast<const zul_shader*>(record);
        check_zero(where, &s.pad, 1, "pad byte");
        ++shaders_;
        break;
      }
      case slot_of(req::shan): {
        const auto& s = *static_cast<const shader_name_record*>(record);
        r.index = s.index;
        check_text(where, s.name, sizeof s.name);
        if (keep) r.name.assign(s.name, strnlen(s.name, sizeof s.name));
        if (previous_ != req::shad)
          breach(where + ": not right after a \"shad\"");
        else if (s.index != shaders_ - 1)
          breach(where + ": index " + std::to_string(s.index) + " is not that of the shader just defined (" +
                 std::to_string(shaders_ - 1) + ")");
        break;
      }
      case slot_of(req::plgn):
      case slot_of(req::plin): {
        const auto& p = *static_cast<const polygon_record*>(record);
        r.shader = p.shader;
        if (check_count(where, "npoints", p.npoints)) {
          if (!p.points && p.npoints > 0) {
            breach(where + ": NULL points");
          } else {
            parts.set(0, p.points, std::size_t(p.npoints));
            // Read only after the count was accepted and the pointer tested. For npoints 5 it
            // compares points 0 and 4.
            if (code == req::plgn && p.npoints >= 2 && same_point(p.points[0], p.points[p.npoints - 1]))
              breach(where + ": closed outline repeats its first point at the end");
          }
        } else {
          r.copied = false;
        }
        check_shader_word(where, p.shader);
        break;
      }
      case slot_of(req::gpgn): {
        const auto& g = *static_cast<const holed_polygon_record*>(record);
        r.shader = g.shader;
        array_view<qlong> sizes;
        point_view view;
        const bool contours_ok = check_count(where, "ncontours", g.ncontours);
        const bool points_ok = check_count(where, "npoints", g.npoints);
        // Both counts must hold before one of the two pointers is followed, so a bad npoints also
        // keeps contour_sizes from being read.
        if (contours_ok && points_ok) {
          if (!g.contour_sizes && g.ncontours > 0)
            breach(where + ": NULL contour_sizes");
          else
            sizes = {g.contour_sizes, std::size_t(g.ncontours)};
          if (keep) r.counts.assign(sizes.begin(), sizes.end());
        }
        if (contours_ok && points_ok) {
          if (!g.points && g.npoints > 0)
            breach(where + ": NULL points");
          else
            view = point_view{g.points, std::size_t(g.npoints)};
        }
        if (!contours_ok || !points_ok) r.copied = false;
        if (contours_ok && g.ncontours == 0) breach(where + ": no contour");
        std::int64_t sum = 0;
        bool sizes_ok = true;
        for (qlong n : sizes) {
          if (n < 0) sizes_ok = false;
          sum += n;
        }
        if (!sizes_ok) breach(where + ": negative contour size");
        if (contours_ok && points_ok && sum != g.npoints)
          breach(where + ": npoints " + std::to_string(g.npoints) + " is not the sum of contour_sizes (" +
                 std::to_string(sum) + ")");
        // The walk below trusts the sizes to stay inside the points. That holds only if none is
        // negative and they add up to exactly the number of points in view, so otherwise it is
        // left out.
        if (sizes_ok && view.n == std::size_t(sum) && !sizes.empty()) {
          std::size_t at = 0;
          for (std::size_t c = 0; c < sizes.size(); ++c) {
            const std::size_t n = std::size_t(sizes[c]);
            if (n >= 2 && same_point(view.p[at], view.p[at + n - 1]))
              breach(where + ": contour " + std::to_string(c) + " repeats its first point at the end");
            at += n;
          }
        }
        parts.set(0, sizes.p, sizes.n);
        parts.set(1, view.p, view.n);
        check_shader_word(where, g.shader);
        break;
      }
      case slot_of(req::plyd): {
        const auto& p = *static_cast<const polyhedron_record*>(record);
        const bool faces_ok = check_count(where, "nfaces", p.nfaces);
        const bool rings_ok = check_count(where, "nrings", p.nrings);
        const bool indices_ok = check_count(where, "nindices", p.nindices);
        const bool points_ok = check_count(where, "npoints", p.npoints);
        // One bad count and nothing is read through the record's pointers.
        const bool all_ok = faces_ok && rings_ok && indices_ok && points_ok;
        if (!all_ok) r.copied = false;
        array_view<qlong> rings, ring_sizes, indices, face_shaders;
        point_view view;
        // Points `out` at the sender's array, or leaves it empty if a count was refused or the
        // pointer is null. A null pointer with a count of 0 is no breach.
        auto take_longs = [&](const qlong* src, qlong n, bool ok, const char* what, array_view<qlong>& out) {
          ok = ok && all_ok;
          if (!ok) return;
          if (!src && n > 0)
            breach(where + ": NULL " + what);
          else
            out = {src, std::size_t(n)};
        };
        take_longs(p.rings_per_face, p.nfaces, faces_ok, "rings_per_face", rings);
        take_longs(p.points_per_ring, p.nrings, rings_ok, "points_per_ring", ring_sizes);
        take_longs(p.indices, p.nindices, indices_ok, "indices", indices);
        // Takes its length from nfaces, as the list has no count of its own. A null pointer is
        // allowed here and gives no breach.
        if (all_ok && p.face_shaders) face_shaders = {p.face_shaders, std::size_t(p.nfaces)};
        if (keep) {
          r.rings_per_face.assign(rings.begin(), rings.end());
          r.counts.assign(ring_sizes.begin(), ring_sizes.end());
          r.indices.assign(indices.begin(), indices.end());
          r.face_shaders.assign(face_shaders.begin(), face_shaders.end());
        }
        if (all_ok) {
          if (!p.points && p.npoints > 0)
            breach(where + ": NULL points");
          else
            view = point_view{p.points, std::size_t(p.npoints)};
        }
        std::int64_t ring_sum = 0, index_sum = 0;
        bool negative = false;
        for (qlong n : rings) {
          negative |= n < 0;
          ring_sum += n;
        }
        for (qlong n : ring_sizes) {
          negative |= n < 0;
          index_sum += n;
        }
        if (negative) breach(where + ": negative ring or point count");
        // The length test leaves out a list that was empty because its pointer was null: that has
        // been reported, and a wrong sum would only repeat it.
        if (all_ok && rings.size() == std::size_t(p.nfaces) && ring_sum != p.nrings)
          breach(where + ": nrings " + std::to_string(p.nrings) + " is not the sum of rings_per_face (" +
                 std::to_string(ring_sum) + ")");
        if (all_ok && ring_sizes.size() == std::size_t(p.nrings) && index_sum != p.nindices)
          breach(where + ": nindices " + std::to_string(p.nindices) + " is not the sum of points_per_ring (" +
                 std::to_string(index_sum) + ")");
        // One unsigned compare per index: a negative index is a huge one.
        const std::uint32_t npoints = std::uint32_t(p.npoints < 0 ? 0 : p.npoints);
        for (std::size_t i = 0; i < indices.size(); ++i)
          if (std::uint32_t(indices[i]) >= npoints) {
            breach(where + ": index " + std::to_string(indices[i]) + " at " + std::to_string(i) +
                   " is outside the " + std::to_string(p.npoints) + " points");
            // One bad index is enough to report. A wrong npoints could otherwise give a breach for
            // nearly each index of a large solid.
            break;
          }
        // Keeps `at` inside the indices: the sizes must not be negative and must add up to the
        // number of indices in view.
        if (!negative && index_sum == std::int64_t(indices.size())) {
          std::size_t at = 0;
          for (std::size_t ring = 0; ring < ring_sizes.size(); ++ring) {
            const std::size_t n = std::size_t(ring_sizes[ring]);
            if (n >= 2 && indices[at] == indices[at + n - 1])
              breach(where + ": ring " + std::to_string(ring) + " repeats its first point at the end");
            at += n;
          }
        }
        for (qlong s : face_shaders)
          if (s < 0 || s >= shaders_) {
            breach(where + ": face shader " + std::to_string(s) + " names no defined shader (" +
                   std::to_string(shaders_) + " defined)");
            break;
          }
        // A "plsm" describes the faces of the solid right after it, so both must give the same
        // number. After a "plsm" with 12 faces a "plyd" with 10 is a breach; -1 means that none is
        // waiting.
        if (pending_plsm_faces_ >= 0 && pending_plsm_faces_ != p.nfaces)
          breach(where + ": the \"plsm\" before it has " + std::to_string(pending_plsm_faces_) + " faces, not " +
                 std::to_string(p.nfaces));
        pending_plsm_faces_ = -1;
        parts.set(0, rings.p, rings.n);
        parts.set(1, ring_sizes.p, ring_sizes.n);
        parts.set(2, indices.p, indices.n);
        parts.set(3, face_shaders.p, face_shaders.n);
        parts.set(4, view.p, view.n);
        break;
      }
      case slot_of(req::plsm): {
        const auto& f = *static_cast<const face_flags_record*>(record);
        if (check_count(where, "nfaces", f.nfaces)) {
          if (!f.face_flags && f.nfaces > 0)
            breach(where + ": NULL face_flags");
          else
            parts.set(0, f.face_flags, std::size_t(f.nfaces));
          // Uses the count in `parts`, which is 0 for a null pointer, and not nfaces, so nothing
          // is read in that case.
          if (keep) r.face_flags.assign(f.face_flags, f.face_flags + parts.n[0]);
          // A refused "plsm" has no "plyd" to wait for.
          pending_plsm_faces_ = r.answer == 0 ? f.nfaces : -1;
        } else {
          r.copied = false;
          pending_plsm_faces_ = -1;
        }
        break;
      }
      case slot_of(req::came): {
        const auto& c = *static_cast<const camera_record*>(record);
        check_zero(where, c.reserved, sizeof c.reserved, "reserved bytes");
        check_text(where, c.name, sizeof c.name);
        if (keep) {
          r.name.assign(c.name, strnlen(c.name, sizeof c.name));
          copy_points(r.points, &c.eye, 1);
        }
        break;
      }
      case slot_of(req::ligh): {
        const auto& l = *static_cast<const light_record*>(record);
        check_zero(where, l.reserved, sizeof l.reserved, "reserved bytes");
        check_text(where, l.name, sizeof l.name);
        if (keep) r.name.assign(l.name, strnlen(l.name, sizeof l.name));
        // The record's bytes are kept whether or not it is kept as a result, because a following
        // "mlgt" must carry the same light byte for byte.
        last_light_.assign(bytes, bytes + sizeof(light_record));
        break;
      }
      case slot_of(req::mlgt): {
        const auto& m = *static_cast<const factored_light_record*>(record);
        check_text(where, m.light.name, sizeof m.light.name);
        if (keep) r.name.assign(m.light.name, strnlen(m.light.name, sizeof m.light.name));
        // The chain reports the first reason that applies and no more. The size is tested before
        // memcmp, since last_light_ is empty if no light was stored.
        if (previous_ != req::ligh)
          breach(where + ": not right after a \"ligh\"");
        else if (previous_answer_ != 0)
          breach(where + ": after a refused \"ligh\"");
        else if (last_light_.size() != sizeof(light_record) ||
                 std::memcmp(last_light_.data(), &m.light, sizeof(light_record)) != 0)
          breach(where + ": its light differs from the \"ligh\" just sent");
        break;
      }
      case slot_of(req::nurb): {
        const auto& n = *static_cast<const nurbs_record*>(record);
        r.shader = n.shader;
        // Every count is checked (and reported), then all must hold.
        const bool counts_ok[] = {check_count(where, "u_order", n.u_order), check_count(where, "v_order", n.v_order),
                                  check_count(where, "u_count", n.u_count), check_count(where, "v_count", n.v_count)};
        bool ok = counts_ok[0] && counts_ok[1] && counts_ok[2] && counts_ok[3];
        // Worked out in 64 bits, as the product of two accepted counts can exceed 32. For a 4 by 4
        // net of order 4 the numbers are 64 doubles of points and 8 + 8 knots, 80 in all.
        const std::int64_t control = ok ? std::int64_t(n.u_count) * n.v_count * 4 : 0;
        const std::int64_t uk = std::int64_t(n.u_count) + n.u_order, vk = std::int64_t(n.v_count) + n.v_order;
        // The counts are checked one by one above, but their product can still be huge, so the
        // total is held against the same limit before the arrays are read.
        if (ok && control + uk + vk > max_count) {
          breach(where + ": " + std::to_string(control + uk + vk) + " doubles is absurd, not copied");
          ok = false;
        }
        if (ok && ((!n.points && control > 0) || (!n.u_knots && uk > 0) || (!n.v_knots && vk > 0))) {
          breach(where + ": NULL points or knots");
          ok = false;
        }
        if (!ok) {
          r.copied = false;
        } else {
          if (keep) {
            r.doubles.assign(n.points, n.points + control);
            r.doubles.insert(r.doubles.end(), n.u_knots, n.u_knots + uk);
            r.doubles.insert(r.doubles.end(), n.v_knots, n.v_knots + vk);
          }
          parts.set(0, n.points, std::size_t(control));
          parts.set(1, n.u_knots, std::size_t(uk));
          parts.set(2, n.v_knots, std::size_t(vk));
        }
        check_shader_word(where, n.shader);
        break;
      }
      case slot_of(req::patb): {
        const auto& p = *static_cast<const bicubic_patch_record*>(record);
        r.shader = p.shader;
        if (keep) {
          host_point pts[16];
          std::memcpy(pts, p.points, sizeof pts);
          copy_points(r.points, pts, 16);
        }
        if (!basis_seen_) breach(where + ": no \"base\" before it");
        check_shader_word(where, p.shader);
        break;
      }
      case slot_of(req::base): {
        const auto& p = *static_cast<const patch_basis_record*>(record);
        if (keep) {
          r.doubles.assign(p.u_basis, p.u_basis + 16);
          r.doubles.insert(r.doubles.end(), p.v_basis, p.v_basis + 16);
        }
        basis_seen_ = true;
        break;
      }
      case slot_of(req::sphm):
      case slot_of(req::cylm):
      case slot_of(req::conm):
      case slot_of(req::hypm):
      case slot_of(req::parm):
      case slot_of(req::torm): {
        const auto& q = *static_cast<const quadric_surface_record*>(record);
        r.shader = q.shader;
        if (keep) {
          copy_points(r.points, q.point, 4);
          r.doubles.assign(q.matrix, q.matrix + 16);
        }
        check_zero(where, q.reserved, sizeof q.reserved, "reserved bytes");
        check_zero(where, q.reserved2, sizeof q.reserved2, "reserved bytes at the end");
        check_shader_word(where, q.shader);
        break;
      }
      case slot_of(req::mate): {
        const auto& m = *static_cast<const material_record*>(record);
        const material_texture_layer& t = m.texture;
        check_zero(where, m.pad0, sizeof m.pad0, "pad bytes 1 to 7");
        check_zero(where, t.reserved, sizeof t.reserved, "texture layer reserved bytes");
        check_zero(where, t.pad0, sizeof t.pad0, "texture layer pad bytes 403 to 407");
        check_zero(where, t.pad1, sizeof t.pad1, "texture layer pad bytes 433 to 439");
        check_text(where, m.texture_name, sizeof m.texture_name);
        check_text(where, m.text, sizeof m.text);
        check_text(where, t.path, sizeof t.path);
        if (keep) r.name.assign(m.texture_name, strnlen(m.texture_name, sizeof m.texture_name));
        // Compares addresses within the sender's own record, which works only here: a copy lies
        // elsewhere, so its pointers would match neither layer. That is why the result is stored
        // in the flags and travels with a packed request.
        auto layer_kind = [&](const void* p) -> std::uint8_t {
          if (!p) return layer_null;
          if (p == &m.texture) return layer_texture;
          if (p == &m.colour) return layer_colour;
          return layer_foreign;
        };
        const std::uint8_t first = layer_kind(m.first_layer), next = layer_kind(t.next);
        // Two chains are accepted: texture then colour, or colour alone with the texture's next
        // left NULL. The three tests report a wrong start and a wrong link separately.
        if (first != layer_texture && first != layer_colour)
          breach(where + ": first_layer points to neither of its layers");
        if (first == layer_texture && next != layer_colour)
          breach(where + ": the first texture layer does not lead to the colour layer");
        if (first == layer_colour && next != layer_null) breach(where + ": the unused texture layer's next is not NULL");
        parts.flag[0] = first;
        parts.flag[1] = next;
        // Materials are counted apart from shaders, and shader words are checked against both
        // numbers.
        ++materials_;
        break;
      }
      case slot_of(req::err_): {
        const auto& e = *static_cast<const error_record*>(record);
        r.index = e.code;
        break;
      }
      default:
        break;
    }
  }
  if (keep) {
    // The slot that holds points depends on the code. The test on the code is needed because slot
    // 0 of other requests holds names, flags or doubles, which must not be read as points.
    const int points_slot = code == req::plyd ? 4 : code == req::gpgn ? 1 : 0;
    if ((code == req::plgn || code == req::plin || code == req::gpgn || code == req::plyd) && parts.n[points_slot])
      copy_points(r.points, static_cast<const host_point*>(parts.data[points_slot]), std::int64_t(parts.n[points_slot]));
  }
  in_request_ = false;
  // The line: a packing sink gets the record and its arrays as they are,
  // to be written out as text on its own threads; otherwise it is written
  // here. A request with no record to show is a short text either way.
  const bool shown = size != 0 && record;
  // Without a direct buffer the line is built in line_, which is reused and so cleared first. The
  // sink's own buffer is not cleared, as earlier lines may still be in it.
  text_buffer& out = direct_ ? *direct_ : line_;
  if (!direct_) line_.clear();
  if (shown && packed_) {
    pack_request(out, info, r.answer, record, parts);
  } else {
    const code_chars c(code);
    // A code with an unprintable byte is shown as four_cc_text writes it, in the line as in its
    // breaches.
    const std::string shown_code = printable_code(code) ? std::string(c.text, sizeof c.text) : four_cc_text(code);
    line_builder b(out, shown_code.data(), shown_code.size(), packed_);
    if (shown)
      request_fields(b, code, record, parts);
    else if (size != 0)
      b.field("record", "NULL");
    if (r.answer != 0) b.num("answer", r.answer);
  }
  if (direct_)
    direct_line_end();
  else
    emit(line_.data(), line_.size());
  // Written after the request's line and then cleared, so that they are not repeated below the
  // next one.
  if (!held_breaches_.empty()) {
    for (const std::string& line : held_breaches_) add_line(line);
    held_breaches_.clear();
  }
  previous_ = code;
  previous_answer_ = r.answer;
  // Copied out first, because the record may be moved away before the return.
  const qlong answer = r.answer;
  if (keep) {
    // line_ holds this request's line here: kept records turn packing off in the constructor, and
    // without it no direct buffer is taken.
    r.line = line_.str();
    result_.requests.push_back(std::move(r));
  }
  return answer;
}

}  // namespace testhost
