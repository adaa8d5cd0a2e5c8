// The drawing converter: starts the drawing kit, loads one drawing, sends its
// layers and views, then walks model space and converts every entity into
// host requests. One converter per import; nothing of it outlives the import.
#pragma once

#include "dwgdxf_math.h"
#include "dwgdxf_polyline.h"
#include "dwgdxf_status.h"

#include "host_records.h"
#include "kit.h"
#include "quilan_callback.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace dwgdxf {

// One import's converter: the kit's drawing and the state of its walk.
class dwg_converter {
 public:
  dwg_converter();
  ~dwg_converter();
  dwg_converter(const dwg_converter&) = delete;
  dwg_converter& operator=(const dwg_converter&) = delete;

  // Set-up and loading: 0, or the status that ended it (the kit is then shut
  // down again).
  qlong open(const char* path, HMODULE module);
  // Takes a drawing the kit holds (loaded, or built in memory) for conversion;
  // the converter unloads it.
  qlong attach(kit_drawing* loaded);
  qlong run_conversion();
  // The conversion ended because the host refused a request (its answer is
  // the status), not with a status of the converter's own.
  bool ended_by_host = false;
  // Entities expanded from blocks, all INSERTs together, before the drawing
  // is cut with status_expansion_cut.
  std::uint64_t max_expanded_entities = default_max_expanded_entities;

  // What create_converter stores.
  request_function request = nullptr;
  quilan_callback* callback = nullptr;
  std::int16_t facet_count = 16;
  double scale_factor = 1.0;

  // ---- shared by the entity converters (the current entity is the one last
  // read into header and record) ----
  qlong convert_entity(const matrix4& m);
  host_point transform_vertex(const vec3& p, const matrix4& m) const {
    const vec3 q = transform_point(p, m);
    // A factor of 1 changes no coordinate (q is a sum, never a signalling NaN).
    if (working_scale == 1.0) return {q.x, q.y, q.z};
    return {q.x * working_scale, q.y * working_scale, q.z * working_scale};
  }
  // Of the current header's extrusion; kept for the next entity of the same
  // extrusion (compared bit for bit).
  const matrix4& object_axis() {
    // A function of the extrusion's bits alone.
    if (axis_cached && same_bits(axis_extrusion, header.extrusion)) return cached_axis;
    return new_object_axis();
  }
  // object_axis() x m, kept for the next entities of the same extrusion and transform.
  const matrix4& object_matrix(const matrix4& m) {
    object_axis();
    // A transform that is its own identity product (finite, no -0) through no extrusion.
    if (axis_identity && &m == own_product) return m;
    return new_object_matrix(m);
  }
  // Selects it; -1 when it cannot be made (after convert_entity set the layer).
  qlong entity_shader() {
    // resolve_shader's answer where it is kept: BYLAYER outside blocks, its
    // layer's shader made; a colour of the table, its shader made.
    const layer_info* const layer = entity_layer;
    const int colour = header.colour;
    qlong s = -1;
    if (colour == 256 && insert_depth == 0 && layer)
      s = layer->shader;
    else if (colour > 0 && colour < 256)
      s = color_shader_table[colour];
    if (s < 0) return resolved_entity_shader();
    index_record r{s};
    send(&r, req::crsh);
    return s;
  }
  qlong send(void* rec, qulong code) { return request ? request(rec, code) : 0; }
  static bool all_finite(const std::vector<host_point>& points) { return all_finite(points.data(), points.size()); }
  static bool all_finite(const host_point* points, std::size_t count);
  // "plgn" (closed: trailing repeats of the first point dropped, nothing
  // below 3 points) or "plin" (nothing below 2 points).
  qlong send_polygon(qulong code, std::vector<host_point>& points, qlong shader) {
    return send_polygon(code, points.data(), points.size(), shader);
  }
  qlong send_polygon(qulong code, host_point* points, std::size_t count, qlong shader) {
    return send_polygon(code, points, count, all_finite(points, count), shader);
  }
  // The same, finite telling whether all_finite(points, count) holds (as a
  // point_mapper that wrote them found).
  qlong send_polygon(qulong code, host_point* points, std::size_t count, bool finite, qlong shader);
  // "plyd" of one-ring faces; rings repeating their first index at the end
  // are cut, rings of fewer than 3 points dropped; nothing without faces.
  // A count beyond the record's 32 bits ends the walk with status_no_memory.
  qlong send_polyhedron(const std::vector<host_point>& points, const std::vector<std::vector<qlong>>& rings,
                        qlong shader);

