/*
 * Keeps the materials of an import in a linked list, newest first, and builds the texture image
 * paths their records carry. The importer derives a name from an entity, searches for it and
 * creates a material only when none is found; creation itself does not look for duplicates. Each
 * record holds pointers to its own layers, so it stays in its heap node until the list is cleared.
 * The library folder is read when a list is constructed, not for each material.
 */
#include "gsr_materials.h"

#include "import_support.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

void set_triplet(std::uint8_t* rgb, int i, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  rgb[3 * i] = r;
  rgb[3 * i + 1] = g;
  rgb[3 * i + 2] = b;
}

// The constants every material carries, and the defaults of its variable fields.
void fill_constants(material_record& m) {
  // Has to come first, since it wipes the whole record. Colour triplet 3 stays 0, 0, 0 unless
  // gsr_material_new finds a transparency colour.
  std::memset(&m, 0, sizeof m);
  m.byte0 = 0;
  m.one_a = 1.0;
  m.one_b = 1.0;
  material_texture_layer& t = m.texture;
  t.kind = 2;
  t.scale_u = 1.0;
  t.scale_v = 1.0;
  t.x_axis = {1.0, 0.0, 0.0};
  t.y_axis = {0.0, 1.0, 0.0};
  t.repeat_u = 0.5;
  t.repeat_v = 0.5;
  t.mapping = 3;
  std::memset(t.white_a, 255, sizeof t.white_a);
  std::memset(t.white_b, 255, sizeof t.white_b);
  t.byte32 = 32;
  set_triplet(t.rgb, 0, 150, 150, 150);
  set_triplet(t.rgb, 1, 40, 40, 40);
  const double texture_values[5] = {6.0, 0.0, 1.0, 6.0, 0.0};
  std::memcpy(t.values, texture_values, sizeof t.values);
  t.next = nullptr;
  material_colour_layer& c = m.colour;
  c.kind = 1;
  set_triplet(c.rgb, 0, 150, 150, 150);
  set_triplet(c.rgb, 1, 40, 40, 40);
  const double colour_values[4] = {6.0, 0.0, 1.0, 6.0};
  std::memcpy(c.values, colour_values, sizeof c.values);
  // Points into this same record: a plain copy of the record would still refer to the layers of
  // the original.
  m.first_layer = &m.colour;
}

// A transparency channel: value x 255, truncated towards zero, kept in 0 to 255.
std::uint8_t channel_255(double v) {
  double x = v * 255.0;
  if (!(x > 0.0)) return 0;  // also NaN
  // Tested before the cast, because converting a double outside the range of the type is
  // undefined. 0.5 gives 127.5 and so 127.
  if (x >= 255.0) return 255;
  return std::uint8_t(x);
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool ends_with_separator(const char* s) {
  std::size_t n = std::strlen(s);
  return n > 0 && is_separator(s[n - 1]);
}

// False for a texture path that would leave the library folder.
bool stays_inside(const std::string& tex_path) {
  if (tex_path.empty() || is_separator(tex_path[0])) return false;
  std::size_t start = 0;
  bool first = true;
  // Runs one step past the end so that the last part is tested too. "walls/../brick" fails at its
  // second part, while "a..b" passes because a part must equal ".." exactly.
  for (std::size_t i = 0; i <= tex_path.size(); ++i) {
    if (i == tex_path.size() || is_separator(tex_path[i])) {
      std::string part = tex_path.substr(start, i - start);
      if (part == "..") return false;
      if (first && part.size() >= 2 && part[1] == ':') return false;  // a drive
      first = false;
      start = i + 1;
    }
  }
  return true;
}

bool same_ignoring_case(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = (*a >= 'a' && *a <= 'z') ? char(*a - 32) : *a;
    char y = (*b >= 'a' && *b <= 'z') ? char(*b - 32) : *b;
    if (x != y) return false;
    // Both characters are equal here, so a NUL means both texts end together.
    if (!x) return true;
  }
}

}  // namespace

gsr_material_list::gsr_material_list() { gsr_read_library_path(library_path); }

gsr_material_list::gsr_material_list(const char* library) {
  // A folder too long for the array leaves library_path empty, and texture paths are then the bare
  // file name.
  if (library && std::strlen(library) < sizeof library_path) std::strcpy(library_path, library);
}

