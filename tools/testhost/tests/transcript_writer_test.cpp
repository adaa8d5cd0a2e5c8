// The transcript writer: what it writes with several threads, small blocks
// and blocks finished out of order is the transcript the recorder keeps.
#include "testhost.h"
#include "transcript_writer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Sends a mixed sequence of requests (point lists of every size, lists of
// doubles, names with escapes, breaches) to a recorder with these options.
void send_requests(const testhost::options& o) {
  testhost::recorder rec(o);
  // A plain line holding the bytes that mark packed numbers.
  rec.add_line(std::string("plugin a\x01" "b\x02" "c\x03" "d\x01.plg"));
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> coord(-1e4, 1e4);
  std::vector<host_point> pts;
  for (int i = 0; i < 3000; ++i) {
    if (i % 97 == 0) {
      layer_record l;
      std::memset(&l, 0, sizeof l);
      const std::string name = "layer \"" + std::to_string(i) + "\"\x01";
      l.name = name.c_str();
      rec.request(&l, req::laye);
    }
    pts.resize(std::size_t(i % 41 == 0 ? 2000 : i % 9));
    for (host_point& p : pts) {
      // Random bit patterns too: NaNs, infinities, subnormals.
      if (rng() % 8 == 0) {
        const std::uint64_t bits = rng();
        std::memcpy(&p.x, &bits, sizeof bits);
      } else {
        p.x = coord(rng);
      }
      p.y = double(std::int64_t(rng() % 2001) - 1000) / 8;
      p.z = i % 2 ? 0.0 : -0.0;
    }
    polygon_record r;
    std::memset(&r, 0, sizeof r);
    r.npoints = qlong(pts.size());
    r.points = pts.data();
    r.shader = i % 13 == 0 ? 5 : -1;  // a breach now and then
    rec.request(&r, i % 3 ? req::plin : req::plgn);
    if (i % 50 == 0) rec.progress(i / 30);
    if (i % 200 == 0) {  // lists of doubles: NURBS points and knots, bases, matrices
      patch_basis_record base;
      std::memset(&base, 0, sizeof base);
      for (int k = 0; k < 16; ++k) base.u_basis[k] = base.v_basis[k] = coord(rng) / 3;
      rec.request(&base, req::base);
      std::vector<double> control(3 * 4 * 4), u_knots(3 + 2), v_knots(4 + 3);
      for (double& d : control) d = coord(rng) / 7;
      for (std::size_t k = 0; k < u_knots.size(); ++k) u_knots[k] = double(k) / 3;
      for (std::size_t k = 0; k < v_knots.size(); ++k) v_knots[k] = double(k) * 0.1;
      nurbs_record n{2, 3, 3, 4, control.data(), u_knots.data(), v_knots.data(), -1};
      rec.request(&n, req::nurb);
      quadric_surface_record q;
      std::memset(&q, 0, sizeof q);
      for (int k = 0; k < 16; ++k) q.matrix[k] = coord(rng) / 11;
      q.radius = 1.0 / 3;
      q.shader = -1;
      rec.request(&q, req::cylm);
      bicubic_patch_record patch;
      std::memset(&patch, 0, sizeof patch);
      for (int k = 0; k < 16; ++k) patch.points[k] = host_point{coord(rng), coord(rng) / 3, double(k)};
      patch.shader = -1;
      rec.request(&patch, req::patb);
    }
  }
  rec.finish();
}

std::string kept_transcript() {
  struct keep : testhost::line_sink {
    void line(const char* text, std::size_t size) override {
      all.append(text, size);
      all += '\n';
    }
    std::string all;
  } sink;
  testhost::options o;
  o.keep_records = false;
  o.keep_transcript = false;
  o.sink = &sink;
  send_requests(o);
  return sink.all;
}

std::string read_file(int fd) {
  std::string text;
  char buf[1 << 16];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, std::size_t(n));
  return text;
}

