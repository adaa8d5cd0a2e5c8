// The reader over whole fixture files in both byte orders: what reaches the
// host, in which order, and the statuses of damaged, cut or hostile files.
#include "vmd_run.h"
#include "vmd_sample.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace vmd_test;

TEST(VmdReader, sample_model_in_both_byte_orders) {
  std::string difference;
  const outcome r = run_both(sample_file(), &difference);
  EXPECT_EQ(difference, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.result.breaches.empty()) << r.result.breaches[0];
  const std::vector<std::string> expected = {"shad", "shan", "shad", "shan", "ligh", "mlgt", "came", "came",
                                             "laye", "crla", "gpgn", "plsm", "plyd", "plin", "laye", "crla"};
  EXPECT_EQ(r.codes, expected);
  // Progress: one tick per visited entity (face, mesh, outline), then 100.
  EXPECT_EQ(r.result.progress, (std::vector<qlong>{1, 2, 3, 100}));
}

TEST(VmdReader, other_marks_mean_big_endian) {
  const vmd_file f = sample_file();
  const outcome little = run(f.write(false));
  for (const std::vector<int>& mark : {std::vector<int>{1, 1}, std::vector<int>{0, 0}}) {
    vmd_file g = f;
    g.mark = mark;
    EXPECT_EQ(run(g.write(true)).lines, little.lines) << mark[0] << mark[1];
  }
  // The big-endian mark on a little-endian file: every number reads reversed,
  // the sizes run past the end of the file.
  vmd_file wrong = f;
  wrong.mark = {0, 1};
  const outcome r = run(wrong.write(false));
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(r.codes.empty());
}

TEST(VmdReader, version_gate) {
  struct row {
    int version;
    qlong status;
    bool sends;
  };
  for (const row& r : {row{0x507, 3, false}, row{0x508, 0, true}, row{0x600, 0, true}, row{-1, 3, false}}) {
    vmd_file f = sample_file();
    f.version = r.version;
    std::string difference;
    const outcome o = run_both(f, &difference);
    EXPECT_EQ(difference, "");
    EXPECT_EQ(o.status, r.status) << r.version;
    EXPECT_EQ(!o.codes.empty(), r.sends) << r.version;
  }
}

TEST(VmdReader, optional_blocks_absent_with_flag_a_clear) {
  vmd_file f = sample_file();
  f.optional_blocks = false;
  f.records16 = 5;  // n is still read; nothing follows it
  std::string difference;
  const outcome o = run_both(f, &difference);
  EXPECT_EQ(difference, "");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.codes, run(sample_file().write(false)).codes);
}

TEST(VmdReader, sections_present_or_not) {
  struct row {
    bool extras, expo, thumbnail;
  };
  for (const row& r : {row{false, false, false}, row{true, false, false}, row{true, true, false},
                       row{true, false, true}}) {
    vmd_file f = sample_file();
    f.extras = r.extras;
    f.expo = r.expo;
    f.thumbnail = r.thumbnail;
    std::string difference;
    const outcome o = run_both(f, &difference);
    EXPECT_EQ(difference, "");
    EXPECT_EQ(o.status, 0) << r.extras << r.expo << r.thumbnail;
    EXPECT_EQ(o.result.of("ligh").size(), r.extras ? 1u : 0u);
    EXPECT_EQ(o.result.of("came").size(), r.extras ? 2u : 0u);
    EXPECT_EQ(o.result.of("gpgn").size(), 1u);
  }
}

TEST(VmdReader, empty_and_repeated_counts_in_sections) {
  vmd_file f = sample_file();
  f.document_records = 0;
  f.records16 = 0;
  f.records64 = 0;
  f.picz_entries = 3;
  f.palette_entries = 0;
  f.pictures = 4;
  f.gdlc_sections = 0;
  std::string difference;
  const outcome o = run_both(f, &difference);
  EXPECT_EQ(difference, "");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.codes, run(sample_file().write(false)).codes);
}

// A file cut anywhere: never a crash, status 3, and what was sent is the
// start of what the whole file sends (geometry only once the file is read).
TEST(VmdReader, cut_at_every_byte) {
  const vmd_file f = sample_file();
  for (bool big : {false, true}) {
    const bytes whole = f.write(big);
    const outcome full = run(whole);
    ASSERT_EQ(full.status, 0);
    for (std::size_t n = 0; n < whole.size(); ++n) {
      const bytes cut(whole.begin(), whole.begin() + long(n));
      const outcome o = run(cut);
      ASSERT_EQ(o.status, 3) << n;
      ASSERT_TRUE(o.result.breaches.empty()) << n << " " << o.result.breaches[0];
      ASSERT_LE(o.codes.size(), full.codes.size()) << n;
      for (std::size_t i = 0; i < o.codes.size(); ++i) ASSERT_EQ(o.codes[i], full.codes[i]) << n;
      for (const std::string& code : o.codes) ASSERT_NE(code, "laye") << n;
    }
  }
}