gsr_material_list::~gsr_material_list() { gsr_material_clear(*this); }

qlong gsr_material_find(const gsr_material_list& list, const std::string& name) {
  for (const gsr_material* m = list.newest; m; m = m->previous)
    if (m->name == name) return m->number;
  return -1;
}

// The pointer stays good until gsr_material_clear, as adding materials never moves a node.
const material_record* gsr_material_record(const gsr_material_list& list, qlong number) {
  for (const gsr_material* m = list.newest; m; m = m->previous)
    if (m->number == number) return &m->record;
  return nullptr;
}

void gsr_material_clear(gsr_material_list& list) {
  while (list.newest) {
    gsr_material* m = list.newest;
    list.newest = m->previous;
    delete m;
  }
  list.count = 0;
}

bool gsr_has_texture(const gsr_entity& entity) {
  return !entity.tex_path.empty() && entity.tex_path != "NULL" && entity.tex_path != "null";
}

// The name alone decides what is shared: a second entity with the same texture path gets the
// material made from the first, with that one's origin and scale.
std::string gsr_material_name(const gsr_entity& entity, qlong first_flag) {
  if (gsr_has_texture(entity)) return entity.tex_path;
  char text[48];
  if (entity.rgb_given != 0)
    std::snprintf(text, sizeof text, "r%dg%db%d", entity.red, entity.green, entity.blue);
  else
    std::snprintf(text, sizeof text, "%d", int(first_flag));
  return text;
}

std::string gsr_texture_file_name(const std::string& tex_path) {
  std::size_t slash = tex_path.find_last_of("/\\");
  return slash == std::string::npos ? tex_path : tex_path.substr(slash + 1);
}

bool gsr_texture_path(const char* library, const std::string& tex_path, char* out, std::size_t size) {
  // Emptied up front so that each false return leaves an empty text; with size 0 nothing is
  // written at all.
  if (size) out[0] = 0;
  std::string path;
  if (library && *library) {
    if (!stays_inside(tex_path)) return false;
    path = library;
    if (!ends_with_separator(library)) path += OS_PATH_SEPARATOR;
    for (char c : tex_path) path += is_separator(c) ? OS_PATH_SEPARATOR : c;
  } else {
    path = gsr_texture_file_name(tex_path);
  }
  path += ".BMP";
  if (path.size() + 1 > size) return false;  // dropped, not cut
  std::memcpy(out, path.c_str(), path.size() + 1);
  return true;
}

