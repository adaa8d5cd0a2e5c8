// The fixture of the output and insertion tests: settings, a unit host that
// receives the requests, entity contexts made by hand, and the output state
// reset around every test.
#pragma once

#include "dxf_dispatch.h"
#include "dxf_insert.h"
#include "dxf_layers.h"
#include "dxf_output.h"
#include "dxf_polyline.h"
#include "dxf_state.h"
#include "dxf_unit_requests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace dxf;
using dxf_test::expect_point;
using dxf_test::face_count;
using dxf_test::layer_rgb;
using dxf_test::received;
using dxf_test::shader_of;

class DxfR12Output : public ::testing::Test {
 protected:
  dxf_settings settings{};
  dxf_test::unit_requests requests;
  bool check_rules = true;
  std::vector<dxf_entity*> contexts;

  void SetUp() override {
    settings = default_dxf_settings();
    settings.shaders_by_layers = 0;
    import_settings = &settings;
    file_size = 0;  // no progress unless a test measures a file
    flatland = 0;
    build_rsqrt_table();
    reset_layer_selection();
    reset_layer_table();
    output_begin_parse();
    clear_block_index();
    reset_expansion();
    requests.clear();
  }
  void TearDown() override {
    // Whatever a test sends keeps the host's sending rules, unless it made
    // layers or shaders by hand, behind the host's back.
    if (check_rules)
      for (const std::string& b : requests.breaches()) ADD_FAILURE() << "breach: " << b;
    for (dxf_entity* c : contexts) {
      free_entity_arrays(c);
      free_entity_context(c);
    }
    clear_block_index();
    reset_expansion();
    output_end_parse();
    import_settings = nullptr;
  }

  dxf_entity* entity(int type, std::vector<vec3> pts, qlong layer = 0) {
    dxf_entity* e = new_entity_context();
    alloc_entity_arrays(e, 400, 200);
    contexts.push_back(e);
    e->type = std::int8_t(type);
    e->layer = layer;
    e->color = 1;
    e->scale_x = e->scale_y = e->scale_z = 1.0;
    for (std::size_t i = 0; i < pts.size(); ++i) e->vertices[i] = pts[i];
    e->last_vertex = pts.empty() ? 0 : long(pts.size()) - 1;
    return e;
  }
  std::vector<const received*> of(const std::string& code) const { return requests.of(code); }
  std::vector<std::string> codes() const { return requests.codes(); }
  long out(dxf_entity* e) { return output_entity(e, e->elevation, e->extrusion); }
  // Layers 0 .. n-1, as the reader makes them.
  void layers(int n) {
    for (int i = 0; i < n; ++i) define_layer(("L" + std::to_string(i)).c_str(), rgb_color{10, 20, 30});
    requests.clear();
  }
};

class DxfR12Insert : public DxfR12Output {
 protected:
  dxf_block* block(const char* name, vec3 base = {0, 0, 0}) {
    dxf_block* b = new_block();
    std::strcpy(b->name, name);
    b->base = base;
    b->next = block_list;
    block_list = b;
    return b;
  }
  void add(dxf_block* b, dxf_entity* e) {
    dxf_block_entity* s = new_block_entity(e);
    s->next = b->entities;
    b->entities = s;
  }
  dxf_entity* insert(const char* name, vec3 at = {0, 0, 0}, qlong layer = 0) {
    dxf_entity* e = entity(kw_insert, {at}, layer);
    std::strcpy(e->name, name);
    return e;
  }
  dxf_entity* face() { return entity(kw_3dface, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}); }
};
