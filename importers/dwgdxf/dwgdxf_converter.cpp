#include "dwgdxf_converter.h"

#include "dwgdxf_color.h"
#include "dwgdxf_hooks.h"

#include "host_polyhedron.h"
#include "import_support.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <new>

namespace dwgdxf {

namespace {

std::uint64_t value_of(const kit_handle& h) { return kit_handle_value(h); }

// A handle's 8 bytes as one word, as a key of the walk's caches (not its value).
std::uint64_t handle_bits(const kit_handle& h) {
  std::uint64_t bits;
  std::memcpy(&bits, h.bytes, sizeof bits);
  return bits;
}

bool finite_point(const host_point& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The initialisation file: the plug-in's own path with its name and
// extension replaced by "adinit.dat".
std::string init_file_path(HMODULE module) {
  std::vector<char> buffer(512);
  for (;;) {
    const DWORD n = GetModuleFileNameA(module, buffer.data(), DWORD(buffer.size()));
    if (n == 0) return "adinit.dat";
    if (n < buffer.size() - 1) break;
    if (buffer.size() > (1u << 20)) return "adinit.dat";
    buffer.resize(buffer.size() * 2);
  }
  std::string path(buffer.data());
  const std::size_t slash = path.find_last_of('/');
  path.erase(slash == std::string::npos ? 0 : slash + 1);
  return path + "adinit.dat";
}

// Shader and layer names: at most 23 characters.
std::string cut_name(const char* name) {
  std::string s(name, strnlen(name, KIT_NAME_SIZE));
  if (s.size() > 23) s.resize(23);
  return s;
}

void copy_name(char (&out)[24], const std::string& name) {
  std::memset(out, 0, sizeof out);
  std::memcpy(out, name.data(), name.size() < 23 ? name.size() : 23);
}

// How deep INSERTs nest before further INSERTs are skipped.
constexpr int max_insert_depth = 64;

}  // namespace

dwg_converter::dwg_converter() {
  for (qlong& s : color_shader_table) s = -1;
}

dwg_converter::~dwg_converter() {
  if (drawing) kit_unload_drawing(drawing);
  drawing = nullptr;
  if (kit_started) kit_shutdown();
}

qlong dwg_converter::open(const char* path, HMODULE module) {
  shader_counter = -1;
  kit_set_critical_error_handler(on_kit_critical_error);
  kit_set_file_functions(dwg_file_open, dwg_file_getc, dwg_file_read, dwg_file_seek, dwg_file_close);
  short error = 0;
  const std::string init_file = init_file_path(module);
  if (kit_init(init_file.c_str(), &error) == 0) {
    kit_shutdown();
    return status_kit_not_started;
  }
  kit_started = true;
  kit_setup_dwg_read();
  kit_setup_dxf_read();
  kit_set_read_option();
  // The file is checked first so that a folder, pipe or device is never read
  // and a missing file gets its own status.
  std::FILE* probe = nullptr;
  if (import_support::open_import_file(path, &probe) != import_support::open_result::ok) return status_not_opened;
  std::fclose(probe);
  kit_drawing* loaded = kit_load_drawing(path, 1, 1);
  if (!loaded) {
    const short e = kit_last_error();
    return (e >= 1 && e <= KIT_ERR_LAST) ? qlong(-e) : status_load_failed;
  }
  return attach(loaded);
}

qlong dwg_converter::attach(kit_drawing* loaded) {
  drawing = loaded;
  kit_handle model{};
  if (kit_header_block_handle(drawing, &model, KIT_MODEL_SPACE) == 0) return status_load_failed;
  model_block = value_of(model);
  list = kit_block_entity_list(drawing, model);
  if (!list) return status_load_failed;
  kit_rewind_list(list);
  entity_count = kit_block_entity_count(drawing, model);
  return 0;
}

qlong dwg_converter::run_conversion() {
  const matrix4 m = matrix_identity();
  own_product = &m;  // ones and +0
  own_bounded = -1;
  working_scale = scale_factor;
  send_layers();
  send_views();
  qlong result = 0;
  block_stack.assign(1, model_block);  // model space is never expanded into itself
  if (entity_count > 0) {
    // Not import_support::percent_of: the accumulated step of 100 / count
    // truncates to other numbers than consumed x 100 / total.
    const double step = 100.0 / entity_count;
    double percent = step;
    kit_rewind_list(list);
    record_dirty = sizeof record;  // whatever was written into it before
    while (result == 0 && next_entity(list)) {
      result = convert_entity(m);
      if (callback) callback->progress(qlong(percent > 100 ? 100 : percent));
      percent += step;
    }
  }
  own_product = nullptr;
  if (callback) callback->progress(100);
  // Any other status that ended the walk is the host's answer to a request.
  ended_by_host = result != 0 && result != own_ending;
  return result;
}


bool dwg_converter::next_entity(kit_list* from) {
  // Only the kit's reads and replay_block_entities write into record.
  return kit_next_entity_reusing(from, &header, &record, &record_dirty) != 0;
}

const matrix4& dwg_converter::new_object_matrix(const matrix4& m) {
  // No extrusion (the axis is the identity): m itself, its -0 turned +0.
  if (axis_identity) {
    // Kept for the next entities of the same transform (compared bit for bit).
    if (plain_used && std::memcmp(plain_transform.m, m.m, sizeof m.m) == 0) return plain_product;
    plain_used = false;
    if (identity_product(m, plain_product)) {
      plain_transform = m;
      plain_used = true;
      return plain_product;
    }
  }
  // Compared bit for bit: the same bits give the same product.
  for (int i : {object_last, 1 - object_last}) {
    object_slot& slot = object_slots[i];
    if (slot.used && std::memcmp(slot.extrusion, header.extrusion, sizeof slot.extrusion) == 0 &&
        std::memcmp(slot.transform.m, m.m, sizeof m.m) == 0) {
      object_last = i;
      return slot.product;
    }
  }
  // The slot used the longer ago takes the new product.
  object_last = 1 - object_last;
  object_slot& slot = object_slots[object_last];
  slot.product = matrix_product(object_axis(), m);
  std::memcpy(slot.extrusion, header.extrusion, sizeof slot.extrusion);
  slot.transform = m;
  slot.used = true;
  return slot.product;
}

const matrix4& dwg_converter::new_object_axis() {
  std::memcpy(axis_extrusion, header.extrusion, sizeof axis_extrusion);
  axis_cached = true;
  axis_identity = false;
  // The extrusion is a direction: its length must not scale the object. A
  // zero one is the drawing's z axis. One that is not finite gives a matrix
  // of NaN, so that the entity's points are not finite either and it is left out.
  vec3 n{header.extrusion[0], header.extrusion[1], header.extrusion[2]};
  if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z)) {
    for (double& v : cached_axis.m) v = std::nan("");
    return cached_axis;
  }
  // Divided by its largest component first, so that its squared length
  // neither overflows nor vanishes.
  const double largest = std::fmax(std::fabs(n.x), std::fmax(std::fabs(n.y), std::fabs(n.z)));
  if (largest == 0) {
    cached_axis = matrix_identity();
  } else {
    n = {n.x / largest, n.y / largest, n.z / largest};
    vec3_normalize(n);
    cached_axis = arbitrary_axis(n);
  }
  const matrix4 identity = matrix_identity();
  axis_identity = std::memcmp(cached_axis.m, identity.m, sizeof identity.m) == 0;
  return cached_axis;
}

