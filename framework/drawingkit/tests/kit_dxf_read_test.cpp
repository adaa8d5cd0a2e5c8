// Reading ASCII DXF text: the numbers' fast path against from_chars, code
// lines as writers spell them, line ends, lines cut by the read buffer's
// edge and files that end in the middle of a group.
#include "dxf_group_reader.h"
#include "dxf_numbers.h"
#include "kit_fixture.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace kit_test;
namespace num = drawingkit::dxf_numbers;

namespace {

std::string_view trim_spaces(std::string_view t) {
  const char* spaces = " \t\r\f\v";
  while (!t.empty() && std::strchr(spaces, t.front())) t.remove_prefix(1);
  while (!t.empty() && std::strchr(spaces, t.back())) t.remove_suffix(1);
  return t;
}

// What a value reads as, the exact way: trimmed, a '+' dropped, then
// from_chars over all of it.
bool reference_real(std::string_view t, double* v) {
  t = trim_spaces(t);
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty()) return false;
  auto r = std::from_chars(t.data(), t.data() + t.size(), *v);
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

bool reference_int(std::string_view t, int64_t* v) {
  std::string_view u = trim_spaces(t);
  if (!u.empty() && u[0] == '+') u.remove_prefix(1);
  if (u.empty()) return false;
  auto r = std::from_chars(u.data(), u.data() + u.size(), *v);
  if (r.ec == std::errc() && r.ptr == u.data() + u.size()) return true;
  double d;
  if (!reference_real(t, &d) || !(d >= -9.2e18 && d <= 9.2e18) || d != static_cast<double>(static_cast<int64_t>(d)))
    return false;
  *v = static_cast<int64_t>(d);
  return true;
}

void expect_real_as_reference(const std::string& s) {
  double got = 12345.0, want = 12345.0;
  const bool ok = num::parse_real(s.data(), s.size(), &got);
  ASSERT_EQ(ok, reference_real(s, &want)) << '"' << s << '"';
  if (ok) {
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << '"' << s << "\": " << got << " != " << want;
  }
}

void expect_int_as_reference(const std::string& s) {
  int64_t got = 12345, want = 12345;
  const bool ok = num::parse_int(s.data(), s.size(), &got);
  ASSERT_EQ(ok, reference_int(s, &want)) << '"' << s << '"';
  if (ok) {
    EXPECT_EQ(got, want) << '"' << s << '"';
  }
}

const char* const edge_numbers[] = {
    "0", "-0", "+0", "-0.0", "-0e5", "1e22", "1e23", "-1e22", "1e-22", "1e-23", "123e20", "1234e20",
    "0.1", "0.3", "2.675", "1.0000000000000002", "123456789012345678901", "1234567890123456789",
    "12345678901234567890", "9007199254740992", "9007199254740993", "9007199254740993e-5", "900719925474099.3",
    "00000000000000000001", "0000000000000000000001.5", "+1.25", " 1.5 ", "\t-2\r", "1.", ".5", "-.5e-1", "1.e3",
    ".e3", ".", "-", "+", "", " ", "nan", "-nan", "inf", "-inf", "infinity", "1e308", "1e309", "-1e309",
    "1e-400", "4.9e-324", "2.2250738585072014e-308", "1e", "1e+", "1e-", "e5", "1.5x", "0x10", "1_0", "--1",
    "+-1", "-+1", "1e+05", "1E5", "1e0005", "1e5.5", "1 5", "98.000000", "0.000000", "-1234.567890",
    "1:5", "1/5", "9:", "/1", "12345678:", "123456789/", "1.2345678:9", "1.0", "-3.0", "9.2e18", "9.3e18", "4294967296", "-9223372036854775808", "9223372036854775807",
    "9223372036854775808", "99999999999999999999", "0.5", "1.5", "7e2"};

TEST(DxfNumbers, RealsReadAsFromCharsReadsThem) {
  for (const char* s : edge_numbers) expect_real_as_reference(s);
  // Generated decimal forms: every digit count up to past the fast path's
  // limit, with and without fraction, exponent, sign and spaces.
  std::mt19937_64 random(2026);
  const char* signs[] = {"", "-", "+"};
  for (int i = 0; i < 200000; ++i) {
    std::string s = signs[random() % 3];
    const int whole = static_cast<int>(random() % 22), fraction = static_cast<int>(random() % 22);
    for (int k = 0; k < whole; ++k) s += static_cast<char>('0' + random() % 10);
    if (random() % 4) s += '.';
    for (int k = 0; k < fraction; ++k) s += static_cast<char>('0' + random() % 10);
    if (random() % 3 == 0) {
      s += random() % 2 ? 'e' : 'E';
      s += signs[random() % 3];
      s += std::to_string(random() % 2 ? random() % 30 : random() % 400);
    }
    if (random() % 50 == 0) s = " " + s;
    if (random() % 50 == 0) s += "\r";
    expect_real_as_reference(s);
    if (HasFatalFailure()) return;
  }
  // Values as writers print them.
  const char* formats[] = {"%.6f", "%.15g", "%.17g", "%.16e", "%g", "%.3e"};
  for (int i = 0; i < 60000; ++i) {
    double x;
    const uint64_t bits = random();
    std::memcpy(&x, &bits, sizeof x);
    if (i % 2) x = (static_cast<double>(random() % 2000001) - 1e6) * std::pow(10.0, static_cast<int>(random() % 40) - 20);
    char b[400];
    std::snprintf(b, sizeof b, formats[i % 6], x);
    expect_real_as_reference(b);
    if (HasFatalFailure()) return;
  }
}

TEST(DxfNumbers, IntegersReadAsBefore) {
  for (const char* s : edge_numbers) expect_int_as_reference(s);
  std::mt19937_64 random(7);
  for (int i = 0; i < 50000; ++i) {
    std::string s = i % 3 == 0 ? "-" : i % 7 == 0 ? "+" : "";
    if (i % 5 == 0) s = "    " + s;
    const int digits = 1 + static_cast<int>(random() % 21);
    for (int k = 0; k < digits; ++k) s += static_cast<char>('0' + random() % 10);
    if (i % 11 == 0) s += ".0";
    if (i % 13 == 0) s += ".5";
    expect_int_as_reference(s);
    if (HasFatalFailure()) return;
  }
}

class KitDxfRead : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(start()); }
  void TearDown() override { kit_shutdown(); }
};

