// ELEM decoding and the polyhedron of one chunk, without a file.
#include "fact_fixture.h"
#include "fact_polyhedron.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using fact_test::elements;
using fact_test::fact_host;

// A list of n vertices (i, 2i, 3i), i = 1 .. n, in host order.
void fill_singles(fact_vertex_list& list, std::uint64_t n) {
  // Three floats of 4 bytes make 12 bytes a vertex. The values are stored in host order, the state
  // in which the reader leaves a list after converting it, so no byte swapping is involved in
  // these tests.
  float* f = reinterpret_cast<float*>(list.bytes.allocate(n * 12));
  for (std::uint64_t i = 0; i < n; ++i) {
    f[3 * i] = float(i + 1);
    f[3 * i + 1] = float(2 * (i + 1));
    f[3 * i + 2] = float(3 * (i + 1));
  }
  list.count = n;
}

// Vertex i is (0.5 + i, 10.25 + i, -7.125 - i). These fractions are exact in binary, so tests can
// compare with ==, and they differ from the whole numbers of fill_singles, which shows which list
// was used.
void fill_doubles(fact_vertex_list& list, std::uint64_t n) {
  double* d = reinterpret_cast<double*>(list.bytes.allocate(n * 24));
  for (std::uint64_t i = 0; i < n; ++i) {
    d[3 * i] = 0.5 + double(i);
    d[3 * i + 1] = 10.25 + double(i);
    d[3 * i + 2] = -7.125 - double(i);
  }
  list.count = n;
}

// Clears the record first, so the image bytes are zero and the vertex count is the one thing a
// test varies.
fact_group_info group_of(qulong v) {
  fact_group_info info;
  fact_reset_group_info(info);
  info.vertex_count = v;
  return info;
}

// The colour table is module state that lives on after a chunk, so it is emptied before and after
// each test; otherwise shader numbers would depend on the order of the tests. A frame depth of 0
// at the end shows that success and failure paths alike left the error stack balanced.
struct FactPolyhedron : ::testing::Test {
  void SetUp() override { fact_clear_colours(); }
  void TearDown() override {
    fact_clear_colours();
    EXPECT_EQ(fact_error_depth(), 0);
  }
  // Sends through the host bound at the moment, so a test needs a live fact_host first. Both lists
  // are passed, and one that was not filled has a count of 0.
  qlong send(qulong v, const elements& e) {
    return fact_send_polyhedron(group_of(v), singles, doubles, e.data().data(), e.data().size());
  }
  fact_vertex_list singles, doubles;
};

TEST(FactWidth, follows_the_group_vertex_count_at_the_bounds) {
  struct row {
    std::uint64_t v;
    int width;
  };
  // Each pair of rows stands on both sides of a bound: 255 vertices still fit one byte, 256 need
  // two. An element is 2 bytes of head, 4 of colour and four indices, so the sizes are 10, 14, 18
  // and 22.
  const row rows[] = {{0, 1},         {255, 1},      {256, 2},        {65535, 2},     {65536, 3},
                      {16777215, 3},  {16777216, 4}, {0xFFFFFFFFu, 4}};
  for (const row& r : rows) {
    EXPECT_EQ(fact_index_width(r.v), r.width) << r.v;
    EXPECT_EQ(fact_element_size(r.width), 6 + 4 * r.width);
  }
}

