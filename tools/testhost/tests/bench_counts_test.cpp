// The benchmarks' counting host: every request counted under its code, the
// codes in order of first use, whatever codes share a slot of its lookup.
#include "testkit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::string code_text(qulong code) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) s += char((code >> shift) & 0xFF);
  return s;
}

TEST(BenchCounts, EveryRequestCountedUnderItsCodeInOrderOfFirstUse) {
  // Codes that share a lookup slot, then more codes than the tally keeps.
  std::vector<qulong> codes;
  const unsigned first_slot = std::uint32_t(qulong(0x61616161) * 0x9E3779B1u) >> 26;
  for (qulong c = 0x61616161; codes.size() < 4; ++c)
    if ((std::uint32_t(c * 0x9E3779B1u) >> 26) == first_slot) codes.push_back(c);
  for (qulong c = 0x62626262; codes.size() < 40; c += 0x01000103) codes.push_back(c);

  testkit::bench_tally() = testkit::bench_counts{};
  std::vector<long long> expected(codes.size(), 0);
  std::uint32_t x = 12345;
  for (int n = 0; n < 20000; ++n) {
    x = x * 1664525u + 1013904223u;
    // The first codes far more often, the colliding ones in turns.
    const std::size_t i = n < 40 ? std::size_t(n) : (x >> 8) % ((x >> 30) ? 4 : codes.size());
    testkit::bench_count_request(nullptr, codes[i]);
    ++expected[i];
  }
  const testkit::bench_counts& tally = testkit::bench_tally();
  EXPECT_EQ(tally.requests, 20000);
  ASSERT_EQ(tally.code_count, testkit::bench_counts::max_codes);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const long long want = i < std::size_t(testkit::bench_counts::max_codes) ? expected[i] : 0;
    EXPECT_EQ(tally.of(code_text(codes[i]).c_str()), want) << "code " << i;
    if (i < std::size_t(testkit::bench_counts::max_codes)) {
      EXPECT_EQ(tally.codes[i], codes[i]) << "code " << i;
    }
  }
  testkit::bench_tally() = testkit::bench_counts{};
}

}  // namespace