// Streams the sequence through a writer; returns what it wrote.
std::string streamed(testhost::transcript_writer::config cfg, std::size_t* blocks = nullptr) {
  std::FILE* f = std::tmpfile();
  EXPECT_NE(f, nullptr);
  if (!f) return "";
  cfg.fd = fileno(f);
  testhost::transcript_writer writer(cfg);
  testhost::options o;
  o.keep_records = false;
  o.keep_transcript = false;
  o.sink = &writer;
  o.packed_numbers = true;
  send_requests(o);
  writer.finish();
  EXPECT_TRUE(writer.ok());
  if (blocks) *blocks = writer.blocks();
  const std::string text = read_file(cfg.fd);
  std::fclose(f);
  return text;
}

TEST(TesthostTranscriptWriter, WritesTheKeptTranscriptWhateverTheThreadsAndBlocks) {
  const std::string kept = kept_transcript();
  ASSERT_GT(kept.size(), 1000000u);
  ASSERT_NE(kept.find("breach "), std::string::npos);
  for (int threads : {1, 2, 5}) {
    for (std::size_t block : {std::size_t(1), std::size_t(4096), std::size_t(1) << 20}) {
      testhost::transcript_writer::config cfg;
      cfg.threads = threads;
      cfg.block_size = block;
      std::size_t blocks = 0;
      const std::string text = streamed(cfg, &blocks);
      EXPECT_GT(blocks, block == 1 ? 3000u : 1u);
      // Compared whole, but reported at the first difference.
      ASSERT_EQ(text.size(), kept.size()) << threads << " threads, blocks of " << block;
      const auto diff = std::mismatch(text.begin(), text.end(), kept.begin());
      EXPECT_TRUE(diff.first == text.end()) << threads << " threads, blocks of " << block << ": differs at byte "
                                            << (diff.first - text.begin());
    }
  }
}

// Each even block of the first 40 waits until the block after it has been
// taken by another thread, so blocks finish out of order: they are still
// written in order.
TEST(TesthostTranscriptWriter, BlocksFinishedOutOfOrderAreWrittenInOrder) {
  std::mutex m;
  std::condition_variable cv;
  std::set<std::size_t> started;
  int overtaken = 0, gave_up = 0;
  testhost::transcript_writer::config cfg;
  cfg.threads = 3;
  cfg.block_size = 8192;
  cfg.before_format = [&](std::size_t block) {
    std::unique_lock<std::mutex> lock(m);
    started.insert(block);
    cv.notify_all();
    if (block % 2 != 0 || block >= 40) return;
    // Bounded only so that a broken writer fails instead of hanging.
    if (cv.wait_for(lock, std::chrono::seconds(10), [&] { return started.count(block + 1) != 0; }))
      ++overtaken;
    else
      ++gave_up;
  };
  std::size_t blocks = 0;
  const std::string text = streamed(cfg, &blocks);
  ASSERT_GT(blocks, 40u);
  EXPECT_EQ(overtaken, 20);
  EXPECT_EQ(gave_up, 0);
  EXPECT_TRUE(text == kept_transcript()) << "the streamed transcript differs from the kept one";
}

// A descriptor that takes no writes: the writer reports it and still ends.
TEST(TesthostTranscriptWriter, FailedWriteIsReportedAndEnds) {
  const int fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  testhost::transcript_writer::config cfg;
  cfg.fd = fd;
  cfg.threads = 2;
  cfg.block_size = 100;
  testhost::transcript_writer writer(cfg);
  const std::string line(300, 'x');
  for (int i = 0; i < 100; ++i) writer.line(line.data(), line.size());
  writer.finish();
  EXPECT_FALSE(writer.ok());
  EXPECT_EQ(writer.error(), EBADF);
  EXPECT_EQ(writer.blocks(), 100u);
  close(fd);
}

// A line that fills a block of `size` bytes by itself: "block N" and dots.
std::string block_line(std::size_t n, std::size_t size) {
  std::string line = "block " + std::to_string(n);
  line.resize(std::max(size, line.size()), '.');
  return line;
}