TEST(FactElements, walk_counts_faces_and_never_reads_past_the_chunk) {
  struct row {
    const char* what;
    fact_test::bytes data;
    std::uint64_t faces;
  };
  const auto two_faces = elements(1).face({0, 1, 2, 3}, {1, 2, 3, 0}).face({0, 1, 2, 3}, {1, 2, 3, 4}).data();
  // A skip element is 6 bytes (0, kind, 32-bit length) and then its content, which the length
  // counts alone. Whatever does not fit ends the walk, and the faces before it still count: 19 of
  // 20 bytes give one face. With length 0xFFFFFFFF the sum with the head would wrap to 5 in 32
  // bits and land inside the chunk, so the face behind it must not be found.
  const row rows[] = {
      {"empty", {}, 0},
      {"two faces", two_faces, 2},
      {"skip elements between", elements(1).skip(7, 0).face({0, 1, 2, 3}, {1, 2, 3, 0}).skip(1, 9)
                                    .face({0, 1, 2, 3}, {1, 2, 3, 0}).data(), 2},
      {"skip only", elements(1).skip(2, 5).skip(255, 0).data(), 0},
      {"cut-off last face", fact_test::bytes(two_faces.begin(), two_faces.end() - 1), 1},
      {"one stray byte", fact_test::bytes{0x00}, 0},
      {"skip length past the end", elements(1).face({0, 1, 2, 3}, {1, 2, 3, 0}).raw({0, 3, 0, 0, 0, 20, 1, 2})
                                       .data(), 1},
      {"skip length 0xFFFFFFFF", elements(1).raw({0, 3, 0xFF, 0xFF, 0xFF, 0xFF}).face({0, 1, 2, 3}, {1, 2, 3, 0})
                                     .data(), 0},
      {"skip head cut off", elements(1).face({0, 1, 2, 3}, {1, 2, 3, 0}).raw({0, 3, 0}).data(), 1},
  };
  for (const row& r : rows) {
    // Copy into an exact-size heap block, so that a read past it is caught by the sanitizer.
    std::vector<unsigned char> exact(r.data);
    EXPECT_EQ(fact_count_faces(exact.data(), exact.size(), 1), r.faces) << r.what;
  }
}

TEST(FactElements, indices_are_unsigned_big_endian_of_the_width) {
  struct row {
    int width;
    std::uint32_t value;
  };
  // Values with the top bit set, such as 0x8000 and 0x89ABCDEF, would come out negative or
  // sign-extended from a signed read; 0x012345 shows the byte order of the three-byte width.
  const row rows[] = {{1, 0xFF}, {2, 0x8000}, {2, 0xFFFF}, {3, 0x012345}, {3, 0xFFFFFF}, {4, 0x89ABCDEF}};
  for (const row& r : rows) {
    const auto e = elements(r.width).face({9, 1, 2, 3}, {r.value, 0, 1, 2}).data();
    EXPECT_EQ(fact_face_index(e.data(), r.width, 0), r.value);
    EXPECT_EQ(fact_face_index(e.data(), r.width, 1), 0u);
    EXPECT_EQ(fact_face_index(e.data(), r.width, 3), 2u);
    EXPECT_EQ(fact_colour_word(e.data()), 0x09010203u);
    // The slots hold value, 0, 1 and 2. With the limit at value, three indices are valid and 0 is
    // left out. One lower, value itself falls out and the two that remain are no face, so the
    // count is 0 and not 2.
    EXPECT_EQ(fact_count_face_vertices(r.value, e.data(), r.width), 3);
    EXPECT_EQ(fact_count_face_vertices(r.value - 1, e.data(), r.width), 0);  // two points: no face
  }
}

