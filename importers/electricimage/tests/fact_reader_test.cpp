// The chunk walk on files written by the fixture writer: statuses, cut-off
// and corrupt files, and the failures of the file, the memory and the host.
#include "fact_byte_order.h"
#include "fact_fixture.h"
#include "fact_polyhedron.h"
#include "fact_reader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

namespace {

using namespace fact_test;

// A small file with everything the reader handles: a skipped chunk before
// FINF, a long FINF, a foreign FORM, two groups, CORD and DCOR, skip elements.
bytes sample_file() {
  const bytes g1 = cord({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 1, 1}}) +
                   elements(1).face({0, 200, 10, 10}, {1, 2, 3, 4}).skip(3, 2).face({0, 10, 200, 10}, {4, 3, 2, 0})
                       .chunk() +
                   chunk("NOTE", {1, 2, 3});
  const bytes g2 = dcor({{0.5, 1.5, 2.5}, {3, 4, 5}, {6, 7, 8}}) +
                   elements(1).face({0, 10, 200, 10}, {1, 2, 3, 0}).chunk();
  return fact_file(form("OTHR", chunk("ELEM", bytes(10, 0))) + group(4, g1) + group(3, g2),
                   chunk("VERS", {0, 1}) + finf(60));
}

struct read_result {
  qlong status;
  std::vector<std::string> lines;  // transcript lines of the requests
  std::vector<std::string> codes;
  std::vector<std::string> breaches;
  std::vector<qlong> progress;
};

read_result read(const bytes& content, const testhost::options& opts = {}) {
  static int n = 0;
  const std::string path = write_file("fact_reader_" + std::to_string(++n) + ".fac", content);
  fact_host host(opts);
  read_result r;
  r.status = fact_open(path.c_str(), host.request, &host);
  if (r.status == 0) {
    r.status = fact_read_chunks();
    EXPECT_EQ(fact_close(), 0);
  }
  for (const auto& q : host.result().requests) {
    r.lines.push_back(q.line);
    r.codes.push_back(q.code);
  }
  r.breaches = host.result().breaches;
  r.progress = host.result().progress;
  EXPECT_EQ(fact_error_depth(), 0);
  std::remove(path.c_str());
  return r;
}

bool is_prefix(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

TEST(FactBytes, reverse_and_swap_convert_big_endian_numbers) {
  unsigned char b[3] = {1, 2, 3};
  fact_reverse_bytes(b, 3);
  EXPECT_EQ(b[0], 3);
  EXPECT_EQ(b[2], 1);
  fact_reverse_bytes(b, 1);
  EXPECT_EQ(b[0], 3);
  unsigned char f[12] = {0x3F, 0x80, 0, 0, 0xC0, 0, 0, 0, 0x42, 0xC8, 0, 0};  // 1, -2, 100
  fact_swap_floats(f, 1);
  float out[3];
  std::memcpy(out, f, 12);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[1], -2.0f);
  EXPECT_EQ(out[2], 100.0f);
  unsigned char d[24] = {0x3F, 0xF8, 0, 0, 0, 0, 0, 0};  // 1.5, 0, 0
  fact_swap_doubles(d, 1);
  double dd;
  std::memcpy(&dd, d, 8);
  EXPECT_EQ(dd, 1.5);
}

TEST(FactProgress, percentage_is_rounded_down_and_cannot_overflow) {
  struct row {
    std::uint64_t position, size;
    qlong percent;
  };
  const row rows[] = {{0, 0, 0},          {7, 0, 0},
                      {0, 10, 0},         {99, 100, 99},
                      {1, 3, 33},         {50, 100, 50},
                      {100, 100, 100},    {101, 100, 100},
                      {1ull << 40, 1ull << 41, 50},
                      {0xFFFFFFFFull * 3, 0xFFFFFFFFull * 4, 75},
                      {UINT64_MAX - 1, UINT64_MAX, 99}};
  for (const row& r : rows) EXPECT_EQ(fact_percent(r.position, r.size), r.percent) << r.position;
}

TEST(FactReader, reads_the_sample_file_whole) {
  const read_result r = read(sample_file());
  EXPECT_EQ(r.status, 0);
  // The second group's colour was defined by the first: no "shad" for it.
  EXPECT_EQ(r.codes, (std::vector<std::string>{"shad", "crsh", "shad", "crsh", "plyd", "crsh", "plyd"}));
  EXPECT_TRUE(r.breaches.empty()) << r.breaches[0];
  ASSERT_FALSE(r.progress.empty());
  EXPECT_EQ(r.progress.front(), 0);
  for (std::size_t i = 1; i < r.progress.size(); ++i) EXPECT_LE(r.progress[i - 1], r.progress[i]);
  // The first report, then one per chunk of the main sequence.
  EXPECT_EQ(r.progress.size(), 9u);
}