bool dwg_converter::all_finite(const host_point* points, std::size_t count) {
  // x * 0 is +-0 for a finite x, NaN for an infinity or a NaN: the sum of
  // them all is 0 just when every coordinate is finite.
  static_assert(sizeof(host_point) == 3 * sizeof(double), "a point is three doubles");
  typedef double double2 __attribute__((vector_size(16)));
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(points);
  const std::size_t n = count * 3;
  double2 a = {0.0, 0.0}, b = {0.0, 0.0};
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    double2 u, v;
    std::memcpy(&u, bytes + 8 * i, sizeof u);
    std::memcpy(&v, bytes + 8 * i + 16, sizeof v);
    a += u * 0.0;
    b += v * 0.0;
  }
  double rest = 0.0;
  for (; i < n; ++i) {
    double x;
    std::memcpy(&x, bytes + 8 * i, sizeof x);
    rest += x * 0.0;
  }
  const double2 sum = a + b;
  return sum[0] == 0 && sum[1] == 0 && rest == 0;
}

qlong dwg_converter::send_polygon(qulong code, host_point* points, std::size_t count, bool finite, qlong shader) {
  // A coordinate that is not finite (in the file, or after the transforms)
  // leaves the item out.
  if (!finite) return 0;
  std::size_t n = count;
  if (code == req::plgn) {
    n = import_support::closed_outline_length(points, n, [](const host_point& a, const host_point& b) {
      return a.x == b.x && a.y == b.y && a.z == b.z;
    });
    if (n < 3) return 0;
  } else if (n < 2) {
    return 0;
  }
  polygon_record r{};
  r.npoints = qlong(n);
  r.points = points;
  r.shader = shader;
  return send(&r, code);
}