// A ring keeps its valid indices in slot order, less every trailing repeat of
// its first; one left with fewer than 3 is no face (empty).
TEST(FactElements, a_ring_keeps_valid_indices_in_slot_order_without_closing_repeats) {
  struct row {
    std::array<std::uint32_t, 4> index;
    std::uint64_t limit;
    std::vector<qulong> ring;
  };
  // Indices are valid from 1 to the limit. In {1, 2, 1, 1} both closing repeats of 1 go, which
  // leaves 1, 2 and so no face. In {1, 1, 2, 3} the repeat follows the first point directly and
  // does not close the ring, so it stays.
  const row rows[] = {
      {{1, 2, 3, 4}, 4, {1, 2, 3, 4}},
      {{1, 2, 3, 0}, 4, {1, 2, 3}},
      {{0, 3, 0, 2}, 4, {}},
      {{2, 2, 2, 2}, 4, {}},
      {{1, 2, 1, 1}, 4, {}},
      {{3, 1, 2, 3}, 4, {3, 1, 2}},
      {{1, 2, 1, 3}, 4, {1, 2, 1, 3}},  // a repeat inside the ring stays
      {{1, 2, 3, 9}, 4, {1, 2, 3}},
      {{0, 0, 0, 0}, 4, {}},
      {{5, 6, 7, 8}, 4, {}},
      {{1, 2, 3, 1}, 4, {1, 2, 3}},  // the first point repeated at the end
      {{2, 0, 0, 2}, 4, {}},
      {{1, 1, 2, 3}, 4, {1, 1, 2, 3}},
      {{1, 2, 3, 4}, 0, {}},
  };
  for (const row& r : rows) {
    const auto e = elements(1).face({0, 1, 2, 3}, r.index).data();
    qulong ring[4];
    const int n = fact_face_ring(r.limit, e.data(), 1, ring);
    EXPECT_EQ(std::vector<qulong>(ring, ring + n), r.ring) << r.index[0] << r.index[1] << r.index[2] << r.index[3];
    // The counting function and the one that fills the ring must agree on every row, including 0
    // for a ring that is dropped.
    EXPECT_EQ(fact_count_face_vertices(r.limit, e.data(), 1), n);
  }
}

TEST_F(FactPolyhedron, one_chunk_sends_shaders_per_face_then_the_polyhedron) {
  fact_host host;
  fill_singles(singles, 4);
  // Indices in the file start at 1 and those sent at 0: the second face 4, 0, 3, 2 becomes 3, 2, 1
  // and the third, with 9 dropped, 1, 0, 2. The third face has the red of the first, so it sends a
  // crsh but no new shad.
  const elements e = elements(1)
                         .face({0, 255, 0, 0}, {1, 2, 3, 4})
                         .skip(5, 3)
                         .face({0, 0, 255, 0}, {4, 0, 3, 2})  // an unused slot
                         .face({0, 255, 0, 0}, {2, 9, 1, 3});  // 9 is past the list: dropped
  EXPECT_EQ(send(4, e), 0);
  EXPECT_EQ(host.codes(), (std::vector<std::string>{"shad", "crsh", "shad", "crsh", "crsh", "plyd"}));
  const auto& r = host.result().requests;
  const zul_shader& red = r[0].as<zul_shader>();
  EXPECT_EQ(red.rgb[0], 255);
  EXPECT_EQ(red.rgb[1], 0);
  EXPECT_EQ(red.rgb[2], 0);
  for (int i = 3; i < 15; ++i) EXPECT_EQ(red.rgb[i], 0);
  EXPECT_EQ(red.pad, 0);
  EXPECT_EQ(red.param[0], 0.6);
  EXPECT_EQ(red.param[1], 1.0);
  EXPECT_EQ(red.param[2], 0.0);
  EXPECT_EQ(r[2].as<zul_shader>().rgb[1], 255);
  EXPECT_EQ(r[1].index, 0);
  EXPECT_EQ(r[3].index, 1);
  EXPECT_EQ(r[4].index, 0);  // sent again though already current

  const auto& p = r[5];
  const polyhedron_record& rec = p.as<polyhedron_record>();
  EXPECT_EQ(rec.nfaces, 3);
  EXPECT_EQ(rec.nrings, 3);
  EXPECT_EQ(rec.flags, 1);
  EXPECT_EQ(p.rings_per_face, (std::vector<qlong>{1, 1, 1}));
  EXPECT_EQ(p.counts, (std::vector<qlong>{4, 3, 3}));
  EXPECT_EQ(p.indices, (std::vector<qlong>{0, 1, 2, 3, 3, 2, 1, 1, 0, 2}));
  EXPECT_EQ(p.face_shaders, (std::vector<qlong>{0, 1, 0}));
  ASSERT_EQ(p.points.size(), 4u);
  // (x, y, z) of the file reaches the host as (x, z, y).
  EXPECT_EQ(p.points[0].x, 1.0);
  EXPECT_EQ(p.points[0].y, 3.0);
  EXPECT_EQ(p.points[0].z, 2.0);
  // The fourth vertex is (4, 8, 12) in the list, and its z arrives as y.
  EXPECT_EQ(p.points[3].y, 12.0);
  EXPECT_TRUE(host.result().breaches.empty()) << host.result().breaches[0];
}