TEST(FactReader, header_and_group_structure_faults_give_3) {
  const bytes g = group(3, cord({{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}) + elements(1).face({0, 1, 1, 1}, {1, 2, 3, 0}).chunk());
  const bytes good_header_end = form("3DFL", form("FHDR", finf()));
  struct row {
    const char* what;
    bytes file;
    qlong status;
  };
  const row rows[] = {
      {"complete", fact_file(g), 0},
      {"header only", good_header_end, 0},
      {"empty file", {}, 3},
      {"not a FORM", chunk("FOR ", bytes(20, 0)), 3},
      {"first FORM of length 0", chunk_claiming("FORM", 0, id_bytes("3DFL") + form("FHDR", finf())), 3},
      {"not 3DFL", form("3DFX", form("FHDR", finf()) + g), 3},
      {"no FORM after 3DFL", form("3DFL", chunk("FHDR", finf())), 3},
      {"FHDR FORM of length 0", id_bytes("FORM") + be32(100) + id_bytes("3DFL") + chunk_claiming("FORM", 0, id_bytes("FHDR") + finf()), 3},
      {"not FHDR", form("3DFL", form("FHDX", finf()) + g), 3},
      {"FINF of length 0", form("3DFL", form("FHDR", chunk("FINF", {})) + g), 3},
      {"no FINF", form("3DFL", form("FHDR", chunk("NOTE", bytes(8, 0)))), 3},
      {"FINF cut off", bytes(good_header_end.begin(), good_header_end.end() - 1), 3},
      {"main FORM of length 0", fact_file(chunk_claiming("FORM", 0, id_bytes("GRUP"))), 3},
      {"main FORM shorter than its type", fact_file(chunk_claiming("FORM", 3, id_bytes("GRUP") + g)), 3},
      {"GRUP without FORM GHDR", fact_file(form("GRUP", chunk("GHDR", ginf(3)))), 3},
      {"GHDR FORM of length 0", fact_file(form("GRUP", chunk_claiming("FORM", 0, id_bytes("GHDR") + ginf(3)))), 3},
      {"not GHDR", fact_file(form("GRUP", form("GHDX", ginf(3)))), 3},
      {"GINF of length 0", fact_file(form("GRUP", form("GHDR", chunk("GINF", {})))), 3},
      {"no GINF in the GHDR", fact_file(form("GRUP", form("GHDR", chunk("NOTE", bytes(4, 0))) + ginf(3)) + g), 3},
      {"GINF running past the GHDR",
       fact_file(form("GRUP", chunk_claiming("FORM", 12, id_bytes("GHDR") + ginf(3))) + g), 3},
      {"foreign FORM of length 4", fact_file(chunk_claiming("FORM", 4, id_bytes("OTHR")) + g), 0},
  };
  for (const row& r : rows) {
    const read_result got = read(r.file);
    EXPECT_EQ(got.status, r.status) << r.what;
    EXPECT_TRUE(got.breaches.empty()) << r.what;
  }
}

TEST(FactReader, a_file_cut_at_any_byte_ends_cleanly_with_what_came_before) {
  const bytes full = sample_file();
  const read_result whole = read(full);
  ASSERT_EQ(whole.status, 0);
  const std::size_t header_end = form("3DFL", form("FHDR", chunk("VERS", {0, 1}) + finf(60))).size();
  for (std::size_t cut = 0; cut < full.size(); ++cut) {
    const read_result r = read(bytes(full.begin(), full.begin() + std::ptrdiff_t(cut)));
    EXPECT_EQ(r.status, cut < header_end ? 3 : 0) << "cut at " << cut;
    EXPECT_TRUE(is_prefix(r.lines, whole.lines)) << "cut at " << cut;
    EXPECT_TRUE(r.breaches.empty()) << "cut at " << cut;
  }
}

TEST(FactReader, corrupt_lengths_never_send_the_walk_backwards_or_past_the_file) {
  const bytes full = sample_file();
  const std::vector<std::size_t> fields = length_fields(full);
  ASSERT_GE(fields.size(), 15u);
  const std::uint32_t values[] = {0, 1, 3, 4, 5, 11, 0x7FFFFFFF, 0x80000000, 0xFFFFFFF8, 0xFFFFFFFC, 0xFFFFFFFF};
  for (std::size_t at : fields) {
    for (std::uint32_t v : values) {
      bytes f = full;
      for (int i = 0; i < 4; ++i) f[at + std::size_t(i)] = (unsigned char)(v >> (24 - 8 * i));
      allocation_failure none(0);
      const read_result r = read(f);
      EXPECT_TRUE(r.status == 0 || r.status == 3) << "field at " << at << " = " << v << ": " << r.status;
      EXPECT_TRUE(r.breaches.empty()) << "field at " << at << " = " << v << ": " << r.breaches[0];
      EXPECT_LE(largest_allocation(), 2 * f.size()) << "field at " << at << " = " << v;
      for (std::size_t i = 1; i < r.progress.size(); ++i) EXPECT_LE(r.progress[i - 1], r.progress[i]);
    }
  }
}

TEST(FactReader, the_group_vertex_count_comes_from_the_last_ginf) {
  struct row {
    const char* what;
    bytes file;
    std::vector<std::size_t> points;  // npoints of each polyhedron (none without a face of 3 points)
  };
  const bytes face = elements(1).face({0, 1, 2, 3}, {1, 2, 3, 0}).chunk();
  const bytes four = cord({{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}});
  auto short_ginf_group = [&](std::size_t size) {
    return form("GRUP", form("GHDR", chunk("GINF", bytes(size, 0x01))) +
                            four + face);
  };
  const row rows[] = {
      {"two ELEM in one group", fact_file(group(4, four + face + four + face)), {4, 4}},
      {"the next group's count", fact_file(group(4, four + face) + group(3, four + face)), {4, 3}},
      {"a GINF of 3 bytes gives 0", fact_file(short_ginf_group(3)), {}},
      {"a GINF of 1 byte gives 0", fact_file(short_ginf_group(1)), {}},
      {"a short GINF after a long one", fact_file(group(4, four + face) + short_ginf_group(2)), {4}},
      {"no group at all", fact_file(form("XTRA", {}) + four + face), {}},
  };
  for (const row& r : rows) {
    static int n = 0;
    const std::string path = write_file("fact_ginf_" + std::to_string(++n) + ".fac", r.file);
    fact_host host;
    ASSERT_EQ(fact_open(path.c_str(), host.request, &host), 0);
    EXPECT_EQ(fact_read_chunks(), 0) << r.what;
    fact_close();
    std::vector<std::size_t> got;
    for (const auto* p : host.result().of("plyd")) got.push_back(p->points.size());
    EXPECT_EQ(got, r.points) << r.what;
    EXPECT_TRUE(host.result().breaches.empty()) << r.what;
  }
}

// Random damage anywhere in the file: never a crash, a hang or a breach.
TEST(FactReader, random_damage_ends_in_a_clear_status) {
  const bytes full = sample_file();
  std::uint32_t seed = 12345;
  auto next = [&]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int round = 0; round < 3000; ++round) {
    bytes f = full;
    const int hits = 1 + int(next() % 4);
    for (int h = 0; h < hits; ++h) f[next() % f.size()] = (unsigned char)next();
    if (next() % 4 == 0) f.resize(next() % f.size());
    allocation_failure none(0);
    const read_result r = read(f);
    EXPECT_TRUE(r.status == 0 || r.status == 3) << "round " << round << ": " << r.status;
    EXPECT_TRUE(r.breaches.empty()) << "round " << round << ": " << r.breaches[0];
    EXPECT_LE(largest_allocation(), 2 * f.size()) << "round " << round;
  }
}