const std::string entities_start = "0\nSECTION\n2\nENTITIES\n0\nLINE\n";
const std::string entities_end = "0\nENDSEC\n0\nEOF\n";

// A code line as writers spell it, for a LINE's colour (62, value 5): the
// colour read, or the load's error.
TEST_F(KitDxfRead, CodeLinesAsWritersSpellThem) {
  struct {
    const char* line;
    short error;
    int colour;
  } cases[] = {
      {"62", KIT_OK, 5},          {"  62", KIT_OK, 5},          {"62\r", KIT_OK, 5},
      {"62 ", KIT_OK, 5},         {"\t62", KIT_OK, 5},          {" 62\t\r", KIT_OK, 5},
      {"062", KIT_OK, 5},         {"00062", KIT_OK, 5},         {"0000062", KIT_OK, 5},
      {"62\r\r", KIT_OK, 5},      {"-1", KIT_OK, 256},          {"-32768", KIT_OK, 256},
      {"32767", KIT_OK, 256},     {"+62", KIT_ERR_DAMAGED, 0},  {"6 2", KIT_ERR_DAMAGED, 0},
      {"6\r2", KIT_ERR_DAMAGED, 0}, {"", KIT_ERR_DAMAGED, 0},   {"32768", KIT_ERR_DAMAGED, 0},
      {"99999", KIT_ERR_DAMAGED, 0}, {"-32769", KIT_ERR_DAMAGED, 0}, {"62x", KIT_ERR_DAMAGED, 0},
      {"- 62", KIT_ERR_DAMAGED, 0}, {"0x3E", KIT_ERR_DAMAGED, 0},
      // One to three bytes, digits or the bytes beside them.
      {"620", KIT_OK, 256},       {"1", KIT_OK, 256},           {"6:", KIT_ERR_DAMAGED, 0},
      {"/2", KIT_ERR_DAMAGED, 0}, {"62/", KIT_ERR_DAMAGED, 0},  {":", KIT_ERR_DAMAGED, 0},
  };
  for (const auto& c : cases) {
    loaded_text t("code.dxf", entities_start + "8\nL\n" + c.line + "\n5\n" + entities_end);
    EXPECT_EQ(t.error, c.error) << '"' << c.line << '"';
    if (!t.d || c.error) continue;
    auto e = t.model();
    ASSERT_EQ(e.size(), 1u) << '"' << c.line << '"';
    EXPECT_EQ(e[0].h.colour, c.colour) << '"' << c.line << '"';
  }
  // A first code line that is no number: not a drawing at all.
  for (const char* first : {"+0", "x", "0 0"}) {
    loaded_text t("first.dxf", std::string(first) + "\nSECTION\n2\nENTITIES\n" + entities_end);
    EXPECT_EQ(t.error, KIT_ERR_NOT_DRAWING) << first;
  }
}