TEST_F(FactPolyhedron, colours_differing_only_in_the_identity_byte_get_two_shaders) {
  fact_host host;
  fill_singles(singles, 3);
  // Colours are told apart by the whole word, here 0x010A141E and 0x020A141E, while the shader
  // record carries only red, green and blue. So the two records are equal byte for byte and still
  // get separate numbers.
  EXPECT_EQ(send(3, elements(1).face({1, 10, 20, 30}, {1, 2, 3, 0}).face({2, 10, 20, 30}, {1, 2, 3, 0})), 0);
  const auto shads = host.result().of("shad");
  ASSERT_EQ(shads.size(), 2u);
  EXPECT_EQ(std::memcmp(shads[0]->raw.data(), shads[1]->raw.data(), sizeof(zul_shader)), 0);
  EXPECT_EQ(host.result().of("plyd")[0]->face_shaders, (std::vector<qlong>{0, 1}));
}

TEST_F(FactPolyhedron, a_later_chunk_reuses_the_colours_already_defined) {
  fact_host host;
  fill_singles(singles, 3);
  EXPECT_EQ(send(3, elements(1).face({0, 1, 2, 3}, {1, 2, 3, 0})), 0);
  // The new colour comes first in this chunk and gets number 1, the known one keeps 0, hence the
  // face shaders 1, 0.
  EXPECT_EQ(send(3, elements(1).face({0, 4, 5, 6}, {1, 2, 3, 0}).face({0, 1, 2, 3}, {3, 2, 1, 0})), 0);
  EXPECT_EQ(host.codes(), (std::vector<std::string>{"shad", "crsh", "plyd", "shad", "crsh", "crsh", "plyd"}));
  EXPECT_EQ(host.result().of("plyd")[1]->face_shaders, (std::vector<qlong>{1, 0}));
  EXPECT_EQ(fact_colour_count(), 2);
}

TEST_F(FactPolyhedron, the_colour_table_grows_past_its_first_room) {
  fact_host host;
  fill_singles(singles, 3);
  elements e(1);
  for (unsigned char c = 0; c < 25; ++c) e.face({0, c, 0, 0}, {1, 2, 3, 0});
  // The second round repeats the 25 colours after the table has grown, so entries made before the
  // growth must still be found under their old numbers: face 30 has shader 5.
  for (unsigned char c = 0; c < 25; ++c) e.face({0, c, 0, 0}, {1, 2, 3, 0});
  EXPECT_EQ(send(3, e), 0);
  EXPECT_EQ(host.result().of("shad").size(), 25u);
  const auto& shaders = host.result().of("plyd")[0]->face_shaders;
  ASSERT_EQ(shaders.size(), 50u);
  for (qlong i = 0; i < 50; ++i) EXPECT_EQ(shaders[std::size_t(i)], i % 25);
}

TEST_F(FactPolyhedron, skip_elements_only_send_nothing) {
  fact_host host;
  fill_singles(singles, 3);
  EXPECT_EQ(send(3, elements(1).skip(1, 4).skip(200, 0)), 0);
  EXPECT_TRUE(host.result().requests.empty());
  // Nothing may be entered in the colour table either, since a colour found there later would be
  // taken as already sent.
  EXPECT_EQ(fact_colour_count(), 0);
}