TEST(FactReader, elem_skip_lengths_inside_the_chunk_stay_inside_it) {
  const bytes data = elements(1).face({0, 1, 2, 3}, {1, 2, 3, 0}).raw({0, 9, 0xFF, 0xFF, 0xFF, 0xF0}).data();
  const read_result r = read(fact_file(group(3, cord({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}) + chunk("ELEM", data))));
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.lines.size(), 3u);  // the face before the broken skip element survives
}

TEST(FactReader, failures_of_file_memory_and_host_become_the_status) {
  {
    fact_host host;
    EXPECT_EQ(fact_open("/nonexistent/dir/model.fac", host.request, &host), 2);
    EXPECT_FALSE(fact_is_open());
    EXPECT_EQ(fact_read_chunks(), 2);
    EXPECT_EQ(fact_close(), 0);
  }
  {
    // The first allocation of the walk is the CORD buffer.
    allocation_failure fail(1);
    EXPECT_EQ(read(sample_file()).status, 9);
  }
  {
    testhost::options opts;
    opts.progress_answers[1] = 99;  // the first report's answer is not used
    EXPECT_EQ(read(sample_file(), opts).status, 0);
  }
  {
    testhost::options opts;
    opts.progress_answers[4] = 5;  // a host's 5 is not the end of the file
    const read_result r = read(sample_file(), opts);
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.progress.size(), 4u);
  }
  {
    testhost::options opts;
    opts.request_answers["plyd"][1] = 12;
    const read_result r = read(sample_file(), opts);
    EXPECT_EQ(r.status, 12);
    EXPECT_EQ(r.lines.size(), 5u);  // nothing after the refused polyhedron
  }
}

TEST(FactReader, a_stream_error_gives_32) {
  // A stream that cannot be read: opened for writing only.
  const std::string path = write_file("write_only.fac", fact_file({}));
  std::FILE* f = std::fopen(path.c_str(), "ab");
  ASSERT_NE(f, nullptr);
  fact_host host;
  ASSERT_EQ(fact_open_stream(f, host.request, &host), 0);
  EXPECT_EQ(fact_read_chunks(), 32);
  EXPECT_EQ(fact_close(), 0);
}

// A folder is no file to import: refused when opened, never read.
TEST(FactReader, a_folder_is_refused_with_2) {
  const std::string dir = testkit::fixture_path("fact_folder.fac");
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  fact_host host;
  EXPECT_EQ(fact_open(dir.c_str(), host.request, &host), 2);
  EXPECT_FALSE(fact_is_open());
  EXPECT_EQ(fact_read_chunks(), 2);
  rmdir(dir.c_str());
}

}  // namespace