qlong dwg_converter::send_polyhedron(const std::vector<host_point>& points,
                                     const std::vector<std::vector<qlong>>& rings, qlong shader) {
  std::vector<qlong>& per_ring = ring_sizes;
  std::vector<qlong>& indices = ring_indices;
  per_ring.clear();
  indices.clear();
  for (const std::vector<qlong>& ring : rings) {
    const std::size_t n = import_support::closed_ring_length(ring.data(), ring.size());
    if (n < 3) continue;
    per_ring.push_back(qlong(n));
    indices.insert(indices.end(), ring.begin(), ring.begin() + std::ptrdiff_t(n));
  }
  if (per_ring.empty() || points.empty() || !all_finite(points)) return 0;
  std::vector<qlong>& ones = ring_ones;
  std::vector<qlong>& shaders = ring_shaders;
  ones.assign(per_ring.size(), 1);
  shaders.assign(per_ring.size(), shader);
  polyhedron_parts parts;
  parts.rings_per_face = {ones.data(), ones.size()};
  parts.points_per_ring = {per_ring.data(), per_ring.size()};
  parts.indices = {indices.data(), indices.size()};
  parts.points = {const_cast<host_point*>(points.data()), points.size()};
  parts.flags = 0;
  // Without a shader of its own every face takes the current one.
  parts.face_shaders = shader >= 0 ? shaders.data() : nullptr;
  polyhedron_record r{};
  if (!fill_polyhedron(parts, &r)) return own_status(status_no_memory);
  return send(&r, req::plyd);
}

// ---- layers and views ----

qlong dwg_converter::send_layers() {
  kit_rewind_layers(drawing);
  const short count = kit_layer_count(drawing);
  qlong host_number = 0;
  for (short i = 0; i < count; ++i) {
    std::memset(&table, 0, sizeof table);
    if (!kit_next_layer(drawing, &table)) break;
    const kit_layer_fields& l = table.layer;
    if (l.deleted) continue;
    layer_info info;
    // A layer that is off keeps its colour with the sign turned.
    info.colour = std::int16_t(l.colour < 0 ? -l.colour : l.colour);
    info.name.assign(l.name, strnlen(l.name, KIT_NAME_SIZE));
    info.zero = info.name == "0";
    layer_record r{};
    r.name = l.name;
    aci_to_rgb(r.rgb, info.colour);
    const qlong answer = send(&r, req::laye);
    if (answer != 0) return answer;
    info.host_number = host_number++;
    const std::uint64_t h = value_of(l.handle);
    if (info.zero && layer_zero == 0) layer_zero = h;
    layers[h] = info;
  }
  for (layer_slot& slot : layer_cache) slot = layer_slot{};
  return 0;
}

void dwg_converter::send_views() {
  kit_rewind_views(drawing);
  const short count = kit_view_count(drawing);
  bool first = true;
  for (short i = 0; i < count; ++i) {
    std::memset(&table, 0, sizeof table);
    if (!kit_next_view(drawing, &table)) break;
    const kit_view_fields& v = table.view;
    if (v.deleted) continue;
    camera_record c{};
    // Only the first view becomes the current camera.
    c.flags = first ? 1 : 0;
    c.roll = 0;
    c.lens = v.lens;
    const double s = working_scale;
    c.target = {v.target[0] * s, v.target[1] * s, v.target[2] * s};
    // The eye stands at the target plus the view direction.
    c.eye = {(v.target[0] + v.direction[0]) * s, (v.target[1] + v.direction[1]) * s,
             (v.target[2] + v.direction[2]) * s};
    c.aux_a = {v.direction[0], v.direction[1], v.direction[2]};
    c.up = {0, 1, 0};
    copy_name(c.name, cut_name(v.name));
    const bool finite = std::isfinite(c.lens) && finite_point(c.eye) && finite_point(c.target) &&
                        finite_point(c.aux_a);
    if (!finite) continue;  // a view that holds a value that is no finite number is left out
    if (send(&c, req::came) != 0) return;
    first = false;
  }
}