// A face whose ring keeps fewer than 3 points is not sent, nor its shader;
// a chunk with no other face sends nothing.
TEST_F(FactPolyhedron, faces_of_fewer_than_three_points_are_not_sent) {
  {
    // The inner block ends this host before the next is made. Its destructor unbinds the reader's
    // host, and if it ran later it would take away the binding of the second one.
    fact_host host;
    fill_singles(singles, 2);
    EXPECT_EQ(send(2, elements(1).face({0, 1, 1, 1}, {0, 0, 0, 0}).face({0, 1, 1, 1}, {3, 4, 0, 200})), 0);
    EXPECT_TRUE(host.codes().empty());
  }
  fact_host host;
  fact_clear_colours();
  fill_singles(singles, 4);
  // Only the middle face survives: 2, 2, 2, 2 shrinks to one point and 1, 2, 1, 1 to two, while 1,
  // 2, 3, 1 loses its closing point and keeps three. The colours of the other two are never sent.
  EXPECT_EQ(send(4, elements(1)
                        .face({0, 1, 1, 1}, {2, 2, 2, 2})
                        .face({0, 2, 2, 2}, {1, 2, 3, 1})
                        .face({0, 3, 3, 3}, {1, 2, 1, 1})),
            0);
  EXPECT_EQ(host.codes(), (std::vector<std::string>{"shad", "crsh", "plyd"}));
  const auto& p = *host.result().of("plyd")[0];
  EXPECT_EQ(p.counts, (std::vector<qlong>{3}));
  EXPECT_EQ(p.indices, (std::vector<qlong>{0, 1, 2}));
  EXPECT_EQ(p.as<polyhedron_record>().nfaces, 1);
  EXPECT_TRUE(host.finish().breaches.empty());
}

// Every width, at its smallest group count, with its largest index in use.
TEST_F(FactPolyhedron, every_index_width_decodes_its_indices) {
  struct row {
    qulong v;
    std::uint32_t high;  // an index only this width can hold
  };
  const row rows[] = {{255, 255}, {256, 256}, {40000, 32768}, {65536, 65536}, {16777216, 0}};
  for (const row& r : rows) {
    fact_host host;
    fact_clear_colours();
    // A high of 0 stands for vertex 3. The width follows the group count alone, so four-byte
    // indices can be tested with a list of 3 vertices instead of 16777216, which would take about
    // 200 MB.
    const std::uint32_t high = r.high ? r.high : 3;
    // The list ends at high, so that index is the last valid one and arrives as high - 1.
    fill_singles(singles, high);
    const int w = fact_index_width(r.v);
    EXPECT_EQ(send(r.v, elements(w).face({0, 1, 2, 3}, {1, 2, high, 0})), 0) << r.v;
    const auto plyd = host.result().of("plyd");
    ASSERT_EQ(plyd.size(), 1u) << r.v;
    EXPECT_EQ(plyd[0]->indices, (std::vector<qlong>{0, 1, qlong(high - 1)})) << r.v;
    EXPECT_TRUE(host.result().breaches.empty()) << r.v;
  }
}

// V (GINF) and C (the list) disagree: the polyhedron carries min(V, C)
// points and only indices below that.
TEST_F(FactPolyhedron, group_and_list_counts_are_reconciled) {
  struct row {
    qulong v;
    std::uint64_t c;
    std::vector<qlong> indices;
  };
  const row rows[] = {
      {5, 3, {0, 1, 2}},        // the group promises more than the list holds
      {3, 4, {0, 1, 2}},        // the list holds more than the group
      {0, 4, {}},               // no group information at all: no face, nothing sent
      {4, 4, {0, 1, 2, 3}},
  };
  for (const row& r : rows) {
    fact_host host;
    fact_clear_colours();
    fill_singles(singles, r.c);
    // With counts 5 and 3 the limit is 3: index 4 falls out of the first face, and the second
    // face, whose only index is 5, disappears. With 3 and 4 the limit is 3 again, although the
    // list does hold a fourth vertex.
    EXPECT_EQ(send(r.v, elements(1).face({0, 1, 2, 3}, {1, 2, 3, 4}).face({0, 1, 2, 3}, {5, 0, 0, 0})), 0);
    if (r.indices.empty()) {
      EXPECT_TRUE(host.result().of("plyd").empty()) << r.v;
      continue;
    }
    const auto& p = *host.result().of("plyd")[0];
    EXPECT_EQ(p.as<polyhedron_record>().npoints, qlong(std::min<std::uint64_t>(r.v, r.c))) << r.v;
    EXPECT_EQ(p.points.size(), std::min<std::uint64_t>(r.v, r.c));
    EXPECT_EQ(p.indices, r.indices) << r.v << " " << r.c;
    EXPECT_TRUE(host.result().breaches.empty()) << r.v << ": " << host.result().breaches[0];
  }
}

