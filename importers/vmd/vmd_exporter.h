// The Varo host exporter: a model walker that sends what the reader hands it
// to the host. Shaders become "shad" and "shan", lights "ligh" and "mlgt",
// cameras "came", each object a layer ("laye", "crla"), and the entities of
// a visible object holed polygons ("gpgn"), polylines ("plin") or meshes
// ("plsm", then "plyd"). Progress goes to the host once per visited entity.
#pragma once

#include "quilan_callback.h"
#include "vmd_model.h"

namespace vmd {

// Byte conversions of the file's values (low 8 bits of the truncated value).
std::uint8_t percent_to_byte(std::int16_t percent);
std::uint8_t fraction_to_byte(double fraction);
std::uint8_t colour_to_byte(std::uint16_t colour);
// A 24-byte text of the file into a 24-byte field: up to the first NUL, at
// most 23 characters, then NUL.
void copy_text24(char* field, const std::uint8_t* text);

// The view matrix of a camera (column vectors) and its roll angle.
matrix4 camera_view_matrix(const vector3& eye, const vector3& target, const vector3& up);
double camera_roll(const vector3& eye, const vector3& target, const vector3& up);

constexpr std::size_t shader_record_bytes = 46;
constexpr std::size_t light_record_bytes = 172;
constexpr std::size_t camera_record_bytes = 120;

class model_exporter : public model_walker {
 public:
  explicit model_exporter(quilan_callback* host) : host_(host) {}
  ~model_exporter() override;  // reports progress 100
  model_exporter(const model_exporter&) = delete;
  model_exporter& operator=(const model_exporter&) = delete;

  walk_result begin_object(vmd_object& object) override;
  walk_result visit_entity(std::uint32_t e, object_view& view) override;
  walk_result send_face(std::uint32_t e, object_view& view) override;
  walk_result send_mesh(std::uint32_t e, object_view& view) override;
  walk_result on_planar_revolution(std::uint32_t e, object_view& view) override;
  walk_result send_shaders(std::uint32_t size, const std::uint8_t* block) override;
  walk_result send_lights(std::uint32_t size, const std::uint8_t* block) override;
  walk_result send_cameras(std::uint32_t size, const std::uint8_t* block, std::uint16_t current) override;
  virtual walk_result send_polyline(std::uint32_t e, object_view& view);
  // on_type20: an entity of type 20; 4 sends it as a mesh.
  virtual walk_result on_type20(std::uint32_t e, object_view& view);

  qlong layer_count() const { return layer_count_; }
  qlong progress_count() const { return progress_count_; }
  qlong shader_count() const { return shader_count_; }

 private:
  qlong send(void* record, qulong code);
  walk_result progress_tick();
  // A shader byte of the file as a shader word: -1 (the current shader) when
  // it names no shader the document defined.
  qlong shader_word(unsigned shader) const;

  quilan_callback* host_;
  qlong layer_count_ = 0;
  qlong progress_count_ = 0;
  qlong shader_count_ = 0;
};

}  // namespace vmd
