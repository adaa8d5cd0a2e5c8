/*
 * Checks the materials that a GSR import sends to the host, down to single bytes of the record.
 * Entity texts from the fixture header go through import(), which writes a file, runs gsr_read_all
 * with a fresh gsr_material_list and leaves the requests in a unit_host. The tests then read the
 * raw copy of each mate record at fixed offsets and compare the pointers inside it with the
 * address the record had when it was sent. Material names, texture paths and list numbering are
 * also tested by calling their functions directly.
 */
#include "gsr_import.h"
#include "gsr_materials.h"
#include "gsr_reader.h"

#include "testkit.h"
#include "gsr_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace arcplus_test;
using testkit::same_point;
using testkit::unit_host;
using testkit::write_fixture;

namespace {

// Copying with memcpy avoids reading a double through a pointer into a byte buffer, which
// alignment and aliasing rules don't allow in general.
double double_at(const std::vector<unsigned char>& raw, std::size_t offset) {
  double d;
  std::memcpy(&d, raw.data() + offset, sizeof d);
  return d;
}
std::uintptr_t pointer_at(const std::vector<unsigned char>& raw, std::size_t offset) {
  std::uintptr_t p;
  std::memcpy(&p, raw.data() + offset, sizeof p);
  return p;
}
// Reads at most size characters, so a field filled to its last byte without a terminator doesn't
// run into the next one.
std::string text_at(const std::vector<unsigned char>& raw, std::size_t offset, std::size_t size) {
  const char* t = reinterpret_cast<const char*>(raw.data() + offset);
  return std::string(t, strnlen(t, size));
}
// Widened to int so that the bytes compare with plain number lists and gtest prints them as
// numbers.
std::vector<int> bytes_at(const std::vector<unsigned char>& raw, std::size_t offset, std::size_t n) {
  return std::vector<int>(raw.begin() + long(offset), raw.begin() + long(offset + n));
}

// Imports the entities and returns the host's requests.
unit_host* import(unit_host& host, const std::vector<std::string>& entities, const char* library) {
  // The file begins with the number of entities, followed by their texts one after the other.
  std::string text = std::to_string(entities.size()) + "\n";
  for (const auto& e : entities) text += e;
  std::string path = write_fixture("m.gsr", text);
  // A new list for each import, so material numbers start at 0 in every test. The requests are
  // copies held by the host and outlive this list.
  gsr_material_list materials(library);
  gsr_import im;
  im.file = std::fopen(path.c_str(), "rb");
  im.request = host.request;
  im.host = &host;
  im.materials = &materials;
  EXPECT_EQ(gsr_read_all(im), 1);
  std::fclose(im.file);
  // front() is evaluated only when the check fails, so an empty breach list does no harm.
  EXPECT_TRUE(host.finish().breaches.empty()) << host.finish().breaches.front();
  return &host;
}

// The square starts at 1,1 rather than at the origin, so a texture origin taken from the first
// point shows up as 100 and can't be confused with a zero default. Entries in more replace the
// defaults for PATH, SCX and SCY or add further keys.
std::string textured(const std::map<std::string, std::string>& more = {}) {
  std::map<std::string, std::string> v = {{"PATH", "textures/bois"}, {"SCX", "2"}, {"SCY", "3"}};
  for (const auto& m : more) v[m.first] = m.second;
  std::vector<gsr_v> square = {{0, 1, 1, 0}, {0, 2, 1, 0}, {0, 2, 2, 0}, {0, 1, 2, 0}, {0, 1, 1, 0}};
  return gsr_entity_text(1, square, v);
}

TEST(GsrMaterialRecord, BytesOfATexturedMaterial) {
  unit_host host;
  import(host,
         {textured({{"ORIGX", "1"}, {"XDIRX", "3"}, {"YDIRY", "4"}, {"RGB", "1"}, {"R", "10"}, {"G", "20"},
                    {"B", "30"}, {"TRPOL", "1"}, {"TRANSR", "0.5"}, {"TRANSG", "1"}, {"TRANSB", "2"}})},
         "/lib/arc");
  auto mates = host.of(req::mate);
  ASSERT_EQ(mates.size(), 1u);
  const auto& raw = mates[0]->raw;
  // The record is one block of 624 bytes: the head at 0, the texture layer at 80 and the colour
  // layer at 568. Pointers inside it link the three, head to texture at offset 72 and texture to
  // colour at 80 + 480.
  ASSERT_EQ(raw.size(), 624u);
  // The address the sender used. It serves only as a number to compare the inner pointers with and
  // must not be dereferenced, as the record may be gone by now.
  auto base = reinterpret_cast<std::uintptr_t>(mates[0]->address);
  EXPECT_EQ(raw[0], 0);
  EXPECT_EQ(bytes_at(raw, 1, 7), std::vector<int>(7, 0));
  EXPECT_EQ(double_at(raw, 8), 1.0);
  EXPECT_EQ(double_at(raw, 16), 1.0);
  EXPECT_EQ(text_at(raw, 24, 24), "bois");
  EXPECT_EQ(bytes_at(raw, 48, 24), std::vector<int>(24, 0));
  EXPECT_EQ(pointer_at(raw, 72), base + 80);
  // texture layer
  EXPECT_EQ(raw[80], 2);
  EXPECT_EQ(std::string(mates[0]->as<material_record>().texture.path), std::string("/lib/arc") + OS_PATH_SEPARATOR + "textures" + OS_PATH_SEPARATOR +
                                        "bois.BMP");
  EXPECT_EQ(double_at(raw, 80 + 256), 100.0);  // relat 0: origin is the first point
  EXPECT_EQ(double_at(raw, 80 + 264), 100.0);
  EXPECT_EQ(double_at(raw, 80 + 280), 0.0);
  // SCX 2 and SCY 3 are lengths and are multiplied by 100 like the coordinates.
  EXPECT_EQ(double_at(raw, 80 + 288), 200.0);
  EXPECT_EQ(double_at(raw, 80 + 296), 300.0);
  // Directions are differences of the header values and are not multiplied by 100: 3 - 1 = 2 here,
  // and 0 - 1 = -1 for the second axis below. ORIGX counts for them even though the origin itself
  // comes from the first point.
  EXPECT_EQ(double_at(raw, 80 + 304), 2.0);  // xdirx - origx
  EXPECT_EQ(double_at(raw, 80 + 312), 0.0);
  EXPECT_EQ(double_at(raw, 80 + 328), -1.0);  // ydirx - origx
  EXPECT_EQ(double_at(raw, 80 + 336), 4.0);
  EXPECT_EQ(double_at(raw, 80 + 352), 1.0);  // auto 0
  EXPECT_EQ(double_at(raw, 80 + 360), 1.0);
  EXPECT_EQ(double_at(raw, 80 + 368), 0.0);
  EXPECT_EQ(bytes_at(raw, 80 + 376, 20), std::vector<int>(20, 0));
  EXPECT_EQ(raw[80 + 396], 3);
  EXPECT_EQ(bytes_at(raw, 80 + 397, 6), std::vector<int>(6, 255));
  EXPECT_EQ(bytes_at(raw, 80 + 403, 13), std::vector<int>(13, 0));
  EXPECT_EQ(raw[80 + 416], 0);
  EXPECT_EQ(raw[80 + 417], 32);
  // The texture layer keeps its grey of 150 although the entity gives a colour; 10, 20, 30 appear
  // only in the colour layer.
  EXPECT_EQ(bytes_at(raw, 80 + 418, 15), (std::vector<int>{150, 150, 150, 40, 40, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(bytes_at(raw, 80 + 433, 7), std::vector<int>(7, 0));
  const double five[5] = {6.0, 0.0, 1.0, 6.0, 0.0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(double_at(raw, 80 + 440 + 8 * std::size_t(i)), five[i]);
  EXPECT_EQ(pointer_at(raw, 80 + 480), base + 568);
  // colour layer
  EXPECT_EQ(raw[568], 1);
  // The transparency starts at the tenth byte: 0.5 × 255 = 127.5 is cut to 127, 1 gives 255, and 2
  // is limited to 255.
  EXPECT_EQ(bytes_at(raw, 569, 15), (std::vector<int>{10, 20, 30, 40, 40, 40, 0, 0, 0, 127, 255, 255, 0, 0, 0}));
  const double four[4] = {6.0, 0.0, 1.0, 6.0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(double_at(raw, 584 + 8 * std::size_t(i)), four[i]);
  EXPECT_EQ(bytes_at(raw, 616, 8), std::vector<int>(8, 0));
  // the polygon uses it
  auto g = host.of(req::gpgn);
  ASSERT_EQ(g.size(), 1u);
  // The polygon refers to its material by number, and the first material of an import is number 0.
  EXPECT_EQ(g[0]->shader, 0);
}

// Without a texture the material is reduced to its colour layer. Only RGB equal to 1 takes R, G
// and B from the header; with RGB 2 the G of 9 is ignored and the default 150 stays. PATH counts
// as absent in either case of NULL and when it is empty.
TEST(GsrMaterialRecord, ColouredMaterialsByName) {
  struct colour_case {
    const char* what;
    std::map<std::string, std::string> keys;
    int first_flag;
    std::vector<int> rgb0;
  };
  const std::vector<colour_case> cases = {
      {"PATH NULL with a colour", {{"RGB", "1"}, {"R", "255"}}, 0, {255, 0, 0}},
      {"PATH null without a colour", {{"PATH", "null"}}, 7, {150, 150, 150}},
      {"empty PATH", {{"PATH", ""}}, 0, {150, 150, 150}},
      {"RGB 2 names by colour but keeps the default", {{"RGB", "2"}, {"G", "9"}}, 0, {150, 150, 150}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unit_host host;
    std::vector<gsr_v> square = gsr_square(0);
    // The flag goes on the second vertex; the others stay 0.
    square[1].flag = c.first_flag;
    import(host, {gsr_entity_text(1, square, c.keys)}, "/lib");
    auto mates = host.of(req::mate);
    ASSERT_EQ(mates.size(), 1u);
    const auto& raw = mates[0]->raw;
    // The head points straight to the colour layer and passes over the texture layer, whose own
    // link is null.
    EXPECT_EQ(pointer_at(raw, 72), reinterpret_cast<std::uintptr_t>(mates[0]->address) + 568);
    EXPECT_EQ(raw[24], 0);  // no texture name
    EXPECT_EQ(std::string(mates[0]->as<material_record>().texture.path), "");
    EXPECT_EQ(pointer_at(raw, 80 + 480), 0u);
    EXPECT_EQ(bytes_at(raw, 569, 3), c.rgb0);
    EXPECT_EQ(raw[80], 2);  // the texture layer keeps its constants
    // The entity has AUTO 0, which would give a textured material a repeat of 1. The 0.5 shows
    // that the skipped layer isn't filled from the header.
    EXPECT_EQ(double_at(raw, 80 + 352), 0.5);
  }
}

// The name decides whether entities share a material. A texture path comes first, then a given
// colour as in r255g0b0, and last the number passed in.
TEST(GsrMaterialNames, NamesAndSharing) {
  gsr_entity e;
  e.tex_path = "NULL";
  EXPECT_EQ(gsr_material_name(e, 7), "7");
  EXPECT_EQ(gsr_material_name(e, 0), "0");
  e.rgb_given = 1, e.red = 255;
  EXPECT_EQ(gsr_material_name(e, 7), "r255g0b0");
  e.tex_path = "a/b";
  EXPECT_EQ(gsr_material_name(e, 7), "a/b");

  unit_host host;
  import(host,
         {textured(), textured({{"AUTO", "1"}, {"RGB", "1"}, {"R", "1"}}), textured({{"PATH", "textures/chene"}}),
          gsr_entity_text(1, gsr_square(), {{"RGB", "1"}, {"R", "5"}}),
          gsr_entity_text(1, gsr_square(), {{"RGB", "1"}, {"R", "5"}, {"AUTO", "1"}})},
         "");
  auto mates = host.of(req::mate);
  // Five entities give three materials. The second has other AUTO and colour values but the same
  // path as the first, so it reuses material 0 and its own settings are never sent; the last two
  // share by colour in the same way.
  ASSERT_EQ(mates.size(), 3u);
  std::vector<qlong> shaders;
  for (const auto* g : host.of(req::gpgn)) shaders.push_back(g->shader);
  EXPECT_EQ(shaders, (std::vector<qlong>{0, 0, 1, 2, 2}));
  EXPECT_EQ(std::string(mates[0]->as<material_record>().texture.path), "bois.BMP");  // no library folder: the file name alone
  EXPECT_EQ(std::string(mates[1]->as<material_record>().texture.path), "chene.BMP");
}

TEST(GsrMaterialRecord, MappingOriginAndTransparency) {
  struct mapping_case {
    std::map<std::string, std::string> keys;
    int mapping;
    double repeat, origin_x;
    int transparency_r;
  };
  // AUTO 1 changes both the mapping byte and the repeat. RELAT 1 takes the origin from the header,
  // where ORIGX 1 gives the same 100 as the first point, so the case with 0.25 and 25 is the one
  // that tells them apart. Transparency counts only with TRPOL 1 and is held within 0 to 255: 7
  // becomes 255, -1 becomes 0.
  const std::vector<mapping_case> cases = {
      {{{"AUTO", "1"}}, 19, 0.5, 100.0, 0},
      {{{"AUTO", "0"}, {"RELAT", "1"}, {"ORIGX", "1"}}, 3, 1.0, 100.0, 0},
      {{{"RELAT", "1"}, {"ORIGX", "0.25"}}, 3, 1.0, 25.0, 0},
      {{{"TRPOL", "1"}, {"TRANSR", "0.5"}}, 3, 1.0, 100.0, 127},
      {{{"TRPOL", "1"}, {"TRANSR", "7"}}, 3, 1.0, 100.0, 255},
      {{{"TRPOL", "1"}, {"TRANSR", "-1"}}, 3, 1.0, 100.0, 0},
      {{{"TRPOL", "2"}, {"TRANSR", "0.5"}}, 3, 1.0, 100.0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mapping);
    unit_host host;
    import(host, {textured(c.keys)}, "/lib");
    auto mates = host.of(req::mate);
    ASSERT_EQ(mates.size(), 1u);
    const auto& raw = mates[0]->raw;
    EXPECT_EQ(raw[80 + 396], c.mapping);
    EXPECT_EQ(double_at(raw, 80 + 352), c.repeat);
    EXPECT_EQ(double_at(raw, 80 + 360), c.repeat);
    EXPECT_EQ(double_at(raw, 80 + 256), c.origin_x);
    // The colour layer starts at 568, its colour bytes one later, and the red transparency is the
    // tenth of those.
    EXPECT_EQ(raw[568 + 1 + 9], c.transparency_r);
  }
}

TEST(GsrTexturePath, BuiltInsideTheLibraryAndDroppedWhenItDoesNotFit) {
  const std::string sep(1, OS_PATH_SEPARATOR);
  struct path_case {
    const char* library;
    std::string tex_path;
    bool built;
    std::string path;
  };
  // With a library, absolute paths, drive letters and any .. component are refused, while ..b is
  // an ordinary name. Without a library only the file name is kept, so even a drive path is
  // accepted. The length limit is exact: 4 for /lib, 1 separator, 245 letters, 4 for .BMP and the
  // terminator make 255, the size of the buffer; one letter more is refused rather than cut.
  const std::vector<path_case> cases = {
      {"/lib/", "textures/bois", true, "/lib/textures" + sep + "bois.BMP"},
      {"/lib", "textures\\bois", true, "/lib" + sep + "textures" + sep + "bois.BMP"},
      {"C:\\ARCLIB\\", "textures/bois", true, "C:\\ARCLIB\\textures" + sep + "bois.BMP"},
      {"", "textures/bois", true, "bois.BMP"},
      {"", "c:\\x\\bois", true, "bois.BMP"},
      {"/lib", "/etc/passwd", false, ""},
      {"/lib", "\\x", false, ""},
      {"/lib", "C:\\x", false, ""},
      {"/lib", "../secret", false, ""},
      {"/lib", "a/../../b", false, ""},
      {"/lib", "a/..b/c", true, "/lib" + sep + "a" + sep + "..b" + sep + "c.BMP"},
      {"/lib", std::string(245, 'x'), true, "/lib" + sep + std::string(245, 'x') + ".BMP"},
      {"/lib", std::string(246, 'x'), false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tex_path);
    char out[255];
    // Filled with letters so that the text comparison shows the function writes its own
    // terminator, also when it refuses a path and has to leave an empty string.
    std::memset(out, 'q', sizeof out);
    EXPECT_EQ(gsr_texture_path(c.library, c.tex_path, out, sizeof out), c.built);
    EXPECT_EQ(std::string(out), c.path);
  }
}

// A refused path doesn't fail the import. The material loses its texture name and path, the head
// links directly to the colour layer, and the entity's red of 9 is used.
TEST(GsrTexturePath, UnbuildablePathGivesAColouredMaterial) {
  unit_host host;
  import(host, {textured({{"PATH", "../../etc/x"}, {"RGB", "1"}, {"R", "9"}})}, "/lib");
  auto mates = host.of(req::mate);
  ASSERT_EQ(mates.size(), 1u);
  EXPECT_EQ(std::string(mates[0]->as<material_record>().texture.path), "");
  EXPECT_EQ(mates[0]->raw[24], 0);
  EXPECT_EQ(pointer_at(mates[0]->raw, 72), reinterpret_cast<std::uintptr_t>(mates[0]->address) + 568);
  EXPECT_EQ(mates[0]->raw[569], 9);
}

TEST(GsrMaterialList, NumbersRestartAfterClear) {
  gsr_material_list list("/lib");
  gsr_entity e;
  e.tex_path = "a/b";
  host_point p{0, 0, 0};
  EXPECT_EQ(gsr_material_new(list, "a/b", e, p), 0);
  // The list goes by the name passed in, not by the entity's path: the same entity under the name
  // c gets a number of its own.
  EXPECT_EQ(gsr_material_new(list, "c", e, p), 1);
  EXPECT_EQ(gsr_material_find(list, "a/b"), 0);
  // Names are matched with regard to case.
  EXPECT_EQ(gsr_material_find(list, "A/B"), -1);
  EXPECT_EQ(gsr_material_find(list, "c"), 1);
  gsr_material_clear(list);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(gsr_material_find(list, "a/b"), -1);
  EXPECT_EQ(gsr_material_new(list, "c", e, p), 0);
  // Clearing drops the materials and restarts the numbers but keeps the library folder, so the
  // list can be used again straight away.
  EXPECT_STREQ(list.library_path, "/lib");
}

// The name field has 24 bytes, the last one for the terminator, so 40 letters are cut to 23. The
// texture path has its own larger field and keeps all 40. The folder before the backslash appears
// in neither.
TEST(GsrTextureName, CutToTwentyThreeCharacters) {
  unit_host host;
  import(host, {textured({{"PATH", "dir\\" + std::string(40, 'n')}})}, "");
  auto mates = host.of(req::mate);
  ASSERT_EQ(mates.size(), 1u);
  EXPECT_EQ(text_at(mates[0]->raw, 24, 24), std::string(23, 'n'));
  EXPECT_EQ(std::string(mates[0]->as<material_record>().texture.path), std::string(40, 'n') + ".BMP");
}

}  // namespace