inline dwg_converter::layer_info* dwg_converter::layer_of_entity() {
  // Entities come in runs on one layer; the layers do not change during the
  // walk. Handles that follow one another (and the null one) fall on
  // different pairs of slots; a pair holds the last two of its handles met.
  const std::uint64_t bits = handle_bits(header.layer);
  layer_slot* pair = layer_cache + 2 * (((bits + 1) * 0x9E3779B97F4A7C15ull) >> (64 - layer_pair_bits));
  if (pair[0].used && pair[0].bits == bits) return pair[0].layer;
  return layer_slot_miss(pair, bits);
}

dwg_converter::layer_info* dwg_converter::layer_slot_miss(layer_slot* pair, std::uint64_t bits) {
  if (pair[1].used && pair[1].bits == bits) return pair[1].layer;
  pair[1] = pair[0];
  layer_slot& slot = pair[0];
  const std::uint64_t handle = value_of(header.layer);
  layer_info* layer = nullptr;
  auto it = layers.find(handle);
  if (it != layers.end()) {
    layer = &it->second;
  } else if (layer_zero != 0) {
    // An entity whose layer the table lacks goes on layer "0".
    layer = &layers[layer_zero];
  }
  slot.used = true;
  slot.bits = bits;
  slot.layer = layer;
  return layer;
}

inline qlong dwg_converter::set_current_layer() {
  layer_info* layer = entity_layer = layer_of_entity();
  if (!layer) return 0;
  index_record r{layer->host_number};
  return send(&r, req::crla);
}

// ---- shaders ----

void dwg_converter::set_current_shader(qlong n) {
  if (n < 0) return;
  index_record r{n};
  send(&r, req::crsh);
}

qlong dwg_converter::create_shader(const std::string& name, std::int16_t colour) {
  zul_shader s{};
  aci_to_rgb(s.rgb, colour);
  s.rgb[3] = s.rgb[4] = s.rgb[5] = 20;
  s.param[0] = 6.0;
  s.param[1] = 1.2;
  s.param[2] = 0.0;
  const qlong answer = send(&s, req::shad);
  // The host numbers every "shad", accepted or not.
  ++shader_counter;
  if (answer != 0) return -1;
  shader_name_record n{};
  n.index = shader_counter;
  copy_name(n.name, name);
  if (send(&n, req::shan) != 0) return -1;
  return shader_counter;
}

qlong dwg_converter::layer_shader(layer_info* layer) {
  if (!layer) return color_shader(7);
  if (layer->shader >= 0) return layer->shader;
  const qlong s = create_shader(cut_name(layer->name.c_str()), layer->colour);
  if (s >= 0) layer->shader = s;
  return s;
}

qlong dwg_converter::color_shader(std::int16_t colour) {
  if (colour >= 0 && colour <= 256) {
    qlong& kept = color_shader_table[colour];
    if (kept >= 0) return kept;
    const qlong s = create_shader("Color" + std::to_string(colour), colour);
    if (s >= 0) kept = s;
    return s;
  }
  auto it = color_shaders.find(colour);
  if (it != color_shaders.end()) return it->second;
  const qlong s = create_shader("Color" + std::to_string(colour), colour);
  if (s >= 0) color_shaders[colour] = s;
  return s;
}

qlong dwg_converter::resolve_shader(std::int16_t colour, layer_info* layer) {
  if (colour == 256) {
    if (insert_depth > 0 && layer && layer->zero && insert_layer_shader >= 0) return insert_layer_shader;
    return layer_shader(layer);
  }
  if (colour == 0) {
    if (insert_depth > 0 && byblock_shader >= 0) return byblock_shader;
    // BYBLOCK outside any block: drawn in the default colour.
    return color_shader(7);
  }
  return color_shader(std::int16_t(colour < 0 ? -colour : colour));
}

