// Materials of a GSR import: found by name, created and numbered in order,
// their "mate" record filled from the entity's key fields; texture image
// paths built from the ARC+ library folder (registry value "ARCALIB_PATH").
#pragma once

#include "gsr_entity.h"
#include "host_records.h"
#include "winstandin_registry.h"

#include <string>

struct gsr_material {
  std::string name;
  qlong number = 0;
  gsr_material* previous = nullptr;  // the material created before it
  material_record record;            // sent with "mate"
};

class gsr_material_list {
 public:
  // Reads the library folder from the registry.
  gsr_material_list();
  // With a library folder of the caller's (NULL or "": none).
  explicit gsr_material_list(const char* library);
  ~gsr_material_list();
  gsr_material_list(const gsr_material_list&) = delete;
  gsr_material_list& operator=(const gsr_material_list&) = delete;

  gsr_material* newest = nullptr;
  qlong count = 0;
  char library_path[256] = {};
};

// The number of the material of that name (case-sensitive), or -1.
qlong gsr_material_find(const gsr_material_list& list, const std::string& name);
// Creates and numbers a material and fills its record; -1 when memory is
// short or a value the record would take is NaN or infinite.
qlong gsr_material_new(gsr_material_list& list, const std::string& name, const gsr_entity& entity,
                       const host_point& first_point);
// The record of material `number`, or NULL.
const material_record* gsr_material_record(const gsr_material_list& list, qlong number);
// Frees every material; numbering starts again at 0.
void gsr_material_clear(gsr_material_list& list);

// True when the entity names a texture: "PATH:" neither empty nor "NULL" / "null".
bool gsr_has_texture(const gsr_entity& entity);
// The material name of a polygon: the texture path, else "r%dg%db%d" when a
// colour is given, else its first non-zero vertex flag in decimal.
std::string gsr_material_name(const gsr_entity& entity, qlong first_flag);
// The part of a texture path after its last '/' or '\'.
std::string gsr_texture_file_name(const std::string& tex_path);
// The texture image path: the library folder, the platform's separator, the
// texture path with its separators made the platform's, and ".BMP"; without
// a library folder the file name alone with ".BMP". False (out empty) when
// the texture path would leave the library folder (absolute, a drive, "..")
// or the result does not fit `size` bytes with its NUL.
bool gsr_texture_path(const char* library, const std::string& tex_path, char* out, std::size_t size);

// Looks up `value_name` (letter case ignored) among the values of `key_name`
// under `top`: 0 with its text in buffer (NUL-terminated, at most 255
// characters), else a Windows error code (ERROR_MORE_DATA when the text does
// not fit).
LONG gsr_read_registry_value(char buffer[256], const char* value_name, const char* key_name, HKEY top);
// The ARC+ library folder from the registry, "" when not found.
void gsr_read_library_path(char out[256]);
