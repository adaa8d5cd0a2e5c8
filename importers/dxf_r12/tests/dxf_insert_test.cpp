// Block insertion: transforms, block look-up, cycles, nesting and budget
// limits, layers of inserted entities, and the stored copies and pools.
#include "dxf_output_fixture.h"

#include <cmath>
#include <stdexcept>

namespace {


TEST_F(DxfR12Insert, TransformOfAnInsert) {
  layers(1);
  // LINE entities are converted only on request, so without this the block would give nothing to
  // measure.
  settings.read_lines = 1;
  dxf_block* b = block("Part", {1, 0, 0});
  add(b, entity(kw_line, {{1, 0, 0}, {2, 0, 0}}));
  dxf_entity* ins = insert("PART", {10, 0, 0});  // letter case ignored
  ins->start_angle = 90;
  ins->scale_x = ins->scale_y = ins->scale_z = 2;
  EXPECT_EQ(out(ins), 0);
  ASSERT_EQ(of("plin").size(), 1u);
  // The block's base is taken off first, then come scale, rotation and the insertion point. The
  // start (1,0,0) becomes (0,0,0) and ends at (10,0,0). The end (2,0,0) becomes (1,0,0), doubled
  // (2,0,0), turned (0,2,0), and ends at (10,2,0).
  expect_point(of("plin")[0]->points[0], 10, 0, 0, 1e-12);
  expect_point(of("plin")[0]->points[1], 10, 2, 0, 1e-12);
  EXPECT_EQ(insert_depth, 0);
  // Indexes 0, 5, 10 and 15 are the diagonal, so this is the identity matrix. A matrix left over
  // from the insert would displace all later entities.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(current_matrix[i], i % 5 == 0 ? 1.0 : 0.0);
}

TEST_F(DxfR12Insert, LaterDefinitionWinsAndMissingBlocks) {
  layers(1);
  dxf_block* a = block("B");
  add(a, face());
  // The names differ only in case and so mean the same block. The definitions hold one and two
  // faces, so the count tells which was used.
  dxf_block* b = block("b");
  add(b, face());
  add(b, face());
  EXPECT_EQ(find_block("B"), b);
  out(insert("B"));
  EXPECT_EQ(of("plgn").size(), 2u);
  EXPECT_EQ(out(insert("NOPE")), -1);
  // Only this exact spelling is passed over quietly with 0. In small letters it is an ordinary
  // name, and fails with -1 like any missing block.
  EXPECT_EQ(out(insert("VIEWPORT")), 0);
  EXPECT_EQ(out(insert("viewport")), -1);
}

TEST_F(DxfR12Insert, CircleInBlockIsFacetedOnLoad) {
  layers(1);
  dxf_block* b = block("C");
  dxf_entity* c = entity(kw_circle, {{0, 0, 0}});
  c->radius = 1;
  add(b, c);
  out(insert("C", {5, 0, 0}));
  ASSERT_EQ(of("plin").size(), 1u);
  EXPECT_EQ(of("plin")[0]->points.size(), 33u);
  // The first point lies at angle 0: centre x 5 plus radius 1 gives 6.
  expect_point(of("plin")[0]->points[0], 6, 0, 0);
}

TEST_F(DxfR12Insert, SelfAndMutualInsertionsExpandOnce) {
  layers(1);
  dxf_block* a = block("A");
  add(a, face());
  add(a, insert("A"));  // inserts itself
  out(insert("A"));
  EXPECT_EQ(of("plgn").size(), 1u);

  requests.clear();
  dxf_block* x = block("X");
  dxf_block* y = block("Y");
  add(x, face());
  add(x, insert("Y"));
  add(y, face());
  add(y, insert("X"));
  add(y, insert("X"));
  out(insert("X"));
  // X, then Y inside it; Y's two INSERTs of X would re-enter X and are skipped.
  EXPECT_EQ(of("plgn").size(), 2u);
  EXPECT_EQ(insert_depth, 0);
}

TEST_F(DxfR12Insert, NestingDepthIsBounded) {
  layers(1);
  // A chain of 150 distinct blocks, each inserting the next and holding a face.
  for (int i = 149; i >= 0; --i) {
    dxf_block* b = block(("N" + std::to_string(i)).c_str());
    add(b, face());
    // The chain must be longer than the limit, or the count below would simply be 150. No name
    // repeats, so the check for cycles cannot end it first.
    if (i < 149) add(b, insert(("N" + std::to_string(i + 1)).c_str()));
  }
  out(insert("N0"));
  // The outermost insert gives one face and each permitted level below it one more. Deeper inserts
  // are left out without failing the import.
  EXPECT_EQ(qlong(of("plgn").size()), max_insert_depth + 1);
}

TEST_F(DxfR12Insert, ExponentialExpansionFailsTheImportInBoundedTime) {
  layers(1);
  // Each block inserts the next one twice: 2^40 leaves.
  const int levels = 40;
  for (int i = levels; i >= 0; --i) {
    dxf_block* b = block(("E" + std::to_string(i)).c_str());
    if (i == levels) {
      add(b, face());
    } else {
      add(b, insert(("E" + std::to_string(i + 1)).c_str()));
      add(b, insert(("E" + std::to_string(i + 1)).c_str()));
    }
  }
  EXPECT_THROW(out(insert("E0")), std::length_error);
  // The exception passes through all inserts still open, so each level has to put back depth and
  // matrix on that way out as well.
  EXPECT_EQ(insert_depth, 0);  // unwound cleanly
  for (int i = 0; i < 16; ++i) EXPECT_EQ(current_matrix[i], i % 5 == 0 ? 1.0 : 0.0);
}

TEST_F(DxfR12Insert, LayersOfInsertedEntities) {
  layers(4);
  dxf_block* b = block("L");
  add(b, entity(kw_3dface, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 1));
  // The insert's layer replaces the entity's own layer 1 only when layers go by blocks and the
  // insert is not on slot 0. A frozen insert, layer -1, sends nothing in either mode.
  struct {
    const char* what;
    bool by_blocks;
    qlong insert_layer;
    std::vector<qlong> crla;
    std::size_t faces;
  } cases[] = {
      {"by blocks on slot 3", true, 3, {3}, 1},
      {"by blocks on slot 0: own layer", true, 0, {1}, 1},
      {"own layers", false, 3, {1}, 1},
      {"frozen insert layer", false, -1, {}, 0},
      {"frozen insert layer by blocks", true, -1, {}, 0},
  };
  for (const auto& c : cases) {
    requests.clear();
    // Makes each case send its layer again. Otherwise a case on the same layer as the one before
    // could send no crla and look wrong.
    force_layer_request = 1;
    settings.layers_by_blocks = c.by_blocks;
    out(insert("L", {0, 0, 0}, c.insert_layer));
    std::vector<qlong> crla;
    for (auto* s : of("crla")) crla.push_back(s->index);
    EXPECT_EQ(crla, c.crla) << c.what;
    EXPECT_EQ(of("plgn").size(), c.faces) << c.what;
  }
}


TEST_F(DxfR12Insert, StoredEntitiesKeepExactCopies) {
  dxf_entity* e = entity(kw_polyline, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, 2);
  std::strcpy(e->name, "not kept");
  e->faces[1][2] = 42;
  e->last_face = 1;
  e->thickness = 3;
  dxf_block_entity* s = new_block_entity(e);
  // last_vertex is the index of the last vertex and not a count, so three points give 2.
  EXPECT_EQ(s->last_vertex, 2);
  EXPECT_EQ(s->last_face, 1);
  EXPECT_EQ(s->faces[1][2], 42);
  EXPECT_STREQ(s->name, "");  // only an INSERT keeps its name
  EXPECT_EQ(s->vertices[2].z, 9);
  // Changing the reader's context afterwards leaves the copy alone.
  e->vertices[2].z = -1;
  EXPECT_EQ(s->vertices[2].z, 9);

  dxf_entity* ins = insert("BLK");
  EXPECT_STREQ(new_block_entity(ins)->name, "BLK");

  dxf_entity* c = entity(kw_line, {});
  alloc_entity_arrays(c, 4, 0);
  load_block_entity(c, s);
  EXPECT_EQ(c->type, kw_polyline);
  EXPECT_EQ(c->layer, 2);
  EXPECT_EQ(c->color, 0);  // a stored entity has no colour
  EXPECT_EQ(c->thickness, 3);
  EXPECT_EQ(c->last_vertex, 2);
  EXPECT_EQ(c->vertices[1].y, 5);
  EXPECT_EQ(c->faces[1][2], 42);
  // With last_vertex at 2 this asks for room for at least 6 vertices, more than the 4 requested
  // above, so loading has to enlarge the arrays and not just fill them.
  EXPECT_GE(c->vertex_capacity, c->last_vertex + 4);
}

TEST_F(DxfR12Insert, PoolsHandOutZeroedRecordsAndReuseThem) {
  std::vector<dxf_entity*> taken;
  for (int i = 0; i < 120; ++i) {  // more than two pool blocks
    dxf_entity* c = new_entity_context();
    EXPECT_EQ(c->vertices, nullptr);
    EXPECT_EQ(c->last_vertex, 0);
    // Leaves a mark in the record, so that the 0 expected after it is handed out again proves it
    // was cleared.
    c->last_vertex = 7;
    taken.push_back(c);
  }
  dxf_entity* back = taken.back();
  taken.pop_back();
  free_entity_context(back);
  dxf_entity* again = new_entity_context();
  // The record freed last is the next one handed out, which shows that freed records are used
  // again before new ones.
  EXPECT_EQ(again, back);
  EXPECT_EQ(again->last_vertex, 0);
  for (dxf_entity* c : taken) free_entity_context(c);
  free_entity_context(again);
  dxf_block* b = new_block();
  EXPECT_EQ(b->entities, nullptr);
  EXPECT_EQ(b->name[0], '\0');
}

TEST_F(DxfR12Insert, InsertWithObjectCoordinatesAndBase) {
  layers(1);
  dxf_block* b = block("O", {0, 0, 0});
  add(b, face());
  dxf_entity* ins = insert("O", {1, 2, 3});
  ins->extrusion = {0, 0, -1};  // the insertion point is in object coordinates too
  out(ins);
  // With the extrusion pointing down, the arbitrary axis rule of DXF turns x and z around and
  // keeps y, so (1,2,3) becomes (-1,2,-3). The block's own x axis is turned too, which puts the
  // next corner at -2.
  expect_point(of("plgn")[0]->points[0], -1, 2, -3, 1e-9);
  expect_point(of("plgn")[0]->points[1], -2, 2, -3, 1e-9);
}

}  // namespace