// The file a writer writes to.
struct output_file {
  std::FILE* f = std::tmpfile();
  ~output_file() {
    if (f) std::fclose(f);
  }
  int fd() const { return fileno(f); }
  std::string text() const { return read_file(fd()); }
};

// Which blocks the writer's threads have taken, and how often.
struct taken_blocks {
  std::mutex m;
  std::condition_variable cv;
  std::vector<int> times;
  void take(std::size_t block) {
    std::lock_guard<std::mutex> lock(m);
    if (times.size() <= block) times.resize(block + 1);
    ++times[block];
    cv.notify_all();
  }
  bool taken(std::size_t block) { return block < times.size() && times[block] != 0; }
  // Bounded only so that a broken writer fails instead of hanging.
  bool wait_taken(std::unique_lock<std::mutex>& lock, std::size_t block) {
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return taken(block); });
  }
};

// Each block is handed over alone, after a pause of `gap` (none: a thread is
// still busy or watching; a long one: every thread has gone to sleep); the
// next comes only once a thread has taken it, so a hand-over that wakes
// nobody shows. With out_of_order, each even block waits until the block after
// it has been taken, so blocks finish out of order while others are watched for.
TEST(TesthostTranscriptWriter, EveryBlockIsTakenWithoutAnotherHandOver) {
  struct hand_over_case {
    int threads;
    int gap_us;
    bool out_of_order;
  };
  const hand_over_case cases[] = {{1, 0, false},  {1, 1000, false}, {1, 10000, false}, {2, 0, true},
                                  {2, 1000, true}, {3, 10000, true}, {12, 0, true},     {12, 1000, false}};
  constexpr std::size_t block = 4096, count = 24;
  for (const hand_over_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.gap_us) + " us apart" +
                 (c.out_of_order ? ", out of order" : ""));
    taken_blocks taken;
    int overtaken = 0, gave_up = 0;
    output_file out;
    ASSERT_NE(out.f, nullptr);
    testhost::transcript_writer::config cfg;
    cfg.fd = out.fd();
    cfg.threads = c.threads;
    cfg.block_size = block;
    cfg.before_format = [&](std::size_t n) {
      taken.take(n);
      if (!c.out_of_order || n % 2 != 0 || n + 1 >= count) return;
      std::unique_lock<std::mutex> lock(taken.m);
      if (taken.wait_taken(lock, n + 1))
        ++overtaken;
      else
        ++gave_up;
    };
    testhost::transcript_writer writer(cfg);
    std::string expected;
    std::size_t lost = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (c.gap_us) std::this_thread::sleep_for(std::chrono::microseconds(c.gap_us));
      const std::string line = block_line(i, block);
      writer.line(line.data(), line.size());
      expected += line + '\n';
      std::unique_lock<std::mutex> lock(taken.m);
      if (!taken.wait_taken(lock, i)) {
        lost = i + 1;
        break;
      }
    }
    writer.finish();
    ASSERT_EQ(lost, 0u) << "block " << lost - 1 << " was not taken";
    EXPECT_TRUE(writer.ok());
    EXPECT_EQ(writer.blocks(), count);
    EXPECT_EQ(taken.times, std::vector<int>(count, 1));
    EXPECT_EQ(overtaken, c.out_of_order ? int(count / 2) : 0);
    EXPECT_EQ(gave_up, 0);
    EXPECT_TRUE(out.text() == expected) << "the transcript differs";
  }
}