qlong dwg_converter::resolved_entity_shader() {
  const qlong s = resolve_shader(header.colour, entity_layer);
  set_current_shader(s);
  return s;
}

// ---- the walk ----

qlong dwg_converter::convert_entity(const matrix4& m) {
  const qlong layer_answer = set_current_layer();
  if (layer_answer != 0) return layer_answer;
  try {
    switch (header.type) {
      case KIT_TYPE_LINE:
      case KIT_TYPE_3DLINE: return convert_line(m);
      case KIT_TYPE_CIRCLE: return convert_circle(m);
      case KIT_TYPE_ELLIPSE: return convert_ellipse(m);
      case KIT_TYPE_SPLINE: return convert_spline(m);
      case KIT_TYPE_ARC: return convert_arc(m);
      case KIT_TYPE_TRACE: return convert_trace(m);
      case KIT_TYPE_SOLID: return convert_solid(m);
      case KIT_TYPE_INSERT: return convert_insert(m);
      case KIT_TYPE_POLYLINE: {
        const short f = record.polyline.flags;
        if (f & 8) return convert_3d_polyline(m);
        if (f & 16) return convert_polygon_mesh(m);
        if (f & 64) return convert_polyface_mesh(m);
        return convert_2d_polyline(m);
      }
      case KIT_TYPE_3DFACE: return convert_3dface(m);
      case KIT_TYPE_REGION:
      case KIT_TYPE_3DSOLID:
      case KIT_TYPE_BODY: return 0;
      default: break;
    }
    if (header.type == kit_lwpolyline_type(drawing)) return convert_lwpolyline(m);
    return 0;
  } catch (const std::bad_alloc&) {
    // Working memory for this entity ran short: it is left out.
    return header.type == KIT_TYPE_SPLINE ? own_status(status_no_memory) : 0;
  }
}

// ---- block insertion ----

// The drawing does not change once loaded: the entities of a block read
// again from the kit come out the same, bit for bit. A block's entities are
// therefore kept as the kit gave them at its first INSERT and read from there
// for the next ones, unless the block holds a POLYLINE (whose converter reads
// its vertices from the block's list itself) or is too large to keep.
namespace {
// Every field of a record a converter reads lies in its first bytes: those
// are kept; the rest of the record is zero, as every read of the kit leaves
// it.
constexpr std::size_t kept_record_size = std::max({
    sizeof(kit_line_fields), sizeof(kit_circle_fields), sizeof(kit_ellipse_fields), sizeof(kit_corner_fields),
    sizeof(kit_insert_fields), sizeof(kit_block_fields), sizeof(kit_polyline_fields), sizeof(kit_vertex_fields),
    sizeof(kit_lwpolyline_fields), sizeof(kit_spline_fields)});
// Blocks of more entities are read from the kit at every INSERT; past this
// many kept entities, all blocks together, no further block is kept.
constexpr std::size_t max_kept_per_block = 256;
constexpr std::size_t max_kept_entities = 16384;
}  // namespace

struct dwg_converter::kept_entity {
  kit_entity_header header;
  std::size_t used;  // the record's bytes past these are 0
  unsigned char record[kept_record_size];
};

struct dwg_converter::kept_block {
  bool complete = false;  // read to its end: replayed from here
  bool refused = false;   // never kept
  bool first_is_block = false;
  double base[3] = {};
  std::vector<kept_entity> entities;  // after its BLOCK, up to its ENDBLK (included)
};

dwg_converter::kept_block* dwg_converter::recording_block(std::uint64_t block) {
  try {
    kept_block& kept = kept_blocks[block];
    if (kept.refused) return nullptr;
    // What an earlier INSERT left unfinished is read again.
    kept_entities -= kept.entities.size();
    kept.entities.clear();
    return &kept;
  } catch (const std::bad_alloc&) {
    return nullptr;  // not kept: read from the kit at every INSERT
  }
}