TEST(VmdReader, shaders_sent_before_a_cut_in_the_extras) {
  const vmd_file f = sample_file();
  vmd_file no_extras = f;
  no_extras.extras = false;
  const bytes whole = f.write(false);
  const std::size_t extras_start = no_extras.write(false).size();
  const bytes cut(whole.begin(), whole.begin() + long(extras_start + 20));
  const outcome o = run(cut);
  EXPECT_EQ(o.status, 3);
  EXPECT_EQ(o.codes, (std::vector<std::string>{"shad", "shan", "shad", "shan"}));
}

TEST(VmdReader, no_objects_and_empty_file) {
  vmd_file f = sample_file();
  f.objects.clear();
  const outcome none = run(f.write(false));
  EXPECT_EQ(none.status, 3);
  EXPECT_TRUE(none.codes.empty());
  EXPECT_EQ(run(bytes()).status, 3);
  EXPECT_EQ(run(bytes(511, 0)).status, 3);
}

// The count is unsigned: 0x8000 objects are all read and each gets its layer.
TEST(VmdReader, object_count_of_0x8000) {
  vmd_file f;
  f.extras = false;
  f.shaders = {plain_shader("only")};
  f.objects.resize(0x8000);
  for (object& o : f.objects) o.descriptor_flags = 0;
  const outcome o = run(f.write(true));
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.result.of("laye").size(), 0x8000u);
  EXPECT_EQ(o.result.of("shad").size(), 1u);
  EXPECT_EQ(o.result.of("crla").back()->index, 0x7FFF);
}

// A block size larger than the rest of the file is a cut file: nothing is
// allocated for it and the import ends with 3 before any geometry.
TEST(VmdReader, hostile_block_sizes) {
  for (int k = 0; k < 9; ++k) {
    for (std::uint32_t size : {0xFFFFFFFFu, 0x7FFFFFF0u, 100000u}) {
      vmd_file f = sample_file();
      object& o = f.objects[0];
      o.raw_sizes = true;
      for (int b = 0; b < 9; ++b) o.sizes[b] = std::uint32_t(o.block(b).size());
      o.sizes[k] = size;
      const outcome r = run(f.write(k % 2 == 0));
      EXPECT_EQ(r.status, 3) << k << " " << size;
      EXPECT_TRUE(r.result.of("laye").empty());
    }
  }
}

// Hostile counts in the document and the tagged sections end in 3, quickly.
TEST(VmdReader, hostile_section_counts) {
  const std::pair<const char*, std::uint32_t> rows[] = {
      {"N", 0xFFFF},          {"n", 0xFFFFFFFF},       {"m", 0x7FFFFFFF},       {"picz", 0x7FFFFFFF},
      {"palettes", 0x7FFFFFFF}, {"pictures", 0xFFFFFFFF}, {"gdlc", 0xFFFFFFFF}, {"m", 0x04000001}};
  for (const auto& r : rows) {
    vmd_file f = sample_file();
    f.declared[r.first] = r.second;
    const outcome o = run(f.write(r.second % 2 == 0));
    EXPECT_EQ(o.status, 3) << r.first;
    EXPECT_TRUE(o.result.of("laye").empty()) << r.first;
  }
}

TEST(VmdReader, negative_signed_section_counts_read_nothing) {
  vmd_file f = sample_file();
  f.palette_entries = 0;
  bytes file = f.write(false);
  // The palette count sits right after its tag and flag: make it -1.
  const std::string tag = "PALETTES_POS";
  auto at = std::search(file.begin(), file.end(), tag.begin(), tag.end());
  ASSERT_NE(at, file.end());
  const std::size_t count = std::size_t(at - file.begin()) + tag.size() + 1;
  for (int i = 0; i < 4; ++i) file[count + i] = 0xFF;
  const outcome o = run(file);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.codes, run(f.write(false)).codes);
}

// A section's own flag decides, whatever the header says.
TEST(VmdReader, section_flag_overrides_the_header) {
  vmd_file f = sample_file();
  f.picz_entries = 2;
  bytes file = f.write(false);
  const std::string tag = "PICZ";
  auto at = std::search(file.begin(), file.end(), tag.begin(), tag.end());
  ASSERT_NE(at, file.end());
  const std::size_t flag = std::size_t(at - file.begin()) + 4;
  // Write the section's numbers big-endian and set its flag.
  file[flag] = 1;
  std::size_t p = flag + 1;
  auto big32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) file[p + i] = std::uint8_t(v >> (24 - 8 * i));
    p += 4;
  };
  big32(2);
  for (int e = 0; e < 2; ++e) {
    big32(2);
    big32(3);
    p += 24;
  }
  const outcome o = run(file);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.codes, run(f.write(false)).codes);
}

