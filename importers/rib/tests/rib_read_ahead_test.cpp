// The read-ahead changes nothing: every import and every token stream is the
// same with it as without it, also where lists cross buffer ends, where
// objects are replayed from far behind, where the file is cut short, where
// reads or allocations fail, and where the host stops the import.
#include "rib_export.h"
#include "rib_lexer.h"
#include "rib_session.h"

#include "error_frame.h"
#include "testkit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

namespace {

constexpr std::size_t block = 1 << 16;  // the lexer's buffer

// Sets the switches for one import and puts them back.
class switches {
 public:
  explicit switches(bool ahead, std::int64_t reads_fail_from = -1, std::size_t read_size = block) {
    rib::rib_read_ahead_from = ahead ? 0 : -1;
    rib::rib_reads_fail_from = reads_fail_from;
    rib::rib_read_size = read_size;
  }
  ~switches() {
    rib::rib_read_ahead_from = saved_from_;
    rib::rib_reads_fail_from = saved_fail_;
    rib::rib_read_size = saved_size_;
  }

 private:
  std::int64_t saved_from_ = rib::rib_read_ahead_from;
  std::int64_t saved_fail_ = rib::rib_reads_fail_from;
  std::size_t saved_size_ = rib::rib_read_size;
};

struct outcome {
  qlong status = 0;
  std::vector<std::string> transcript;
  bool operator==(const outcome& o) const { return status == o.status && transcript == o.transcript; }
};

std::ostream& operator<<(std::ostream& s, const outcome& o) {
  s << "status " << o.status << ", " << o.transcript.size() << " lines";
  return s;
}

outcome import_file(const std::string& path, bool ahead, const testhost::options& o = {},
                    std::int64_t reads_fail_from = -1, std::size_t read_size = block) {
  switches on(ahead, reads_fail_from, read_size);
  testkit::unit_host host(o);
  rib::host_export exporter(&host);
  outcome r;
  r.status = rib::rib_session_init(path.c_str(), &exporter);
  if (r.status == 0) r.status = rib::rib_session_run();
  rib::rib_session_free();
  r.transcript = host.finish().transcript;
  return r;
}

void expect_same_import(const std::string& path, const char* what, std::size_t read_size = block) {
  const outcome without = import_file(path, false, {}, -1, read_size);
  const outcome with = import_file(path, true, {}, -1, read_size);
  EXPECT_TRUE(with == without) << what << ": " << with << " instead of " << without;
}

// Everything the parser sees of the token stream: each token's kind, line,
// start, the position after it, its number's bits or its text. Bracketed
// lists go through the number runs with run lengths that vary; every so
// often an object replay is played: a seek far back, a limit, the tokens up
// to it, and the seek back.
std::string token_trace(const std::string& path, bool ahead, std::size_t read_size) {
  switches on(ahead, -1, read_size);
  rib::rib_lexer lx(path.c_str());
  std::string t;
  auto note = [&](const char* tag) {
    std::uint64_t bits;
    std::memcpy(&bits, &lx.number, sizeof bits);
    t += tag + std::to_string(lx.kind) + " " + std::to_string(lx.line) + " " + std::to_string(lx.token_start()) + " " +
         std::to_string(lx.tell()) + " ";
    t += lx.kind == rib::tk_number ? std::to_string(bits) : lx.kind == rib::tk_identifier ? lx.text : "";
    t += '\n';
  };
  static const long runs[] = {1, 3, 48, 7, 2, 100};
  double out[100];
  int run = 0;
  // One token, a list's numbers with it: false at the end.
  auto step = [&](const char* tag) {
    const short k = lx.next_token();
    note(tag);
    if (k == rib::tk_end) return false;
    if (k == rib::tk_quote) {
      lx.read_string('"');
      t += std::string(lx.text) + "\n";
      lx.next_token();
    }
    if (k == rib::tk_open_bracket) {
      for (;;) {
        const long n = runs[run++ % 6];
        const long got = lx.next_numbers_in_buffer(out, n);
        for (long i = 0; i < got; ++i) {
          std::uint64_t bits;
          std::memcpy(&bits, &out[i], sizeof bits);
          t += std::to_string(bits) + ",";
        }
        note("n");
        if (got < n) break;
      }
      if (run % 5 == 0 && lx.next_number_in_buffer()) note("1");
    }
    return true;
  };
  std::vector<std::int64_t> starts;
  for (long tokens = 1; step("t"); ++tokens) {
    if (tokens % 40 == 0) starts.push_back(lx.tell());
    if (tokens % 300 == 0 && starts.size() > 20) {
      const std::int64_t back = lx.tell();
      const std::int64_t from = starts[starts.size() - 20 + tokens / 300 % 20];
      lx.set_limit(from + 301 + tokens % 500);
      lx.seek(from);
      while (step("r")) {
      }
      lx.set_limit(-1);
      lx.seek(back);
    }
  }
  return t;
}

void expect_same_everything(const std::string& path, const char* what, std::size_t read_size = block) {
  expect_same_import(path, what, read_size);
  const std::string with = token_trace(path, true, read_size), without = token_trace(path, false, read_size);
  if (with == without) return;
  std::size_t i = 0;
  while (i < with.size() && i < without.size() && with[i] == without[i]) ++i;
  const std::size_t from = without.rfind('\n', i) == std::string::npos ? 0 : without.rfind('\n', i) + 1;
  ADD_FAILURE() << what << ": the token streams differ at byte " << i << ": "
                << without.substr(from, i - from + 40) << " | " << with.substr(from, i - from + 40);
}

// A scene like the benchmark's: meshes and polygons of short numbers, some
// decimals, comments and strings with brackets in them, objects instanced
// from far behind.
std::string scene(int parts) {
  std::string s = "##RenderMan RIB\nversion 3.03\nObjectBegin 1\nPolygon \"P\" [0 0 0 1 0 0 1 1 0]\nObjectEnd\n";
  s += "WorldBegin\n";
  unsigned seed = 7;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  for (int i = 0; i < parts; ++i) {
    switch (i % 5) {
      case 0: {
        s += "PatchMesh \"bilinear\" 3 \"nonperiodic\" 2 \"nonperiodic\" \"P\" [";
        for (int j = 0; j < 18; ++j) s += std::to_string(int(next() % 120) - 20) + (j % 6 == 5 ? "\n  " : " ");
        s += "]\n";
        break;
      }
      case 1: {
        s += "Polygon \"P\" [";
        for (int j = 0; j < 12; ++j) s += std::to_string(next() % 1000 / 100.0).substr(0, 4 + j % 3) + "\t";
        s += "1e2 -.5 3.25E-1]\n";
        break;
      }
      case 2: s += "# a comment [1 2 3 and more\nColor [0.5 1 .25]\nSurface \"plastic\" \"Ks\" [.5]\n"; break;
      case 3: s += "Attribute \"identifier\" \"name\" [\"x[1 2 3\"] \"st [4 5\" [6 7]\nTranslate 1 2 3\n"; break;
      default: s += i % 35 == 4 ? "ObjectInstance 1\n" : "Sphere 1 -1 1 360\n"; break;
    }
  }
  return s + "WorldEnd\n";
}

TEST(RibReadAhead, ScenesCorpusAndExamplesImportTheSame) {
  testkit::fixture_file f("rib_ra_scene.rib", scene(16000));
  expect_same_everything(f.path, "scene");
  // Short reads: a buffer end every few tokens.
  for (const std::size_t read_size : {std::size_t(61), std::size_t(1000), std::size_t(4093)})
    expect_same_everything(f.path, ("scene read by " + std::to_string(read_size)).c_str(), read_size);
  std::vector<std::string> files;
  const std::string here = __FILE__;
  const std::string examples = here.substr(0, here.rfind('/')) + "/../examples";
  const char* corpus = std::getenv("QUILAN_CORPUS_DIR");
  for (const std::string& dir : {examples, corpus ? std::string(corpus) + "/rib" : std::string()}) {
    if (DIR* d = dir.empty() ? nullptr : opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".rib") == 0) files.push_back(dir + "/" + name);
      }
      closedir(d);
    }
  }
  EXPECT_FALSE(files.empty());
  for (const std::string& path : files) {
    expect_same_everything(path, path.c_str());
    expect_same_everything(path, path.c_str(), 97);
  }
}

