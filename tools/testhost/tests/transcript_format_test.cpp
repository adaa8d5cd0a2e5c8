// Transcript text: numbers read back to the same double, texts escaped.
#include "testhost.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// The list takes in the ends of the range: the smallest subnormal (5e-324), the largest finite
// double, and 1 plus its last bit, which needs all 17 significant digits.
TEST(TesthostTranscriptFormat, NumbersReadBackExactly) {
  const double values[] = {0.0,    1.0,     -1.5,   0.1,      1.0 / 3.0, 2.0 / 3.0, 1e-300, 5e-324,
                           1e300,  -2.5e-8, 123456789.125, 0.30000000000000004,
                           std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                           std::nextafter(1.0, 2.0)};
  for (double v : values) {
    const std::string s = testhost::format_number(v);
    const double back = std::strtod(s.c_str(), nullptr);
    // Bytes are compared because == holds for 0.0 and -0.0 alike, so a lost sign would pass.
    EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0) << s;
  }
}

TEST(TesthostTranscriptFormat, NumbersAreShortest) {
  // Shortest decides between plain and exponent form: 100 takes three characters against five for
  // 1e+02, while 1e21 is shorter with its exponent.
  const struct {
    double v;
    const char* text;
  } cases[] = {{1.0, "1"}, {0.1, "0.1"}, {-0.0, "-0"}, {100.0, "100"}, {0.5, "0.5"}, {1e21, "1e+21"}};
  for (const auto& c : cases) EXPECT_EQ(testhost::format_number(c.v), c.text);
}

// The fast path for whole numbers writes what to_chars writes.
TEST(TesthostTranscriptFormat, WholeNumbersAsToChars) {
  // The parameter is a double so that the int loop below reaches the floating-point to_chars; the
  // integer one would write 100000 where 1e+05 is expected.
  auto reference = [](double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
  };
  // The range runs past both ends of the fast path, where the text turns from 99999 to 1e+05.
  for (int i = -200000; i <= 200000; ++i) ASSERT_EQ(testhost::format_number(i), reference(i)) << i;
  // What the int loop cannot give: -0.0, and 99999.5, which lies inside the fast path's range but
  // fails its whole-number test (int gives 99999). A NaN fails the range comparisons, so it is not
  // cast to int.
  for (double v : {0.0, -0.0, 99999.5, -99999.5, 1e5, -1e5, 1e15, 0.25, std::nan("")})
    EXPECT_EQ(testhost::format_number(v), reference(v)) << v;
}

// write_number against to_chars on many values: random bit patterns,
// integers, halves and eighths, subnormals, values next to powers of ten.
TEST(TesthostTranscriptFormat, NumbersAsToCharsOnManyValues) {
  auto reference = [](double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
  };
  std::vector<double> values;
  // The seed must not be zero, since shifts and xors would then yield zero for ever. Being fixed,
  // it gives the same values on each run.
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t bits = next();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    values.push_back(v);
    // The shift is 0 to 59 and keeps the sign, so sizes go from the full 64 bits down to -16 to
    // 15.
    values.push_back(double(std::int64_t(bits) >> (bits % 60)));                  // integers of every size
    // Gives -250000 to 250000 in steps of 0.125, on both sides of the fast path's limits.
    values.push_back(double(std::int64_t(bits % 4000001) - 2000000) / 8);         // halves, quarters, eighths
    // Clearing the sign and exponent bits leaves a positive subnormal, or zero.
    const std::uint64_t sub = bits & 0x000FFFFFFFFFFFFFu;                         // subnormals
    std::memcpy(&v, &sub, sizeof v);
    values.push_back(v);
  }
  for (int e = -320; e <= 308; ++e) {
    const double p = std::pow(10.0, e);
    // The neighbour below 1e5 is within the fast path's range but not whole, so it must not be
    // rounded to an integer.
    for (double v : {p, std::nextafter(p, 0.0), std::nextafter(p, HUGE_VAL), p * 1.5, -p})
      values.push_back(v);
  }
  for (double v : values) {
    char buf[testhost::max_number_text];
    const std::string text(buf, testhost::write_number(buf, v));
    // Comparing texts also covers the NaNs among the random patterns, which would never compare
    // equal as doubles.
    ASSERT_EQ(text, reference(v));
  }
  // Unpacked: the same text, whatever stands between the numbers.
  std::string packed, plain;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Gaps of 0 to 22 letters put the marks at changing offsets within the 8-byte steps of the
    // scan, and a gap of 0 puts two packed numbers back to back.
    const std::string gap(i % 23, char('a' + i % 26));
    packed += gap;
    plain += gap;
    packed += testhost::number_mark;
    // The raw bytes may look like marks (1.0 holds six zero bytes), so the unpacker must step over
    // all eight and not scan them.
    packed.append(reinterpret_cast<const char*>(&values[i]), sizeof(double));
    plain += reference(values[i]);
  }
  packed += testhost::number_mark;  // a mark without its number stays as it is
  plain += testhost::number_mark;
  // This overload writes through a bare pointer with no bounds check, so the room must be there
  // beforehand.
  std::vector<char> out(testhost::unpacked_room(packed.size()));
  char* end = testhost::unpack_numbers(packed.data(), packed.size(), out.data());
  EXPECT_TRUE(std::string(out.data(), std::size_t(end - out.data())) == plain);
}

