// One polyhedron per ELEM chunk. The chunk is walked three times in place:
// to count the faces, to send each face's shader and size its ring, and to
// copy the indices.
//
// The group's vertex count V (GINF) sets the index width; the coordinate
// chunk holds C vertices. The polyhedron carries min(V, C) points, taken in
// order from the list, and an index is kept only when 1 <= v <= min(V, C):
// no point is made up, none is read past the list, and no index reaches
// `npoints`.
#include "fact_polyhedron.h"

#include "fact_byte_order.h"
#include "fact_host.h"
#include "host_polyhedron.h"
#include "import_support.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t colour_step = 10;

struct colour_table {
  qulong* words = nullptr;
  std::size_t count = 0;
  std::size_t room = 0;
};

colour_table colours;

// Every non-zero answer ends the import with it.
qlong send(void* record, qulong code) {
  request_function request = fact_host_request();
  const qlong answer = request ? request(record, code) : 0;
  if (answer != 0) fact_note_host_refusal();
  return answer;
}

double read_float(const unsigned char* p) {
  float f;
  std::memcpy(&f, p, sizeof f);
  return f;
}

double read_double(const unsigned char* p) {
  double d;
  std::memcpy(&d, p, sizeof d);
  return d;
}

}  // namespace

int fact_index_width(std::uint64_t v) {
  if (v <= 0xFFu) return 1;
  if (v <= 0xFFFFu) return 2;
  if (v <= 0xFFFFFFu) return 3;
  return 4;
}

int fact_element_size(int width) { return 6 + 4 * width; }

const unsigned char* fact_element_walk::next_face() {
  while (length_ - at_ >= 2) {
    const unsigned char* e = chunk_ + at_;
    const std::uint64_t left = length_ - at_;
    if (e[1] == 0) {
      const std::uint64_t size = std::uint64_t(fact_element_size(width_));
      if (size > left) break;  // a cut-off last face
      at_ += size;
      return e;
    }
    if (left < 6) break;
    const std::uint64_t skip = fact_big_endian(e + 2, 4);
    if (skip > left - 6) break;  // a skip length reaching beyond the chunk
    at_ += 6 + skip;
  }
  at_ = length_;
  return nullptr;
}

std::uint64_t fact_count_faces(const unsigned char* chunk, std::uint64_t length, int width) {
  fact_element_walk walk(chunk, length, width);
  std::uint64_t n = 0;
  while (walk.next_face()) ++n;
  return n;
}

qulong fact_face_index(const unsigned char* element, int width, int slot) {
  return fact_big_endian(element + 6 + slot * width, width);
}

qulong fact_colour_word(const unsigned char* element) { return fact_big_endian(element + 2, 4); }

int fact_face_ring(std::uint64_t limit, const unsigned char* element, int width, qulong ring[4]) {
  int n = 0;
  for (int slot = 0; slot < 4; ++slot) {
    const qulong v = fact_face_index(element, width, slot);
    if (v >= 1 && v <= limit) ring[n++] = v;
  }
  // The host takes rings as closed: no repeat of the first index at the end,
  // and a ring of fewer than 3 points is no face.
  n = int(import_support::closed_ring_length(ring, std::size_t(n)));
  if (n < 3) n = 0;
  return n;
}

qlong fact_count_face_vertices(std::uint64_t limit, const unsigned char* element, int width) {
  qulong ring[4];
  return fact_face_ring(limit, element, width, ring);
}

void fact_clear_colours() {
  fact_free(colours.words);
  colours = colour_table{};
}

qlong fact_find_colour(qulong word) {
  for (std::size_t i = 0; i < colours.count; ++i)
    if (colours.words[i] == word) return qlong(i);
  return -1;
}

void fact_add_colour(qulong word) {
  if (colours.count == colours.room) {
    const std::size_t room = colours.room + colour_step;
    auto* grown = static_cast<qulong*>(fact_check_alloc(fact_allocate(room * sizeof(qulong))));
    if (colours.count) std::memcpy(grown, colours.words, colours.count * sizeof(qulong));
    fact_free(colours.words);
    colours.words = grown;
    colours.room = room;
  }
  colours.words[colours.count++] = word;
}

qlong fact_colour_count() { return qlong(colours.count); }

