// The progress percentage at its edges and byte reversal of 1 to 8 bytes.
#include "byte_reversal.h"
#include "progress_percent.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

TEST(PlugbasePercentOf, RoundsDownWithinZeroToHundred) {
  constexpr std::int64_t most = INT64_MAX;
  const struct {
    std::int64_t consumed, total;
    qlong percent;
  } cases[] = {
      {0, 100, 0},           {1, 100, 1},
      {99, 100, 99},         {100, 100, 100},        // the whole file
      {150, 100, 100},       {most, 1, 100},         // past the measured size
      {0, 0, 0},             {7, 0, 0},              // no size: nothing to share
      {5, -3, 0},            {-1, 100, 0},
      {1, 3, 33},            {2, 3, 66},
      {29, 100, 29},         {57, 100, 57},          // where a floating-point quotient falls short
      {1, 101, 0},           {100, 101, 99},
      {32499999, 50000000, 64}, {670002, 1000003, 66},  // where a single-precision one rounds up
      {std::int64_t(1) << 62, most, 50},                 // past the fast product
      {(std::int64_t(1) << 62) - 1, most, 49},
      {most - 1, most, 99},
      {184467440737095517, most, 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(import_support::percent_of(c.consumed, c.total), c.percent) << c.consumed << " of " << c.total;
}

TEST(PlugbasePercentOf, UnsignedOverTheWholeRange) {
  const struct {
    std::uint64_t consumed, total;
    qlong percent;
  } cases[] = {
      {0, 0, 0},
      {5, 0, 0},
      {UINT64_MAX, UINT64_MAX, 100},
      {UINT64_MAX - 1, UINT64_MAX, 99},
      {UINT64_MAX / 2, UINT64_MAX, 49},
      {std::uint64_t(INT64_MAX) + 1, UINT64_MAX, 50},
      {1, 3, 33},
  };
  for (const auto& c : cases)
    EXPECT_EQ(import_support::percent_of_unsigned(c.consumed, c.total), c.percent) << c.consumed << " of " << c.total;
}

// Over every position of small files the percentage never goes down and
// reaches each value k exactly at the first position with k x total <= 100 x position.
TEST(PlugbasePercentOf, StepsAtTheExactBoundaries) {
  for (std::int64_t total = 1; total <= 300; ++total) {
    qlong last = 0;
    for (std::int64_t at = 0; at <= total; ++at) {
      const qlong p = import_support::percent_of(at, total);
      ASSERT_GE(p, last) << at << " of " << total;
      ASSERT_LE(std::int64_t(p) * total, 100 * at) << at << " of " << total;
      ASSERT_GT(std::int64_t(p + 1) * total, 100 * at) << at << " of " << total;
      last = p;
    }
    EXPECT_EQ(last, 100);
  }
}

TEST(PlugbaseReverseBytes, OneTwoFourAndEightBytes) {
  const struct {
    std::vector<std::uint8_t> in, out;
  } cases[] = {
      {{}, {}},
      {{0x11}, {0x11}},
      {{0x11, 0x22}, {0x22, 0x11}},
      {{0x11, 0x22, 0x33}, {0x33, 0x22, 0x11}},
      {{0x11, 0x22, 0x33, 0x44}, {0x44, 0x33, 0x22, 0x11}},
      {{1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> b = c.in;
    b.push_back(0xEE);  // the byte after the range is never touched
    import_support::reverse_bytes(b.data(), c.in.size());
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.end() - 1), c.out) << c.in.size() << " bytes";
    EXPECT_EQ(b.back(), 0xEE) << c.in.size() << " bytes";
  }
}

// Big-endian numbers read back in a little-endian machine's order.
TEST(PlugbaseReverseBytes, BigEndianNumbersToHostOrder) {
  std::uint32_t probe = 1;
  std::uint8_t first;
  std::memcpy(&first, &probe, 1);
  if (first != 1) GTEST_SKIP() << "a big-endian machine reads these as they stand";
  std::uint8_t f[4] = {0x3F, 0xC0, 0x00, 0x00};                    // 1.5f
  std::uint8_t d[8] = {0xC0, 0x24, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};  // -10.0
  import_support::reverse_bytes(f, 4);
  import_support::reverse_bytes(d, 8);
  float fv;
  double dv;
  std::memcpy(&fv, f, 4);
  std::memcpy(&dv, d, 8);
  EXPECT_EQ(fv, 1.5f);
  EXPECT_EQ(dv, -10.0);
}

}  // namespace
