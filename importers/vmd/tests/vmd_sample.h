// A small model that uses every section of the file: two shaders, a light,
// two cameras, a visible object with a face, a two-face mesh (its faces
// hidden, so only the mesh sends them) and an outline, and an invisible
// object.
#pragma once

#include "vmd_fixture.h"

namespace vmd_test {

inline object sample_object() {
  object o;
  o.name = "walls";
  square(o, 0, 0, 0, 1);
  // Two quadrilaterals sharing an edge, hidden, under a mesh of type 13.
  const std::uint32_t a = o.vertex_at(0, 0, 5), b = o.vertex_at(1, 0, 5), c = o.vertex_at(1, 1, 5),
                      d = o.vertex_at(0, 1, 5), e = o.vertex_at(2, 0, 5), f = o.vertex_at(2, 1, 5);
  const std::uint32_t left = o.entities.face(o.lists.ring({{0, a}, {0, b}, {0, c}, {0, d}, {0, a}}), 0, 0x10);
  const std::uint32_t right = o.entities.face(o.lists.ring({{0, b}, {0, e}, {0, f}, {0, c}, {0, b}}), 1, 0x10);
  o.entities.group(13, o.lists.children({left, right}));
  // An outline: sent as a polyline of the ring's items but the last.
  const std::uint32_t p = o.vertex_at(9, 9, 9), q = o.vertex_at(8, 8, 8), r = o.vertex_at(7, 7, 7);
  o.entities.face(o.lists.ring({{0, p}, {0, q}, {0, r}, {0, p}}), 0, 0x01);
  return o;
}

inline vmd_file sample_file() {
  vmd_file f;
  f.shaders = {plain_shader("brick"), shader{"glass", 10, 20, 30, 100, -4, 0}};
  f.lights = {light{2, "sun", {1, 0.5, 0}, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {30, 0.8, 1, 2, 3, 4}, 1, 1}};
  f.cameras = {camera{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 50, "front", {1, 0, 1}},
               camera{{0, 0, 0}, {0, 1, 0}, {1, 0, 1}, 35, "side", {0, 1, 0}}};
  f.current_camera = 1;
  f.objects.push_back(sample_object());
  object hidden;
  hidden.name = "hidden object name longer than 23";
  hidden.descriptor_flags = 0;
  square(hidden, 0, 0, 0);
  f.objects.push_back(hidden);
  return f;
}

}  // namespace vmd_test
