// ELEM chunks: face elements (a colour and four vertex indices) and skip
// elements, turned into one "plyd" with one "shad" per new colour and one
// "crsh" per face.
#pragma once

#include "fact_records.h"

#include <cstdint>

// Bytes per vertex index for a group of `vertex_count` vertices: 1 to 4.
int fact_index_width(std::uint64_t vertex_count);
// 10, 14, 18 or 22 for widths 1 to 4.
int fact_element_size(int width);

// Walks the elements of a chunk without reading past its end. An element
// that runs past the end (a cut-off face, a skip length beyond the chunk)
// ends the walk: it and anything after it are ignored.
class fact_element_walk {
 public:
  fact_element_walk(const unsigned char* chunk, std::uint64_t length, int width)
      : chunk_(chunk), length_(length), width_(width) {}
  // The next face element (skip elements are stepped over), or NULL.
  const unsigned char* next_face();

 private:
  const unsigned char* chunk_;
  std::uint64_t length_;
  int width_;
  std::uint64_t at_ = 0;
};

std::uint64_t fact_count_faces(const unsigned char* chunk, std::uint64_t length, int width);
// Index `slot` (0-3) of a face element, 1-based as in the file.
qulong fact_face_index(const unsigned char* element, int width, int slot);
// The colour word of a face element (bytes 2-5), compared as one 32-bit word.
qulong fact_colour_word(const unsigned char* element);
// The ring of one face element: its valid indices (1 <= v <= limit) in slot
// order, less every trailing repeat of the first; returns their number, 0
// when fewer than 3 are left (no face).
int fact_face_ring(std::uint64_t limit, const unsigned char* element, int width, qulong ring[4]);
qlong fact_count_face_vertices(std::uint64_t limit, const unsigned char* element, int width);

// The colours seen in this import, in order of first appearance; position =
// shader number. Grows by 10 words at a time.
void fact_clear_colours();
qlong fact_find_colour(qulong word);
void fact_add_colour(qulong word);  // raises 9 when it cannot grow
qlong fact_colour_count();

// "shad" for a new colour, then "crsh"; stores the shader number in *entry.
qlong fact_face_shader(qulong word, qlong* entry);

// Sends the polyhedron of one ELEM chunk over the CORD list (when it exists)
// or the DCOR list. Returns the answer to "plyd", 0 when nothing was sent,
// or the code raised while the chunk was converted.
qlong fact_send_polyhedron(const fact_group_info& info, const fact_vertex_list& singles,
                           const fact_vertex_list& doubles, const unsigned char* chunk, std::uint64_t length);