TEST_F(FactPolyhedron, the_single_precision_list_is_preferred_to_the_double_one) {
  {
    fact_host host;
    fill_singles(singles, 3);
    fill_doubles(doubles, 3);
    EXPECT_EQ(send(3, elements(1).face({0, 1, 2, 3}, {1, 2, 3, 0})), 0);
    EXPECT_EQ(host.result().of("plyd")[0]->points[0].x, 1.0);
  }
  {
    fact_host host;
    // Releases the buffer and sets the count to 0 together, so the list no longer exists and the
    // doubles filled in the block above are used.
    singles.bytes.reset();
    singles.count = 0;
    EXPECT_EQ(send(3, elements(1).face({0, 1, 2, 3}, {1, 2, 3, 0})), 0);
    const auto& pts = host.result().of("plyd")[0]->points;
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_EQ(pts[1].x, 1.5);
    EXPECT_EQ(pts[1].y, -8.125);
    EXPECT_EQ(pts[1].z, 11.25);
  }
}

TEST_F(FactPolyhedron, a_refused_request_ends_the_chunk_with_the_answer) {
  struct row {
    const char* code;
    int call;
    qlong answer;
    std::vector<std::string> sent;
  };
  // Unrefused, the chunk sends shad, crsh, shad, crsh, plyd; every row expects the part up to and
  // including the refused call. The answer 5 is also the code raised internally for the end of the
  // file, and it must still come back as the host's answer.
  const row rows[] = {
      {"shad", 2, 41, {"shad", "crsh", "shad"}},
      {"crsh", 1, -3, {"shad", "crsh"}},
      {"crsh", 2, 5, {"shad", "crsh", "shad", "crsh"}},
      {"plyd", 1, 77, {"shad", "crsh", "shad", "crsh", "plyd"}},
  };
  for (const row& r : rows) {
    testhost::options opts;
    opts.request_answers[r.code][r.call] = r.answer;
    fact_host host(opts);
    // Colours left from the row before would be found in the table, and their shad requests would
    // be missing from the expected lists.
    fact_clear_colours();
    fill_singles(singles, 3);
    EXPECT_EQ(send(3, elements(1).face({0, 1, 2, 3}, {1, 2, 3, 0}).face({0, 3, 2, 1}, {1, 2, 3, 0})), r.answer)
        << r.code;
    EXPECT_EQ(host.codes(), r.sent) << r.code;
    EXPECT_EQ(fact_error_depth(), 0);
  }
}

TEST_F(FactPolyhedron, a_failed_allocation_ends_the_chunk_with_9_and_sends_no_polyhedron) {
  fill_singles(singles, 3);
  const elements e = elements(1).face({0, 1, 2, 3}, {1, 2, 3, 0}).face({0, 3, 2, 1}, {3, 2, 1, 0});
  int total = 0;
  {
    fact_host host;
    // Makes no allocation fail and serves to count them, which gives the range for k below.
    fact_test::allocation_failure none(0);
    ASSERT_EQ(send(3, e), 0);
    total = fact_test::allocations_made();
  }
  ASSERT_GE(total, 5);  // face shaders, points, rings, ring sizes, colour table, indices
  for (int k = 1; k <= total; ++k) {
    fact_host host;
    // Returns to the state of the counting run, so that the k-th allocation is the same one as
    // there and every k up to the total is reached.
    fact_clear_colours();
    fact_test::allocation_failure fail(k);
    EXPECT_EQ(send(3, e), 9) << "allocation " << k;
    // Only the polyhedron is ruled out: shaders may already have gone out when a later allocation
    // fails.
    EXPECT_TRUE(host.result().of("plyd").empty()) << "allocation " << k;
    EXPECT_EQ(fact_error_depth(), 0);
  }
}

}  // namespace