// Finishing ends every thread whether one is still watching for a block (at
// once) or all sleep (later), with nothing to write; lines after it are dropped.
TEST(TesthostTranscriptWriter, FinishWithNothingHandedOverEndsEveryThread) {
  for (int threads : {1, 4, 12}) {
    for (int wait_ms : {0, 20}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, finished after " + std::to_string(wait_ms) + " ms");
      output_file out;
      ASSERT_NE(out.f, nullptr);
      testhost::transcript_writer::config cfg;
      cfg.fd = out.fd();
      cfg.threads = threads;
      int formatted = 0;
      cfg.before_format = [&](std::size_t) { ++formatted; };
      testhost::transcript_writer writer(cfg);
      std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
      writer.finish();
      writer.line("late", 4);
      writer.finish();
      EXPECT_TRUE(writer.ok());
      EXPECT_EQ(writer.blocks(), 0u);
      EXPECT_EQ(formatted, 0);
      EXPECT_EQ(out.text(), "");
    }
  }
}

// A block handed over just before finish, and the rest that finish hands
// over, are both written, in order, however the threads stand at that moment.
TEST(TesthostTranscriptWriter, FinishRightAfterAHandOverWritesBoth) {
  constexpr std::size_t block = 256;
  const std::string full = block_line(0, block), rest = "rest";
  for (int threads : {1, 2, 12}) {
    int wrong = 0;
    for (int round = 0; round < 100; ++round) {
      output_file out;
      ASSERT_NE(out.f, nullptr);
      testhost::transcript_writer::config cfg;
      cfg.fd = out.fd();
      cfg.threads = threads;
      cfg.block_size = block;
      testhost::transcript_writer writer(cfg);
      writer.line(full.data(), full.size());
      writer.line(rest.data(), rest.size());
      writer.finish();
      if (!writer.ok() || writer.blocks() != 2 || out.text() != full + '\n' + rest + '\n') ++wrong;
    }
    EXPECT_EQ(wrong, 0) << threads << " threads";
  }
}

// A descriptor that takes no writes, with blocks coming at once or after
// the threads have gone idle: the failure is reported and finish still ends.
TEST(TesthostTranscriptWriter, FailedWriteEndsWhateverTheThreads) {
  const int fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  for (int threads : {1, 12}) {
    for (int gap_ms : {0, 5}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, blocks " + std::to_string(gap_ms) + " ms apart");
      testhost::transcript_writer::config cfg;
      cfg.fd = fd;
      cfg.threads = threads;
      cfg.block_size = 100;
      testhost::transcript_writer writer(cfg);
      const std::string line(300, 'x');
      for (int i = 0; i < 20; ++i) {
        writer.line(line.data(), line.size());
        if (gap_ms) std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
      }
      writer.finish();
      EXPECT_FALSE(writer.ok());
      EXPECT_EQ(writer.error(), EBADF);
      EXPECT_EQ(writer.blocks(), 20u);
    }
  }
  close(fd);
}

// Blocks of one line each, far more than there are slots, with one thread
// and with many: each is taken once and written in its place.
TEST(TesthostTranscriptWriter, ManySmallBlocksAreEachWrittenOnceInOrder) {
  constexpr std::size_t count = 50000;
  std::string expected;
  for (std::size_t i = 0; i < count; ++i) expected += std::to_string(i) + '\n';
  for (int threads : {1, 12}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    taken_blocks taken;
    output_file out;
    ASSERT_NE(out.f, nullptr);
    testhost::transcript_writer::config cfg;
    cfg.fd = out.fd();
    cfg.threads = threads;
    cfg.block_size = 1;
    cfg.before_format = [&](std::size_t n) { taken.take(n); };
    testhost::transcript_writer writer(cfg);
    for (std::size_t i = 0; i < count; ++i) {
      const std::string line = std::to_string(i);
      writer.line(line.data(), line.size());
    }
    writer.finish();
    EXPECT_TRUE(writer.ok());
    EXPECT_EQ(writer.blocks(), count);
    EXPECT_EQ(taken.times, std::vector<int>(count, 1));
    const std::string text = out.text();
    ASSERT_EQ(text.size(), expected.size());
    const auto diff = std::mismatch(text.begin(), text.end(), expected.begin());
    EXPECT_TRUE(diff.first == text.end()) << "differs at byte " << (diff.first - text.begin());
  }
}

}  // namespace