// Packed point lists and literal runs unpack to their text; a mark without
// all that it marks is kept as it is.
TEST(TesthostTranscriptFormat, PackedPointListsAndLiteralRunsUnpack) {
  auto u32 = [](std::uint32_t n) { return std::string(reinterpret_cast<const char*>(&n), sizeof n); };
  auto dbl = [](double v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); };
  const double pts[] = {0.1, -0.0, 1e21, 1.0 / 3, 5e-324, 100000, -2.5, 0, 7};
  // The count is in points, not doubles: 3 stands for the nine values of pts.
  std::string packed = "p=[" + std::string(1, testhost::points_mark) + u32(3);
  for (double v : pts) packed += dbl(v);
  packed += "] one=[" + std::string(1, testhost::points_mark) + u32(1) + dbl(1) + dbl(2) + dbl(3) + "]";
  // The explicit length keeps the zero byte inside and also takes in the literal's closing zero,
  // so the run holds several bytes below 5 that must be copied untouched.
  const std::string odd("x\x01y\x02z\x03\x00w", 9);
  packed += " " + std::string(1, testhost::literal_mark) + u32(std::uint32_t(odd.size())) + odd + " n=" +
            std::string(1, testhost::number_mark) + dbl(0.5);
  // An empty run is accepted and leaves nothing, whereas a point list is unpacked only if its
  // count is above 0.
  packed += " " + std::string(1, testhost::literal_mark) + u32(0) + "|";
  std::string plain =
      "p=[(0.1,-0,1e+21),(0.3333333333333333,5e-324,1e+05),(-2.5,0,7)] one=[(1,2,3)] " + odd + " n=0.5 |";
  // Cut short: a list longer than what follows, a run without its length.
  const std::string short_list = std::string(1, testhost::points_mark) + u32(2) + dbl(1) + dbl(2) + dbl(3);
  const std::string short_run = std::string(1, testhost::literal_mark) + "ab";
  // The list claims 2 points, 48 bytes, but 24 follow: (28 - 4) / 24 is 1. The run has two of its
  // four length bytes. Both tails must come out byte for byte.
  for (const std::string& tail : {short_list, short_run}) {
    std::vector<char> out(testhost::unpacked_room(packed.size() + tail.size()));
    const std::string in = packed + tail;
    char* end = testhost::unpack_numbers(in.data(), in.size(), out.data());
    EXPECT_EQ(std::string(out.data(), std::size_t(end - out.data())), plain + tail);
  }
  // A long list fills its room.
  std::string many = std::string(1, testhost::points_mark) + u32(500), many_plain;
  // Each point grows from 24 bytes to 49 characters plus a comma, so 12005 packed bytes become
  // 24999 characters.
  for (int i = 0; i < 500; ++i) {
    many += dbl(-1.0 / 3) + dbl(-2.0 / 3) + dbl(-1e-300);
    many_plain += std::string(i ? "," : "") + "(-0.3333333333333333,-0.6666666666666666,-1e-300)";
  }
  std::string out;
  // The string overload makes its own room and appends to what out already holds.
  testhost::unpack_numbers(many.data(), many.size(), out);
  EXPECT_EQ(out, many_plain);
}