void dwg_converter::keep_entity(kept_block* kept, const kit_entity_header& h, const kit_entity_record& r,
                                std::size_t used) {
  if (kept->refused) return;
  if (h.type == KIT_TYPE_POLYLINE || kept->entities.size() >= max_kept_per_block ||
      kept_entities >= max_kept_entities) {
    kept->refused = true;
  } else {
    try {
      kept->entities.emplace_back();
    } catch (const std::bad_alloc&) {
      kept->refused = true;
    }
  }
  if (kept->refused) {
    kept_entities -= kept->entities.size();
    std::vector<kept_entity>().swap(kept->entities);
    return;
  }
  ++kept_entities;
  kept_entity& e = kept->entities.back();
  e.header = h;
  e.used = std::min(used, sizeof e.record);
  std::memcpy(e.record, r.bytes, sizeof e.record);
}

qlong dwg_converter::replay_block_entities(const kept_block& kept, const matrix4& m) {
  qlong result = 0;
  for (const kept_entity& e : kept.entities) {
    if (result != 0 || e.header.type == KIT_TYPE_ENDBLK) break;
    header = e.header;
    // The record as the kit gave it: its bytes past e.used were 0.
    std::memcpy(record.bytes, e.record, e.used);
    if (record_dirty > e.used) std::memset(record.bytes + e.used, 0, record_dirty - e.used);
    record_dirty = e.used;
    if (++expanded > max_expanded_entities) {
      result = own_status(status_expansion_cut);
      break;
    }
    result = convert_entity(m);
  }
  return result;
}