// Lists of every kind of number placed across the first two buffer ends (the
// one read here, the one read ahead) at each offset of a window, so that
// numbers begin, end and are cut there.
TEST(RibReadAhead, ListsAcrossABufferEnd) {
  const std::string lists[] = {
      "Polygon \"P\" [1 22 -3 4.5 0.25 1e3 7 -.5 12345678901234567 1.5e-3 8 9]\n",
      "Color [1\n0\n\n.5]\n",
      "Polygon \"P\" [0 0 0 1 0 0 1 1 0] \"st\" [1 2 3 4 5 6]\n",
  };
  for (const std::string& list : lists) {
    for (std::size_t shift = 0; shift < list.size() + 4; ++shift) {
      std::string s = "WorldBegin\n";
      const std::string pad = "# [1 2 3] padding that the lexer skips as a comment\n";
      for (const std::size_t end : {block, 2 * block}) {
        while (s.size() + pad.size() < end - shift) s += pad;
        s += std::string(end - shift - s.size(), ' ') + list;
      }
      s += scene(60);
      testkit::fixture_file f("rib_ra_cross.rib", s);
      expect_same_everything(f.path, (list + std::to_string(shift)).c_str());
    }
  }
}

TEST(RibReadAhead, HostileNumbersInLists) {
  const std::string hostile[] = {
      std::string(100000, '7'),
      std::string("1") + std::string(1, '\0') + "2",
      "-",
      "1e",
      ".",
      "-.",
      "1e+",
      "1.2.3",
      "1e999",
      "0." + std::string(400, '0') + "1",
  };
  for (const std::string& h : hostile) {
    for (const std::size_t at : {std::size_t(1000), block + 1000, 2 * block - 3, 2 * block - 1}) {
      std::string s = "WorldBegin\n";
      while (s.size() < at) s += "# padding [4 5 6] skipped as a comment\n";
      s.resize(at, ' ');
      s += "Polygon \"P\" [0 0 0 " + h + " 1 0 1 1 0]\n" + scene(400);
      testkit::fixture_file f("rib_ra_hostile.rib", s);
      expect_same_everything(f.path, h.substr(0, 20).c_str());
    }
  }
}