TEST(TesthostTranscriptFormat, TextsAreQuotedWithEscapes) {
  const struct {
    // A std::string carries its size, so the case with a zero byte inside reaches quote_text
    // whole.
    std::string in;
    const char* out;
  } cases[] = {
      {"plain text", "\"plain text\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\dir\\a.dxf", "\"C:\\\\dir\\\\a.dxf\""},
      {"tab\tnl\n", "\"tab\\x09nl\\x0A\""},
      {"caf\xC3\xA9", "\"caf\\xC3\\xA9\""},
      {std::string("a\0b", 3), "\"a\\x00b\""},
      {"\x7F", "\"\\x7F\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(testhost::quote_text(c.in), c.out);
}

TEST(TesthostTranscriptFormat, FourCharacterCodes) {
  // The first character is expected in the code's highest byte, as four_cc_text writes from the
  // top byte down.
  EXPECT_EQ(testhost::four_cc_text(four_cc("inpf")), "\"inpf\"");
  EXPECT_EQ(testhost::four_cc_text(four_cc(".dxf")), "\".dxf\"");
  // Four bytes are quoted whatever they hold; a zero does not end the text.
  EXPECT_EQ(testhost::four_cc_text(0), "\"\\x00\\x00\\x00\\x00\"");
}

// A line holds every field of its record, in order, with the texts escaped.
TEST(TesthostTranscriptFormat, RecordLines) {
  testhost::recorder rec;
  zul_shader s;
  // The line prints fields that are not set here too, so each record is zeroed first to make them
  // read 0 or an empty name.
  std::memset(&s, 0, sizeof s);
  s.rgb[0] = 255;
  // Index 14 is 4 * 3 + 2, the last part of the fifth triple, hence (0,0,9) at the end of rgb.
  s.rgb[14] = 9;
  s.param[1] = 0.1;
  rec.request(&s, req::shad);
  shader_name_record n;
  std::memset(&n, 0, sizeof n);
  // The name needs both kinds of escape: a backslash before the quote and the backslash, and \x01
  // for the control byte.
  std::strcpy(n.name, "a\"b\\c\x01");
  rec.request(&n, req::shan);
  camera_record c;
  std::memset(&c, 0, sizeof c);
  c.flags = 1;
  c.lens = 50;
  c.eye = host_point{1, 2.5, -3};
  std::strcpy(c.name, "cam");
  rec.request(&c, req::came);
  light_record l;
  std::memset(&l, 0, sizeof l);
  l.kind = 2;
  l.rgb[1] = 128;
  l.cone_angle = 30;
  l.flags = 1;
  rec.request(&l, req::ligh);
  // Requests are kept in the order sent, so r[0] to r[3] are shad, shan, came and ligh.
  const auto& r = rec.result().requests;
  EXPECT_EQ(r[0].line, "shad rgb=[(255,0,0),(0,0,0),(0,0,0),(0,0,0),(0,0,9)] param=[0,0.1,0]");
  EXPECT_EQ(r[1].line, "shan index=0 name=\"a\\\"b\\\\c\\x01\"");
  EXPECT_EQ(r[2].line,
            "came flags=1 roll=0 lens=50 eye=(1,2.5,-3) aux_a=(0,0,0) target=(0,0,0) up=(0,0,0) aux_b=(0,0,0) "
            "aux_c=(0,0,0) name=\"cam\"");
  EXPECT_EQ(r[3].line,
            "ligh kind=2 name=\"\" rgb=(0,128,0) point_a=(0,0,0) point_b=(0,0,0) point_c=(0,0,0) cone_angle=30 "
            "cone_cos=0 param=0 intensity=0 range_a=0 range_b=0 state=0 flags=1");
}

}  // namespace