// The groups behind a long comment, placed so that the read buffer's edge
// falls on each of their bytes in turn (a refill in the middle of a code
// line, of a value, between "\r" and "\n"): always the same entity.
TEST_F(KitDxfRead, LinesCutByTheBufferEdgeReadWhole) {
  const size_t edge = drawingkit::dxf_group_reader::buffer_size;
  for (const std::string eol : {"\n", "\r\n"}) {
    const std::string groups = " 10" + eol + "1.25" + eol + "20" + eol + "-2.5e-3" + eol + "  62" + eol + "     3" +
                               eol + "11" + eol + " 123456789.125 " + eol;
    const std::string head = entities_start + "8\nL\n999\n";
    for (size_t k = 0; k <= groups.size(); ++k) {
      // The comment line and its "\n" end where the edge lies k bytes before.
      std::string bytes = head + std::string(edge - k - head.size() - 1, 'c') + "\n";
      ASSERT_EQ(bytes.size(), edge - k);
      bytes += groups + entities_end;
      loaded_text t("edge.dxf", bytes);
      ASSERT_NE(t.d, nullptr) << k << ": " << kit_error_text(t.error);
      auto e = t.model();
      ASSERT_EQ(e.size(), 1u) << k;
      EXPECT_EQ(e[0].r.line.start[0], 1.25) << k;
      EXPECT_EQ(e[0].r.line.start[1], -2.5e-3) << k;
      EXPECT_EQ(e[0].r.line.end[0], 123456789.125) << k;
      EXPECT_EQ(e[0].h.colour, 3) << k;
    }
  }
}

// Line ends: "\n", "\r\n", and a file ending with or without one; a file
// that ends in the middle of a group is truncated.
TEST_F(KitDxfRead, FileEndsAndLineEnds) {
  const std::string full = entities_start + "8\nL\n62\n5\n" + entities_end;  // ends "EOF\n"
  const std::string body = full.substr(0, full.size() - 1);                    // ends "EOF"
  auto crlf = [](const std::string& s) {
    std::string out;
    for (char c : s) c == '\n' ? out += "\r\n" : out += c;
    return out;
  };
  const std::string cut_entity = entities_start + "8\nL\n";
  struct {
    const char* what;
    std::string bytes;
    short error;
    int colour;
  } cases[] = {
      {"ends with its line end", full, KIT_OK, 5},
      {"no line end at the end", body, KIT_OK, 5},
      {"\"\\r\\n\" throughout", crlf(full), KIT_OK, 5},
      {"\"\\r\\n\" and no line end at the end", crlf(body), KIT_OK, 5},
      {"a last \"\\r\"", body + "\r", KIT_OK, 5},
      {"spaces behind EOF", body + "  ", KIT_OK, 5},
      {"cut in a code line", cut_entity + "6", KIT_ERR_TRUNCATED, 0},
      {"cut behind a code line", cut_entity + "62", KIT_ERR_TRUNCATED, 0},
      {"cut behind a code line's line end", cut_entity + "62\n", KIT_ERR_TRUNCATED, 0},
      {"cut behind a code line's \"\\r\\n\"", crlf(cut_entity) + "62\r\n", KIT_ERR_TRUNCATED, 0},
      {"cut in a value", cut_entity + "62\n5", KIT_ERR_TRUNCATED, 0},
      {"cut behind a value", cut_entity + "62\n5\n", KIT_ERR_TRUNCATED, 0},
      {"cut behind ENDSEC's code", entities_start + "8\nL\n0\nENDSEC\n0\n", KIT_ERR_TRUNCATED, 0},
      {"no EOF behind ENDSEC", entities_start + "8\nL\n0\nENDSEC\n", KIT_OK, 256},
      {"a blank line behind ENDSEC", entities_start + "8\nL\n0\nENDSEC\n\n", KIT_ERR_DAMAGED, 0},
  };
  for (const auto& c : cases) {
    loaded_text t("end.dxf", c.bytes);
    EXPECT_EQ(t.error, c.error) << c.what;
    if (!t.d) continue;
    auto e = t.model();
    ASSERT_EQ(e.size(), 1u) << c.what;
    EXPECT_EQ(e[0].h.colour, c.colour) << c.what;
  }
}

}  // namespace