// Block 8 shorter than 316 bytes: 316 bytes are taken from the file.
TEST(VmdReader, short_block8_consumes_316_bytes) {
  vmd_file f = sample_file();
  object& o = f.objects[0];
  o.raw_sizes = true;
  for (int b = 0; b < 8; ++b) o.sizes[b] = std::uint32_t(o.block(b).size());
  o.sizes[8] = 100;
  o.blocks[8].zeros(316);
  std::string difference;
  const outcome r = run_both(f, &difference);
  EXPECT_EQ(difference, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.codes, run(sample_file().write(false)).codes);
}

TEST(VmdReader, block8_with_records) {
  vmd_file f = sample_file();
  seq& b8 = f.objects[0].blocks[8];
  b8.zeros(4).u32(5).zeros(8).u32(2 * 104).u32(2).u32(3).zeros(316 - 28);
  for (int i = 0; i < 2; ++i) {
    for (int k = 0; k < 12; ++k) b8.f64(k);
    b8.zeros(8).u32(1).zeros(4);
  }
  std::string difference;
  const outcome r = run_both(f, &difference);
  EXPECT_EQ(difference, "");
  EXPECT_EQ(r.status, 0);
}

// A refused request stops the conversion; the import still ends with 0.
TEST(VmdReader, refusals_stop_the_conversion_with_status_0) {
  testhost::options opts;
  opts.request_answers["gpgn"][1] = 7;
  const outcome o = run(sample_file().write(false), opts);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.codes.back(), "gpgn");
  testhost::options progress;
  progress.progress_answers[2] = 1;
  const outcome p = run(sample_file().write(true), progress);
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.codes.back(), "gpgn");
  EXPECT_EQ(p.result.progress, (std::vector<qlong>{1, 2, 100}));
}

TEST(VmdReader, document_refusals_skip_only_the_name) {
  testhost::options opts;
  opts.request_answers["shad"][1] = 1;
  opts.request_answers["ligh"][1] = 1;
  const outcome o = run(sample_file().write(false), opts);
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(o.result.breaches.empty()) << o.result.breaches[0];
  const std::vector<std::string> head(o.codes.begin(), o.codes.begin() + 6);
  EXPECT_EQ(head, (std::vector<std::string>{"shad", "shad", "shan", "ligh", "came", "came"}));
}

// Allocation n (1-based) from now on fails.
int failing_allocation = 0, allocations = 0;
std::uint8_t* failing_allocator(std::size_t size) {
  return ++allocations == failing_allocation ? nullptr : new (std::nothrow) std::uint8_t[size];
}

struct failing_blocks {
  explicit failing_blocks(int n) {
    failing_allocation = n;
    allocations = 0;
    vmd::set_block_allocator(failing_allocator);
  }
  ~failing_blocks() { vmd::set_block_allocator(nullptr); }
};

// An object whose block cannot be allocated is dropped; the reader steps
// over its blocks and still gives the next objects their own descriptors.
TEST(VmdReader, an_object_without_memory_is_dropped_in_step) {
  vmd_file f;
  f.shaders = {plain_shader("s")};
  for (const char* name : {"a", "b", "c"}) {
    object o;
    o.name = name;
    square(o, 0, 0, 0);
    f.objects.push_back(o);
  }
  for (bool big : {false, true}) {
    outcome r;
    {
      failing_blocks fail(4);  // object b's list block (three blocks per object)
      r = run(f.write(big));
    }
    EXPECT_EQ(r.status, 9);
    EXPECT_TRUE(r.result.breaches.empty()) << r.result.breaches[0];
    const auto layers = r.result.of("laye");
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0]->name, "a");
    EXPECT_EQ(layers[1]->name, "c");
    EXPECT_EQ(r.result.of("gpgn").size(), 2u);
    EXPECT_EQ(r.result.of("crla")[1]->index, 1);
  }
  // Without memory for the shader block the import ends there.
  failing_blocks fail(10);
  const outcome r = run(f.write(false));
  EXPECT_EQ(r.status, 9);
  EXPECT_TRUE(r.codes.empty());
}

// Light and camera blocks larger than 65535 bytes are sent whole.
TEST(VmdReader, large_light_and_camera_blocks) {
  vmd_file f = sample_file();
  f.cameras.resize(600, f.cameras[0]);
  f.lights.resize(400, f.lights[0]);
  std::string difference;
  const outcome r = run_both(f, &difference);
  EXPECT_EQ(difference, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.result.of("came").size(), 600u);
  EXPECT_EQ(r.result.of("ligh").size(), 400u);
  EXPECT_EQ(r.result.of("mlgt").size(), 400u);
  EXPECT_EQ(r.result.of("came")[1]->as<camera_record>().flags & 1u, 1u);  // current camera 1
}

}  // namespace