qlong gsr_material_new(gsr_material_list& list, const std::string& name, const gsr_entity& e,
                       const host_point& first_point) {
  gsr_material* m = new (std::nothrow) gsr_material;
  if (!m) return -1;
  // Copying the name can throw; the node is not in the list yet, so it is freed here.
  try {
    m->name = name;
  } catch (...) {
    delete m;
    return -1;
  }
  material_record& r = m->record;
  fill_constants(r);
  material_texture_layer& t = r.texture;
  // A texture whose image path cannot be made is left out: the material is coloured.
  if (gsr_has_texture(e) && gsr_texture_path(list.library_path, e.tex_path, t.path, sizeof t.path)) {
    // The name kept here has no ".BMP" and is cut to fit, unlike the path, which is refused when
    // too long.
    std::string file = gsr_texture_file_name(e.tex_path);
    std::size_t n = file.size() < sizeof r.texture_name - 1 ? file.size() : sizeof r.texture_name - 1;
    std::memcpy(r.texture_name, file.data(), n);
    r.texture_name[n] = 0;
    // The entity's origin is multiplied by 100 here, while first_point is taken as it comes.
    t.origin = e.relat != 0 ? host_point{e.origx * 100.0, e.origy * 100.0, e.origz * 100.0} : first_point;
    t.scale_u = e.scx * 100.0;
    t.scale_v = e.scy * 100.0;
    // A point minus the origin gives a direction: origin 2, 0, 0 and point 3, 0, 0 make the axis
    // 1, 0, 0. The length is kept, not normalised.
    t.x_axis = {e.xdirx - e.origx, e.xdiry - e.origy, e.xdirz - e.origz};
    t.y_axis = {e.ydirx - e.origx, e.ydiry - e.origy, e.ydirz - e.origz};
    t.repeat_u = t.repeat_v = e.auto_map != 0 ? 0.5 : 1.0;
    t.mapping = e.auto_map != 0 ? 19 : 3;
    // The chain becomes texture, then colour; without a texture it starts at the colour layer, as
    // fill_constants left it.
    r.first_layer = &r.texture;
    t.next = &r.colour;
  }
  if (e.rgb_given == 1) set_triplet(r.colour.rgb, 0, e.red, e.green, e.blue);
  if (e.trpol == 1) set_triplet(r.colour.rgb, 3, channel_255(e.transr), channel_255(e.transg), channel_255(e.transb));
  // A NaN or infinite value of the entity never reaches the host: no material
  // (and so no polygon) is made of it.
  const double used[] = {t.origin.x, t.origin.y, t.origin.z, t.scale_u, t.scale_v, t.x_axis.x, t.x_axis.y,
                         t.x_axis.z, t.y_axis.x, t.y_axis.y, t.y_axis.z, e.trpol == 1 ? e.transr : 0.0,
                         e.trpol == 1 ? e.transg : 0.0, e.trpol == 1 ? e.transb : 0.0};
  // The raw transparency values are checked because channel_255 would already have turned a NaN
  // into 0. An untextured material is tested with the default origin, scales and axes, so bad
  // texture keys do not reject it.
  if (!import_support::all_finite(used, sizeof used / sizeof used[0])) {
    delete m;
    return -1;
  }
  // Numbered and linked only after the last possible failure, so a rejected material leaves no gap
  // in 0, 1, 2.
  m->number = list.count++;
  m->previous = list.newest;
  list.newest = m;
  return m->number;
}

LONG gsr_read_registry_value(char buffer[256], const char* value_name, const char* key_name, HKEY top) {
  HKEY key = nullptr;
  LONG r = RegOpenKeyExA(top, key_name, 0, KEY_READ, &key);
  if (r != ERROR_SUCCESS) return r;
  for (DWORD index = 0;; ++index) {
    char name[257];
    DWORD name_size = sizeof name;
    DWORD type = 0, size = 0;
    // Asks for the name and the data size only; the data is fetched below once the name matches.
    r = RegEnumValueA(key, index, name, &name_size, nullptr, &type, nullptr, &size);
    if (r == ERROR_MORE_DATA) continue;  // a name too long to be the one looked for
    if (r != ERROR_SUCCESS) break;       // the end of the values included
    if (!same_ignoring_case(name, value_name)) continue;
    if (size > 256) {
      r = ERROR_MORE_DATA;
      break;
    }
    DWORD got = 256;
    // The first call replaced this with the length of the name found, so the full capacity is set
    // again.
    name_size = sizeof name;
    r = RegEnumValueA(key, index, name, &name_size, nullptr, &type, reinterpret_cast<unsigned char*>(buffer), &got);
    if (r != ERROR_SUCCESS) break;
    // The data need not end with a NUL.
    std::size_t length = strnlen(buffer, got);
    // 256 bytes without a NUL leave no room for one and are refused; 255 characters just fit.
    if (length > 255) {
      r = ERROR_MORE_DATA;
      break;
    }
    buffer[length] = 0;
    break;
  }
  LONG closed = RegCloseKey(key);
  if (closed != ERROR_SUCCESS) return closed;
  if (r != ERROR_SUCCESS) buffer[0] = 0;
  return r;
}

// The first key that yields the value wins, even when its text is empty.
void gsr_read_library_path(char out[256]) {
  if (gsr_read_registry_value(out, "ARCALIB_PATH", "DECODESIGN", HKEY_CLASSES_ROOT) == ERROR_SUCCESS) return;
  if (gsr_read_registry_value(out, "ARCALIB_PATH", "ARCPLUS", HKEY_LOCAL_MACHINE) == ERROR_SUCCESS) return;
  if (gsr_read_registry_value(out, "ARCALIB_PATH", "ARCPLUS", HKEY_CLASSES_ROOT) == ERROR_SUCCESS) return;
  // Needed because a key that cannot be opened leaves the buffer untouched.
  out[0] = 0;
}