qlong dwg_converter::convert_insert(const matrix4& m) {
  const kit_insert_fields ins = record.insert;
  // What the kit gives for the block, kept from the last INSERT of the same
  // block: the drawing does not change.
  const std::uint64_t bits = handle_bits(ins.block);
  if (!last_insert.used || last_insert.bits != bits) {
    last_insert.used = true;
    last_insert.bits = bits;
    last_insert.block = value_of(ins.block);
    last_insert.count = kit_block_entity_count(drawing, ins.block);
    last_insert.list = last_insert.count < 3 ? nullptr : kit_block_entity_list(drawing, ins.block);
    auto found = kept_blocks.find(last_insert.block);
    last_insert.kept = found != kept_blocks.end() ? &found->second : nullptr;
  }
  const std::uint64_t block = last_insert.block;
  if (last_insert.count < 3) return 0;
  // A block that inserts itself, directly or through others, is expanded once.
  for (std::uint64_t b : block_stack)
    if (b == block) return 0;
  if (insert_depth >= max_insert_depth) return 0;
  kit_list* block_list = last_insert.list;
  if (!block_list) return 0;
  kept_block* kept = last_insert.kept;

  // What BYBLOCK and BYLAYER-on-layer-"0" entities inside take: the INSERT's
  // own colour and layer, resolved in the enclosing block.
  layer_info* layer = entity_layer;
  const qlong saved_byblock = byblock_shader, saved_layer_shader = insert_layer_shader;
  const qlong new_byblock = resolve_shader(header.colour, layer);
  // An outermost INSERT selects both shaders as it fixes them.
  if (insert_depth == 0) set_current_shader(new_byblock);
  const qlong new_layer_shader =
      (insert_depth > 0 && layer && layer->zero && insert_layer_shader >= 0) ? insert_layer_shader : layer_shader(layer);
  if (insert_depth == 0) set_current_shader(new_layer_shader);

  // Nothing below reads another entity's header before o is used.
  const matrix4& o = object_axis();
  const bool o_identity = axis_identity;

  const kept_block* replay = kept && kept->complete ? kept : nullptr;
  kept_block* recording = nullptr;
  // The translation by minus the block's base point, the identity without a BLOCK.
  bool base_moves = false;
  double base[3] = {};
  if (replay) {
    base_moves = replay->first_is_block;
    if (base_moves) std::memcpy(base, replay->base, sizeof base);
  } else {
    recording = recording_block(block);
    if (recording) last_insert.kept = recording;  // nothing changed last_insert since it was looked up
    kit_rewind_list(block_list);
    kit_entity_header first_header{};
    kit_entity_record first_record{};
    bool first_is_block = false;
    if (kit_next_entity(block_list, &first_header, &first_record) && first_header.type == KIT_TYPE_BLOCK) {
      std::memcpy(base, first_record.block.base, sizeof base);
      base_moves = first_is_block = true;
    }
    if (!first_is_block) kit_rewind_list(block_list);  // its first entity is converted like the others
    if (recording) {
      recording->first_is_block = first_is_block;
      std::memcpy(recording->base, first_record.block.base, sizeof recording->base);
    }
  }

  // A product by the identity (no scale, no extrusion, the top level) is
  // the cheaper identity_product, to the same bits.
  static const matrix4 identity = matrix_identity();
  // An identity product leaves every element finite and no -0: a second
  // one would give the same bits, and is not computed.
  bool plain = false;
  auto times = [&plain](matrix4& a, const matrix4& x, bool x_identity) {
    if (x_identity && (plain || identity_product(a, a))) {
      plain = true;
      return;
    }
    matrix_multiply(a, x);
    plain = false;
  };
  // base x scale x rotation, a function of the bits of the base point, the
  // scale and the angle: kept in a slot by a hash of them.
  const double t[3] = {base_moves ? -base[0] : 0.0, base_moves ? -base[1] : 0.0, base_moves ? -base[2] : 0.0};
  double key[7] = {t[0], t[1], t[2], ins.scale[0], ins.scale[1], ins.scale[2], ins.rotation};
  std::uint64_t hash = 0;
  for (const double& k : key) {
    std::uint64_t word;
    std::memcpy(&word, &k, sizeof word);
    hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
  }
  // A pair of slots holds the last two of its keys met.
  insert_frame* pair = insert_frames + 2 * (hash >> (64 - insert_pair_bits));
  if (!(pair[0].used && std::memcmp(pair[0].key, key, sizeof key) == 0)) {
    if (pair[1].used && std::memcmp(pair[1].key, key, sizeof key) == 0)
      std::swap(pair[0], pair[1]);
    else
      pair[1] = pair[0], pair[0].used = false;
  }
  insert_frame& frame = pair[0];
  if (!frame.used) {
    const matrix4 s = matrix_scale(ins.scale[0], ins.scale[1], ins.scale[2]);
    frame.product = base_moves ? matrix_translation(t[0], t[1], t[2]) : identity;
    times(frame.product, s, std::memcmp(s.m, identity.m, sizeof s.m) == 0);
    matrix_multiply(frame.product, matrix_rotate_z(ins.rotation));
    std::memcpy(frame.key, key, sizeof key);
    frame.finite = matrix_finite(frame.product);
    frame.used = true;
  }
  matrix4 mb;
  plain = false;
  if (frame.finite) {
    finite_translation_product(frame.product, ins.point[0], ins.point[1], ins.point[2], mb);
  } else {
    mb = frame.product;
    matrix_multiply(mb, matrix_translation(ins.point[0], ins.point[1], ins.point[2]));
  }
  times(mb, o, o_identity);
  times(mb, m, std::memcmp(m.m, identity.m, sizeof m.m) == 0);

  byblock_shader = new_byblock;
  insert_layer_shader = new_layer_shader;
  ++insert_depth;
  block_stack.push_back(block);
  // After an identity product mb is its own one.
  const matrix4* const outer_product = own_product;
  const int outer_bounded = own_bounded;
  own_product = plain ? &mb : nullptr;
  own_bounded = -1;
  qlong result = 0;
  kit_list* kept_list = list;
  list = block_list;
  if (replay) {
    result = replay_block_entities(*replay, mb);
  } else {
    bool ended = false;
    while (result == 0) {
      if (!next_entity(block_list)) {
        ended = true;
        break;
      }
      if (recording) keep_entity(recording, header, record, record_dirty);
      if (header.type == KIT_TYPE_ENDBLK) {
        ended = true;
        break;
      }
      // Blocks inserted within one another can multiply without end: past
      // the bound the drawing is cut, after what was sent.
      if (++expanded > max_expanded_entities) {
        result = own_status(status_expansion_cut);
        break;
      }
      result = convert_entity(mb);
    }
    if (recording && ended && !recording->refused) recording->complete = true;
  }
  list = kept_list;
  own_product = outer_product;
  own_bounded = outer_bounded;
  block_stack.pop_back();
  --insert_depth;
  byblock_shader = saved_byblock;
  insert_layer_shader = saved_layer_shader;
  return result;
}

}  // namespace dwgdxf