qlong fact_face_shader(qulong word, qlong* entry) {
  qlong number = fact_find_colour(word);
  if (number < 0) {
    fact_add_colour(word);
    zul_shader shader;
    std::memset(&shader, 0, sizeof shader);
    shader.rgb[0] = std::uint8_t(word >> 16);
    shader.rgb[1] = std::uint8_t(word >> 8);
    shader.rgb[2] = std::uint8_t(word);
    shader.param[0] = 0.6;
    shader.param[1] = 1.0;
    shader.param[2] = 0.0;
    qlong answer = send(&shader, req::shad);
    if (answer != 0) return answer;
    number = fact_colour_count() - 1;
  }
  index_record select{number};
  qlong answer = send(&select, req::crsh);
  *entry = number;
  return answer;
}

qlong fact_send_polyhedron(const fact_group_info& info, const fact_vertex_list& singles,
                           const fact_vertex_list& doubles, const unsigned char* chunk, std::uint64_t length) {
  const std::uint64_t group_count = info.vertex_count;
  const int width = fact_index_width(group_count);
  fact_buffer<qlong> face_shaders, rings_per_face, points_per_ring, indices;
  fact_buffer<host_point> points;
  qlong result = 0;
  try {
    fact_error_frame_scope frame;
    const bool single = singles.bytes.exists();
    const fact_vertex_list& list = single ? singles : doubles;
    const std::uint64_t npoints = std::min(group_count, list.count);
    // Faces whose ring keeps fewer than 3 points are not sent.
    std::uint64_t faces = 0;
    fact_element_walk count(chunk, length, width);
    for (const unsigned char* e = count.next_face(); e; e = count.next_face())
      faces += fact_count_face_vertices(npoints, e, width) > 0;
    if (faces == 0) return 0;
    // A chunk of 2^32 bytes holds fewer than 2^32 / 10 faces, so the counts
    // and the four indices per face fit a 32-bit long.
    face_shaders.allocate(faces);
    std::fill_n(face_shaders.get(), faces, qlong(-1));

    host_point* p = points.allocate(npoints);
    for (std::uint64_t i = 0; i < npoints; ++i) {
      const unsigned char* v = list.bytes.get() + i * (single ? 12 : 24);
      double x, y, z;
      if (single) {
        x = read_float(v), y = read_float(v + 4), z = read_float(v + 8);
      } else {
        x = read_double(v), y = read_double(v + 8), z = read_double(v + 16);
      }
      p[i] = host_point{x, z, y};  // the host's Y is the file's Z
    }
    // A NaN or infinite coordinate never reaches the host: the chunk sends
    // nothing, not even its shaders, and the import goes on.
    if (!import_support::all_finite(p, std::size_t(npoints))) return 0;

    std::fill_n(rings_per_face.allocate(faces), faces, qlong(1));
    points_per_ring.allocate(faces);

    std::uint64_t nindices = 0;
    fact_element_walk rings(chunk, length, width);
    std::uint64_t f = 0;
    for (const unsigned char* e = rings.next_face(); e && f < faces; e = rings.next_face()) {
      const qlong n = fact_count_face_vertices(npoints, e, width);
      if (n == 0) continue;
      fact_check_result(fact_face_shader(fact_colour_word(e), &face_shaders.get()[f]));
      points_per_ring.get()[f++] = n;
      nindices += std::uint64_t(n);
    }

    qlong* out = indices.allocate(nindices);
    std::uint64_t written = 0;
    fact_element_walk copy(chunk, length, width);
    for (const unsigned char* e = copy.next_face(); e && written < nindices; e = copy.next_face()) {
      qulong ring[4];
      const int n = fact_face_ring(npoints, e, width, ring);
      for (int i = 0; i < n && written < nindices; ++i) out[written++] = qlong(ring[i] - 1);
    }

    polyhedron_parts parts;
    parts.rings_per_face = {rings_per_face.get(), std::size_t(faces)};
    parts.points_per_ring = {points_per_ring.get(), std::size_t(faces)};
    parts.indices = {out, std::size_t(nindices)};
    parts.points = {p, std::size_t(npoints)};
    parts.flags = 1;
    parts.face_shaders = face_shaders.get();
    polyhedron_record record;
    std::memset(&record, 0, sizeof record);
    // Counts past a long are more than the import can hold, as for a buffer.
    if (!fill_polyhedron(parts, &record)) return 9;
    result = send(&record, req::plyd);
  } catch (const fact_raised& e) {
    result = e.status;
  }
  return result;
}
