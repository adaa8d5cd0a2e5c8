// Drawings written by the DXF tests: group lists turned into DXF text, a few
// entities and sections as R12 writes them, and an import of the text
// through the plug-in in the test host.
#pragma once

#include "testhost.h"
#include "testkit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace dxf_test {

struct group {
  int code;
  std::string value;
};
using groups = std::vector<group>;

// A number as a DXF writer puts it, exactly ("%.17g").
inline std::string num(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

inline std::string text_of(const groups& g) {
  std::string s;
  for (const auto& p : g) s += std::to_string(p.code) + "\n" + p.value + "\n";
  return s;
}

inline groups section(const char* name, const groups& body) {
  groups g = {{0, "SECTION"}, {2, name}};
  g.insert(g.end(), body.begin(), body.end());
  g.push_back({0, "ENDSEC"});
  return g;
}

// TABLES (given whole, with its SECTION and ENDSEC, or empty), BLOCKS and ENTITIES.
inline std::string drawing(const groups& tables, const groups& blocks, const groups& entities) {
  groups g = tables;
  for (const groups& s : {section("BLOCKS", blocks), section("ENTITIES", entities)}) g.insert(g.end(), s.begin(), s.end());
  g.push_back({0, "EOF"});
  return text_of(g);
}

inline std::string entities(const groups& body) {
  groups g = section("ENTITIES", body);
  g.push_back({0, "EOF"});
  return text_of(g);
}

// A unit square 3DFACE at x on `layer`.
inline groups face(const std::string& layer, double x) {
  return {{0, "3DFACE"}, {8, layer},  {10, num(x)},     {20, "0"}, {30, "0"}, {11, num(x + 1)}, {21, "0"},
          {31, "0"},     {12, num(x + 1)}, {22, "1"}, {32, "0"}, {13, num(x)}, {23, "1"},     {33, "0"}};
}

inline std::string plugin() { return testhost::plugin_dir() + "/DXF.plg"; }

// Imports `text` (written to a fixture file of this process) with the
// dialog script given for every dialog.
inline testhost::import_result import(const std::string& text, const std::string& script = "",
                                      testhost::options opts = {}) {
  testkit::fixture_file file("dxf_drawing.dxf", text);
  if (!script.empty()) opts.dialog_scripts[0] = script;
  return testhost::run_import(plugin(), file.path, opts);
}

// No sending rule broken, every polyhedron index inside its points.
inline void expect_sound(const testhost::import_result& r) {
  EXPECT_TRUE(r.breaches.empty()) << (r.breaches.empty() ? "" : r.breaches.front());
  for (const auto* p : r.of("plyd"))
    for (qlong i : p->indices) {
      EXPECT_GE(i, 0) << p->line;
      EXPECT_LT(i, qlong(p->points.size())) << p->line;
    }
}

}  // namespace dxf_test
