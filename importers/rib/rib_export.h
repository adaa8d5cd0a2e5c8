// The exporter interface of the RIB importer. Requests pass internal records,
// each tagged with a four-character code, to ql_export::set_data; host_export
// turns them into host requests. Layouts are those of the 32-bit build
// (32-bit longs and pointers, doubles, points of three doubles).
#pragma once

#include "host_records.h"
#include "quilan_callback.h"
#include "quilan_plug.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace rib {

namespace code {
constexpr qulong sobs = four_cc("sobs");
constexpr qulong spro = four_cc("spro");
constexpr qulong quad = four_cc("quad");
constexpr qulong loop = four_cc("loop");
constexpr qulong face = four_cc("face");
constexpr qulong pata = four_cc("pata");
constexpr qulong pbic = four_cc("pbic");
constexpr qulong patm = four_cc("patm");
constexpr qulong base = four_cc("base");
constexpr qulong mati = four_cc("mati");
constexpr qulong ligh = four_cc("ligh");
constexpr qulong odef = four_cc("odef");
constexpr qulong opob = four_cc("opob");
constexpr qulong clob = four_cc("clob");
}  // namespace code

struct view_record {  // "sobs"
  host_point eye;
  host_point target;
};

struct projection_record {  // "spro"
  double fov;
  qlong orthographic;
};

struct quad_record {  // "quad"
  double matrix[16];  // for column vectors: translation in 3, 7, 11
  host_point a, b, c, d;
  double sweep;
  double radius;
  qlong kind;  // 0 sphere, 1 cylinder, 2 cone, 3 hyperboloid, 4 paraboloid, 5 torus
  double minor_radius, major_radius, phimax, phimin;  // torus only
};

struct loop_record {  // "loop"
  qlong count;
  host_point* points;
};

struct face_record {  // "face"
  qlong normals;
  qlong loop_count;
  qlong* loop_sizes;
  qlong point_count;
  host_point* points;
};

struct pata_record {  // "pata"
  qlong normals;
  qlong polygon_count;
  qlong* loops_per_polygon;
  qlong loop_count;
  qlong* points_per_loop;
  qlong index_count;
  qlong* indices;  // 0-based
  qlong point_count;
  host_point* points;
};

struct pbic_record {  // "pbic": four rows of four, u varying fastest
  host_point points[16];
};

struct patm_record {  // "patm"
  qlong nu, nv;
  std::uint8_t u_wrap, v_wrap;  // 1 periodic
  std::uint8_t bilinear;
  std::uint8_t pad;
  host_point* points;  // nu x nv, u varying fastest
  qlong count;
};

struct basis_record {  // "base"
  double u_basis[16];
  double v_basis[16];
  qlong u_step, v_step;
};

struct mati_record {  // "mati"
  double Kd, Ks, Ka, roughness, Kr;
  double specularcolor[3];
  char name[24];
  double colour[3];
};

struct ligh_record {  // "ligh"
  qlong type;  // 0 ambient, 1 distant, 2 point, 3 spot
  host_point from;
  host_point to;
  double lightcolor[3];
  double intensity;
  double coneangle;       // radians
  double conedeltaangle;  // radians
  char name[24];
};

static_assert(offsetof(quad_record, a) == 128 && offsetof(quad_record, kind) == 240 &&
                  offsetof(quad_record, minor_radius) == 248 && sizeof(quad_record) == 280,
              "quad record");
static_assert(offsetof(basis_record, u_step) == 256, "base record");
static_assert(offsetof(mati_record, name) == 64 && offsetof(mati_record, colour) == 88, "mati record");
static_assert(offsetof(ligh_record, from) == 8 && offsetof(ligh_record, name) == 104, "ligh record");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(patm_record, points) == 12 && offsetof(patm_record, count) == 16, "patm record");
static_assert(offsetof(pata_record, points) == 32, "pata record");
static_assert(offsetof(face_record, points) == 16, "face record");
#endif

// The bases of the RenderMan Interface, row after row.
extern const double bezier_basis[16];
extern const double bspline_basis[16];
extern const double catmull_rom_basis[16];
extern const double hermite_basis[16];
extern const double power_basis[16];

// ql_export: the exporter, which takes the importer's records and sends them on.
class ql_export {
 public:
  ql_export();
  ql_export(const ql_export& other);
  ql_export& operator=(const ql_export& other);
  virtual ~ql_export();

  virtual void init(void* settings);
  virtual void end();
  virtual void set_info_file(qlong line, double percent);
  virtual qlong set_data(void* record, qulong code);
  virtual void erreur(qlong code);  // erreur: the import failed with `code`

  qlong line() const { return line_; }
  double percent() const { return percent_; }
  // Whether the last set_data returned the host's answer to a request or a
  // progress report that it refused (rather than a failure of the exporter).
  bool host_refused() const { return host_refused_; }

 protected:
  // 1 when an equal shader (all 40 bytes) was seen, with *index its number;
  // else it is appended, *index is the number it takes, and 0 is returned.
  qlong already_sent(zul_shader* shader, qlong* index);

  qlong line_ = 0;
  double percent_ = 0;
  tableau_dyn* shaders_sent_;
  bool host_refused_ = false;

 private:
  // Lookup of the shaders sent (a file may hold many distinct surfaces).
  std::unordered_map<std::string, qlong>* shader_index_;
};

class host_export : public ql_export {
 public:
  explicit host_export(quilan_callback* host);
  void init(void* settings) override;
  qlong set_data(void* record, qulong code) override;

  const camera_record& camera() const { return camera_; }
  const basis_record& basis() const { return basis_; }

 private:
  qlong send(void* record, qulong code);
  qlong ensure_basis();
  qlong send_polygon(const host_point* points, qlong count);
  qlong send_loop(const loop_record& r);
  qlong send_face(const face_record& r);
  qlong send_pata(const pata_record& r);
  qlong send_quadric(const quad_record& r);
  qlong send_shader(const mati_record& r);
  qlong send_light(const ligh_record& r);
  qlong split_patch_mesh(const patm_record& r);
  qlong split_bilinear_mesh(const patm_record& r);

  camera_record camera_;
  basis_record basis_;
  bool basis_sent_ = false;
  std::uint32_t settings_[4] = {0, 0, 0, 0};
};

// Conversions of host_export, also used by the tests.
zul_shader shader_from_surface(const mati_record& r);
// false for an ambient light, which is not sent.
bool light_from_source(const ligh_record& r, light_record* out);
void camera_from_view(const view_record& r, camera_record* camera);

}  // namespace rib