TEST(RibReadAhead, TruncatedFiles) {
  const std::string s = scene(4000);
  ASSERT_GT(s.size(), 3 * block);
  std::vector<std::size_t> lengths;
  for (std::size_t len = 0; len < s.size(); len += len < 3 * block ? 4099 : 50021) lengths.push_back(len);
  for (std::size_t end = block; end < s.size(); end += block)
    for (const std::size_t len : {end - 2, end - 1, end, end + 1, end + 2}) lengths.push_back(len);
  for (const std::size_t len : lengths) {
    testkit::fixture_file f("rib_ra_cut.rib", s.substr(0, len));
    expect_same_import(f.path, std::to_string(len).c_str());
  }
}

// Reads failing from a position on: the same status, at the same point, also
// where the thread has read past the failure and the import ends before it.
TEST(RibReadAhead, ReadFailures) {
  testkit::fixture_file f("rib_ra_fail.rib", scene(3000));
  std::string bad = scene(300);
  bad.insert(bad.find('\n', bad.size() / 2) + 1, "Sphere 1 x\n");
  testkit::fixture_file g("rib_ra_fail_syntax.rib", bad + scene(3000));
  for (const testkit::fixture_file* file : {&f, &g}) {
    for (std::int64_t at = 0; at < 6 * std::int64_t(block); at += std::int64_t(block) / 2) {
      const outcome without = import_file(file->path, false, {}, at);
      const outcome with = import_file(file->path, true, {}, at);
      EXPECT_EQ(with, without) << at;
    }
  }
  EXPECT_EQ(import_file(f.path, true, {}, 2 * block).status, -1998);
  EXPECT_EQ(import_file(g.path, true, {}, 3 * block).status, -1997);
}

// Each allocation failing in turn: one of the read-ahead's gives the import
// as it is without read-ahead; any other, what the same allocation's failure
// gives without read-ahead.
TEST(RibReadAhead, AllocationFailures) {
  testkit::fixture_file f("rib_ra_alloc.rib", scene(1200));
  const outcome plain = import_file(f.path, false);
  ASSERT_EQ(plain.status, 0);
  std::vector<outcome> without, with;
  for (const bool ahead : {false, true}) {
    for (int n = 1;; ++n) {
      testkit::allocation_failure fail(n, &import_support::set_allocator);
      const outcome r = import_file(f.path, ahead);
      (ahead ? with : without).push_back(r);
      if (testkit::allocation_failure::made() < n) break;  // none failed
    }
  }
  ASSERT_GT(with.size(), without.size());
  // The read-ahead's allocations come in one group, at some index.
  const std::size_t extra = with.size() - without.size();
  bool found = false;
  for (std::size_t at = 0; at < without.size() && !found; ++at) {
    bool same = true;
    for (std::size_t i = 0; i < with.size() && same; ++i)
      same = with[i] == (i < at ? without[i] : i < at + extra ? plain : without[i - extra]);
    found = same;
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(without.front().status, -1999);  // the failures are real ones
}

TEST(RibReadAhead, HostStopsTheImport) {
  testkit::fixture_file f("rib_ra_cancel.rib", scene(6000));
  std::size_t reports = 0;
  {
    switches off(false);
    testkit::unit_host host;
    rib::host_export exporter(&host);
    ASSERT_EQ(rib::rib_session_init(f.path.c_str(), &exporter), 0);
    ASSERT_EQ(rib::rib_session_run(), 0);
    rib::rib_session_free();
    reports = host.finish().progress_count;
  }
  ASSERT_GT(reports, 4u);
  for (const std::size_t report : {std::size_t(1), std::size_t(2), reports / 2, reports - 1}) {
    testhost::options o;
    o.progress_answers[int(report)] = 1;
    const outcome without = import_file(f.path, false, o);
    const outcome with = import_file(f.path, true, o);
    EXPECT_NE(without.status, 0);
    EXPECT_EQ(with, without) << report;
  }
}

// A lexer closed or destroyed while its thread reads ahead joins it.
TEST(RibReadAhead, CloseAndDestroyMidFile) {
  testkit::fixture_file f("rib_ra_close.rib", scene(6000));
  switches on(true);
  for (int stop_after : {1, 3000, 20000}) {
    rib::rib_lexer lx(f.path.c_str());
    for (int i = 0; i < stop_after && lx.next_token() != rib::tk_end; ++i) {
    }
    if (stop_after == 3000) {
      lx.close();
      EXPECT_EQ(lx.next_token(), rib::tk_end);
    }
  }
}

}  // namespace
