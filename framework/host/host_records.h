// The host's request interface: four-character request codes and the record
// that goes with each. Layouts are those of the 32-bit host: `qlong` is a
// 32-bit integer wherever the host speaks of a long, offsets and sizes are
// checked in a 32-bit build (record_layout_check.cpp). In a 64-bit build the
// field order and widths are the same, with pointers widened.
#pragma once

#include <cstddef>
#include <cstdint>

typedef std::int32_t qlong;
typedef std::uint32_t qulong;

// Four-character code, first letter in the most significant byte.
constexpr qulong four_cc(const char (&s)[5]) {
  return (qulong(std::uint8_t(s[0])) << 24) | (qulong(std::uint8_t(s[1])) << 16) |
         (qulong(std::uint8_t(s[2])) << 8) | qulong(std::uint8_t(s[3]));
}

namespace req {
constexpr qulong laye = four_cc("laye");
constexpr qulong crla = four_cc("crla");
constexpr qulong shad = four_cc("shad");
constexpr qulong shan = four_cc("shan");
constexpr qulong crsh = four_cc("crsh");
constexpr qulong plgn = four_cc("plgn");
constexpr qulong plin = four_cc("plin");
constexpr qulong gpgn = four_cc("gpgn");
constexpr qulong plyd = four_cc("plyd");
constexpr qulong plsm = four_cc("plsm");
constexpr qulong nurb = four_cc("nurb");
constexpr qulong patb = four_cc("patb");
constexpr qulong base = four_cc("base");
constexpr qulong sphm = four_cc("sphm");
constexpr qulong cylm = four_cc("cylm");
constexpr qulong conm = four_cc("conm");
constexpr qulong hypm = four_cc("hypm");
constexpr qulong parm = four_cc("parm");
constexpr qulong torm = four_cc("torm");
constexpr qulong came = four_cc("came");
constexpr qulong ligh = four_cc("ligh");
constexpr qulong mlgt = four_cc("mlgt");
constexpr qulong mate = four_cc("mate");
constexpr qulong err_ = four_cc("err ");
}  // namespace req

// Pad that a 32-bit pointer leaves in an 8-byte slot; nothing on 64 bits.
#if UINTPTR_MAX == 0xFFFFFFFFu
#define HOST_PTR_PAD(name) std::uint32_t name;
#else
#define HOST_PTR_PAD(name)
#endif

struct host_point {
  double x, y, z;
};

// "laye"
struct layer_record {
  const char* name;
  std::uint8_t rgb[3];
  std::uint8_t pad;
};

// "crla", "crsh"
struct index_record {
  qlong index;
};

// "shad"
struct zul_shader {
  std::uint8_t rgb[15];  // five triplets; triplet 0 is the main colour
  std::uint8_t pad;
  double param[3];
};

// "shan"
struct shader_name_record {
  qlong index;
  char name[24];
};

// "plgn" (closed), "plin" (open)
struct polygon_record {
  qlong npoints;
  host_point* points;
  qlong shader;
};

// "gpgn"
struct holed_polygon_record {
  qlong ncontours;
  qlong* contour_sizes;
  qlong npoints;
  host_point* points;
  qlong flags;
  qlong shader;
};

// "plyd"
struct polyhedron_record {
  qlong nfaces;
  qlong* rings_per_face;
  qlong nrings;
  qlong* points_per_ring;
  qlong nindices;
  qlong* indices;
  qlong npoints;
  host_point* points;
  qlong flags;
  qlong* face_shaders;  // NULL: every face takes the current shader
};

// "plsm"
struct face_flags_record {
  qlong nfaces;
  std::uint8_t* face_flags;
};

// "came"
struct camera_record {
  qulong flags;  // bit 0: the current camera
  std::uint8_t reserved[12];
  double roll;
  double lens;
  host_point eye;
  host_point aux_a;
  host_point target;
  host_point up;
  host_point aux_b;
  host_point aux_c;
  char name[24];
};

#pragma pack(push, 1)
// "ligh": 154 bytes, no padding at the end
struct light_record {
  std::uint8_t kind;  // 0 distant, 1 point, 2 spot
  char name[24];
  std::uint8_t rgb[3];
  std::uint8_t reserved[4];
  host_point point_a;
  host_point point_b;
  host_point point_c;
  double cone_angle;
  double cone_cos;
  double param;
  double intensity;
  double range_a;
  double range_b;
  std::uint8_t state;
  std::uint8_t flags;
};

// "mlgt"
struct factored_light_record {
  double value;
  light_record light;
};

// "patb"
struct bicubic_patch_record {
  host_point points[16];
  qlong shader;
};
#pragma pack(pop)

// "nurb"
struct nurbs_record {
  qlong u_order;
  qlong v_order;
  qlong u_count;
  qlong v_count;
  double* points;  // u_count * v_count * 4 doubles (x, y, z, w)
  double* u_knots;
  double* v_knots;
  qlong shader;
};

// "base"
struct patch_basis_record {
  double u_basis[16];
  double v_basis[16];
};

// "sphm", "cylm", "conm", "hypm", "parm", "torm"
struct quadric_surface_record {
  host_point point[4];
  double sweep;
  double radius;
  std::uint8_t reserved[32];
  double matrix[16];
  qlong shader;
  std::uint8_t reserved2[4];
};

// "err "
struct error_record {
  qlong code;
};

// "mate": header, texture layer, colour layer
struct material_texture_layer {
  std::uint8_t kind;  // 2
  char path[255];
  host_point origin;
  double zero0;
  double scale_u;
  double scale_v;
  host_point x_axis;
  host_point y_axis;
  double repeat_u;  // 0.5 or 1.0
  double repeat_v;
  double zero1;
  std::uint8_t reserved[20];
  std::uint8_t mapping;  // 3 or 19
  std::uint8_t white_a[3];
  std::uint8_t white_b[3];
  std::uint8_t pad0[5];
  qlong zero_longs[2];
  std::uint8_t byte0;
  std::uint8_t byte32;
  std::uint8_t rgb[15];
  std::uint8_t pad1[7];
  double values[5];
  void* next;  // the colour layer when this layer is the first, else NULL
  HOST_PTR_PAD(pad2)
};

struct material_colour_layer {
  std::uint8_t kind;  // 1
  std::uint8_t rgb[15];
  double values[4];
};

struct material_record {
  std::uint8_t byte0;
  std::uint8_t pad0[7];
  double one_a;
  double one_b;
  char texture_name[24];
  char text[24];
  void* first_layer;
  HOST_PTR_PAD(pad1)
  material_texture_layer texture;
  material_colour_layer colour;
  std::uint8_t reserved[8];
};

// The record `init` receives: its first word is the path of the file.
struct import_record {
  char* path;
};

#if UINTPTR_MAX != 0xFFFFFFFFu
static_assert(sizeof(material_record) == 624, "material layout is pointer-width independent");
static_assert(offsetof(material_record, colour) == 568, "colour layer offset");
static_assert(sizeof(material_texture_layer) == 488, "texture layer");
#endif
static_assert(sizeof(light_record) == 154, "light record");
static_assert(sizeof(factored_light_record) == 162, "mlgt record");
static_assert(sizeof(bicubic_patch_record) == 388, "patb record");
static_assert(sizeof(zul_shader) == 40, "shader record");
static_assert(sizeof(shader_name_record) == 28, "shan record");
static_assert(sizeof(camera_record) == 200, "camera record");
static_assert(sizeof(quadric_surface_record) == 280, "quadric record");
static_assert(sizeof(patch_basis_record) == 256, "basis record");