  kit_entity_header header{};
  kit_entity_record record{};
  // Where record may be non-zero: its bytes from here on are 0 (see
  // kit_next_entity_reusing). Whatever writes into record sets it.
  std::size_t record_dirty = sizeof(kit_entity_record);
  kit_table_record table{};
  kit_list* list = nullptr;
  kit_drawing* drawing = nullptr;
  double working_scale = 1.0;

  // Nesting of INSERTs being expanded.
  qlong byblock_shader = -1, insert_layer_shader = -1;
  int insert_depth = 0;

  // How many shaders were sent ("shad" takes a number whether accepted or not).
  qlong shader_counter = -1;

 private:
  // The three doubles' bits are the same.
  static bool same_bits(const double (&a)[3], const double (&b)[3]) {
    std::uint64_t x[3], y[3];
    std::memcpy(x, a, sizeof x);
    std::memcpy(y, b, sizeof y);
    return ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2])) == 0;
  }
  const matrix4& new_object_axis();  // object_axis of an extrusion other than the last
  // object_matrix where m is not the transform that is its own identity product.
  const matrix4& new_object_matrix(const matrix4& m);
  // What the walk keeps of a layer of the table.
  struct layer_info {
    qlong host_number = -1;  // -1: not sent
    qlong shader = -1;       // -1: not made yet
    std::int16_t colour = 7;
    bool zero = false;       // named "0"
    std::string name;
  };

  qlong send_layers();
  void send_views();
  qlong set_current_layer();
  layer_info* layer_of_entity();
  struct layer_slot;
  // layer_of_entity where the first slot of the handle's pair holds another.
  layer_info* layer_slot_miss(layer_slot* pair, std::uint64_t bits);
  // The current entity's layer, as convert_entity found it first.
  layer_info* entity_layer = nullptr;
  qlong layer_shader(layer_info* layer);
  qlong color_shader(std::int16_t colour);
  qlong create_shader(const std::string& name, std::int16_t colour);
  void set_current_shader(qlong n);
  qlong resolved_entity_shader();  // entity_shader through resolve_shader
  qlong resolve_shader(std::int16_t colour, layer_info* layer);

  // converters
  qlong convert_line(const matrix4& m);
  qlong convert_circle(const matrix4& m);
  qlong convert_arc(const matrix4& m);
  qlong convert_ellipse(const matrix4& m);
  qlong convert_trace(const matrix4& m);
  qlong convert_solid(const matrix4& m);
  qlong convert_3dface(const matrix4& m);
  qlong convert_polygon_mesh(const matrix4& m);
  qlong convert_polyface_mesh(const matrix4& m);
  qlong convert_insert(const matrix4& m);
  // Reads the next entity of a list into header and record; false at its end.
  bool next_entity(kit_list* from);
  // What the kit gave for the entities of a block, read again for its next
  // INSERT instead of from the kit (see convert_insert).
  struct kept_entity;
  struct kept_block;
  kept_block* recording_block(std::uint64_t block);
  void keep_entity(kept_block* kept, const kit_entity_header& h, const kit_entity_record& r, std::size_t used);
  qlong replay_block_entities(const kept_block& kept, const matrix4& m);
  qlong convert_3d_polyline(const matrix4& m);
  qlong convert_2d_polyline(const matrix4& m);
  qlong convert_lwpolyline(const matrix4& m);
  qlong convert_spline(const matrix4& m);
  // The VERTEX entities of the current POLYLINE up to its SEQEND (consumed).
  void read_vertices(std::vector<kit_vertex_fields>& out);
  qlong extruded_ring(const std::vector<vec3>& ring, const matrix4& m, double thickness, qlong shader);
  // The cosines and sines of a full circle's facet_count points, i x 2 pi / facet_count.
  void make_circle_table() {
    if (circle_table_facets != facet_count) new_circle_table();
  }
  void new_circle_table();
  // out[i] = transform_vertex of (centre + radius x (cosines[i], sines[i]), centre z) for i < n;
  // whether every coordinate is finite. unit: every cosine and sine lies within +-1.
  bool map_circle_points(host_point* out, const double* cosines, const double* sines, bool unit, std::size_t n,
                         const kit_circle_fields& c, const matrix4& m);

 public:
  // Polyline output (also used by the tests through a converter of their own).
  qlong emit_polyline_runs(const polyline_runs& runs, const matrix4& m);

 private:
  qlong emit_thin_run(const polyline_runs& runs, const polyline_run& run, const matrix4& m);
  qlong emit_thin_run_solid(const polyline_runs& runs, const polyline_run& run, const matrix4& m);
  qlong emit_wide_run(const polyline_runs& runs, const polyline_run& run, const matrix4& m);
  qlong emit_wide_ring(const polyline_runs& runs, const polyline_run& run, const matrix4& m);
  qlong emit_wide_run_solid(const polyline_runs& runs, const polyline_run& run, const matrix4& m);

  bool kit_started = false;
  qlong entity_count = 0;
  std::unordered_map<std::uint64_t, layer_info> layers;
  std::unordered_map<int, qlong> color_shaders;
  std::uint64_t layer_zero = 0;  // handle of the layer named "0", 0 when none
  qlong fallback_shader = -2;    // BYBLOCK at top level, entities without a layer: -2 not made yet
  std::uint64_t model_block = 0;
  std::vector<std::uint64_t> block_stack;  // blocks being expanded
  std::uint64_t expanded = 0;              // entities converted inside blocks
  std::unordered_map<std::uint64_t, kept_block> kept_blocks;  // its elements never move
  // The block of the last INSERT: its handle's bytes and value, its entity
  // count and list, and its entry in kept_blocks (nullptr: none yet).
  struct insert_target {
    bool used = false;
    std::uint64_t bits = 0, block = 0;
    std::int32_t count = 0;
    kit_list* list = nullptr;
    kept_block* kept = nullptr;
  };
  insert_target last_insert;
  std::size_t kept_entities = 0;           // in kept_blocks, all blocks together
  qlong own_ending = 0;                    // a status of the converter's own that ends the walk
  qlong own_status(qlong status) { return own_ending = status; }

  // ---- what the walk keeps from entity to entity, so as not to compute or
  // allocate it again ----
  // The layers of the last layer handles met, in pairs of slots by a hash of
  // the handle, the handle kept as its bytes.
  struct layer_slot {
    bool used = false;
    std::uint64_t bits = 0;
    layer_info* layer = nullptr;
  };
  static constexpr unsigned layer_pair_bits = 4;
  layer_slot layer_cache[std::size_t(2) << layer_pair_bits];
  // Shaders of colours 0..256 (-1: not made); other colours in color_shaders.
  qlong color_shader_table[257];
  // object_axis's last extrusion and matrix, and whether that is the
  // identity (bit for bit); object_matrix's product with it then.
  bool axis_cached = false, axis_identity = false;
  // The transform being applied when it is its own identity product (every
  // element finite, none -0), as after identity_product; nullptr otherwise.
  const matrix4* own_product = nullptr;
  // point_mapper(*own_product, working_scale).bounded(), -1 until asked.
  int own_bounded = -1;
  bool plain_used = false;  // plain_product is the identity product of plain_transform
  matrix4 plain_product, plain_transform;
  double axis_extrusion[3] = {};
  matrix4 cached_axis;
  // object_matrix's last two extrusions, transforms and products (model
  // space and the block of the INSERT being expanded take turns).
  struct object_slot {
    bool used = false;
    double extrusion[3] = {};
    matrix4 transform, product;
  };
  object_slot object_slots[2];
  int object_last = 0;  // the slot used last
  // An INSERT's product of its base point, scale and rotation, in slots by
  // a hash of their bits (INSERTs of one block repeat a few angles).
  struct insert_frame {
    bool used = false;
    double key[7] = {};  // base point (its translation's row), scale, angle
    bool finite = false;  // matrix_finite(product)
    matrix4 product;
  };
  static constexpr unsigned insert_pair_bits = 7;
  insert_frame insert_frames[std::size_t(2) << insert_pair_bits];
  // make_circle_table's points, for circle_table_facets points.
  int circle_table_facets = 0;
  std::vector<double> circle_cos, circle_sin;
  // The last arc's angles: start + j x step for j = 0 .. segments (many arcs
  // of a drawing are the same arc of a block, inserted again and again).
  double arc_start = 0, arc_step = 0;
  int arc_segments_kept = -1;
  std::vector<double> arc_cos, arc_sin;
  bool arc_table_unit = false;  // every value of arc_cos and arc_sin within +-1
  // Record buffers, reused by one entity after another. An INSERT holds none
  // of them while its block is converted.
  std::vector<host_point> points_buffer, circle_buffer, arc_buffer;
  std::vector<vec3> ring_buffer;
  std::vector<kit_vertex_fields> vertex_buffer;
  std::vector<polyline_vertex_in> vertex_in_buffer;
  polyline_runs runs_buffer;
  std::vector<corner_pair> corner_buffer;
  std::vector<qlong> ring_sizes, ring_indices, ring_ones, ring_shaders;
};

}  // namespace dwgdxf
