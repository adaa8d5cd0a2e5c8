// The tokenizer, matrices, arrays, the session and the exporter, driven
// directly.
#include "rib_arrays.h"
#include "rib_export.h"
#include "rib_keywords.h"
#include "rib_lexer.h"
#include "rib_math.h"
#include "rib_request.h"
#include "rib_session.h"

#include "testkit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace rib;

namespace {

std::unique_ptr<rib_lexer> lexer_on(const std::string& text) {
  std::FILE* f = tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  // Writing leaves the stream at its end. The rewind brings the lexer to the first byte, and C
  // also requires such a repositioning between writing to a stream and reading from it.
  std::rewind(f);
  return std::unique_ptr<rib_lexer>(new rib_lexer(f));
}

// Each token as text: N<number>, I<identifier>, or the character of the
// others; "." ends.
std::string tokens(const std::string& text) {
  auto lx = lexer_on(text);
  std::string out;
  // The cap makes the test end even if the lexer stops advancing. A text of more than 100 tokens
  // would be compared only by its first 100.
  for (int i = 0; i < 100; ++i) {
    const short k = lx->next_token();
    if (k == tk_end) break;
    if (!out.empty()) out += ' ';
    char number[64];
    // Seventeen significant digits tell any two finite doubles apart, so 0.1 shows as
    // 0.10000000000000001 and an error in the last bit changes the text. An infinity prints as
    // "inf".
    std::snprintf(number, sizeof number, "%.17g", lx->number);
    if (k == tk_number) out += std::string("N") + number;
    else if (k == tk_identifier) out += std::string("I") + lx->text;
    else out += lx->other_char;
  }
  return out;
}

TEST(RibLexer, TokensOfShortTexts) {
  // An exponent without digits is consumed and ignored, so "1e+x" gives 1 and then the identifier
  // x; a dot with no digits gives no token. In the "- 3" case the space token is appended to an
  // empty string without a separator, then the separator and N3 follow, hence the two leading
  // spaces.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"-3", "N-3"},
      {"- 3", "  N3"},  // the minus is dropped, the space is an other token
      {".5 -.5 1. 1.e2 2.5E-1 1e+2", "N0.5 N-0.5 N1 N100 N0.25 N100"},
      {"1e x", "N1 Ix"},
      {"1e+x", "N1 Ix"},
      {"Sphere#comment\nCone", "ISphere ICone"},
      {"[1,2](a)\"b\"", "[ N1 , N2 ] ( Ia ) \" Ib \""},
      {"#only a comment", ""},
      {"a . b", "Ia Ib"},
      {"-Sphere", "ISphere"},
      {"0.1 123456789012345678901234567890", "N0.10000000000000001 N1.2345678901234568e+29"},
      {"1e-400", "N0"},
      {"1e400", "Ninf"},
      {std::string(400, '9'), "Ninf"},
      {"0." + std::string(400, '0') + "1", "N0"},
  };
  for (const auto& c : cases) EXPECT_EQ(tokens(c.first), c.second) << c.first;
}

// The numbers of a text, one token after the other, with what strtod reads
// from each number's own text (the tokenizer's numbers are correctly rounded
// as strtod's are), compared bit for bit.
void expect_numbers_as_strtod(const std::vector<std::string>& texts) {
  // Numbers are joined by a newline when the length so far is a multiple of 7 and by a space
  // otherwise, so both separators occur at irregular places. The first number, at length 0, gets a
  // newline.
  std::string file;
  for (const std::string& t : texts) file += t + (file.size() % 7 == 0 ? "\n" : " ");
  auto lx = lexer_on(file);
  for (const std::string& t : texts) {
    ASSERT_EQ(lx->next_token(), tk_number) << t;
    const double expected = std::strtod(t.c_str(), nullptr);
    std::uint64_t a, b;
    // Comparing bits also tells -0 from 0, which == takes as equal. The assertion stops at the
    // first difference, because after a misread number the two sequences may no longer be in step.
    std::memcpy(&a, &lx->number, sizeof a);
    std::memcpy(&b, &expected, sizeof b);
    ASSERT_EQ(a, b) << t << ": " << lx->number << " and " << expected;
  }
  EXPECT_EQ(lx->next_token(), tk_end);
}

// The tokens of a text read by next_token alone and, where it takes them, by
// next_number_in_buffer first: the same kinds, numbers (bit for bit),
// positions and lines.
// What two tokenizers must agree on after reading the same token.
void expect_same_token(const rib_lexer& a, const rib_lexer& b, int i) {
  // The kind comes first because number is compared only for number tokens. The start and the end
  // position are both checked, so a token with the right value but the wrong extent still fails.
  ASSERT_EQ(a.kind, b.kind) << "token " << i;
  ASSERT_EQ(a.token_start(), b.token_start()) << "token " << i;
  ASSERT_EQ(a.tell(), b.tell()) << "token " << i;
  ASSERT_EQ(a.line, b.line) << "token " << i;
  if (a.kind == tk_number) {
    ASSERT_EQ(std::memcmp(&a.number, &b.number, sizeof(double)), 0) << "token " << i;
  }
}

void expect_number_lists_as_tokens(const std::string& text) {
  // Each lexer has its own temporary file, so reading with one does not move the other.
  auto plain = lexer_on(text), quick = lexer_on(text);
  for (int i = 0;; ++i) {
    const short k = plain->next_token();
    // A false from next_number_in_buffer must leave the lexer where it was, since next_token then
    // reads the same token. Had it consumed anything, the next comparison would fail.
    const short q = quick->next_number_in_buffer() ? quick->kind : quick->next_token();
    ASSERT_EQ(q, k) << "token " << i;
    expect_same_token(*quick, *plain, i);
    // A failed ASSERT in expect_same_token returns only from that helper, so the loop has to ask
    // for the failure and stop by itself.
    if (::testing::Test::HasFatalFailure()) return;
    if (k == tk_end) break;
  }
  // And by next_numbers_in_buffer in runs of 1 to 5: the numbers of each run
  // are the next number tokens, the last one the token just read.
  auto tokens = lexer_on(text), runs = lexer_on(text);
  // The run length goes 1, 2, 3, 4, 5 and starts again, so runs end at changing places within a
  // list. A call that finds fewer numbers than asked returns how many it stored.
  for (int i = 0;; ++i) {
    double run[5];
    const long got = runs->next_numbers_in_buffer(run, 1 + i % 5);
    ASSERT_GE(got, 0);
    ASSERT_LE(got, 1 + i % 5);
    for (long j = 0; j < got; ++j) {
      ASSERT_EQ(tokens->next_token(), tk_number) << "run " << i;
      ASSERT_EQ(std::memcmp(&run[j], &tokens->number, sizeof(double)), 0) << "run " << i;
    }
    if (got > 0) {
      // After a run the lexer's own fields describe the last number stored, just as if next_token
      // had read it. For a run of 3 that is run[2].
      ASSERT_EQ(runs->kind, tk_number) << "run " << i;
      ASSERT_EQ(std::memcmp(&runs->number, &tokens->number, sizeof(double)), 0) << "run " << i;
      ASSERT_EQ(runs->token_start(), tokens->token_start()) << "run " << i;
      // A whole run stands where its last number ends, as the token does.
      if (got == 1 + i % 5) {
        // A run that came out short, such as 2 numbers of 4 asked for, is not held to this
        // position. Whether reading goes on properly from there is shown by the comparisons of the
        // following rounds.
        ASSERT_EQ(runs->tell(), tokens->tell()) << "run " << i;
        ASSERT_EQ(runs->line, tokens->line) << "run " << i;
      }
      continue;
    }
    // No number was taken, so both lexers read one ordinary token. It may still be a number, since
    // the buffer reader can leave one to next_token, and this step keeps the loop moving.
    const short k = tokens->next_token();
    ASSERT_EQ(runs->next_token(), k) << "run " << i;
    expect_same_token(*runs, *tokens, i);
    if (::testing::Test::HasFatalFailure() || k == tk_end) return;
  }
}

TEST(RibLexer, NumbersAreReadAsStrtodReadsThem) {
  // Many of these sit on rounding edges. 9007199254740993 is 2^53+1, halfway between two doubles,
  // and goes to the even one, 9007199254740992. 4503599627370497.5 is also a tie and goes up to
  // ...498. 1e22 is the largest power of ten that a double holds exactly and 1e23 is the first it
  // does not. The values near 1e308 and 1e-320 test overflow and subnormals.
  expect_numbers_as_strtod({"0", "-0", "00", "-0.0", "0.000", "1", "-1", "3.", ".5", "-.5", "0.25", "0.1", "0.2", "0.3",
                            "0.7", "1.1", "2.675", "123.456", "0.0001", "1e5", "1E5", "1e+5", "1e-5", "-1.5e-3", "1.e2",
                            ".5e1", "9007199254740992", "9007199254740993", "9007199254740991", "18014398509481985",
                            "4503599627370497.5", "1234567890123456789", "12345678901234567890",
                            "123456789012345678901234567890", "0.1234567890123456789012", "1e22", "1e23", "1e-22",
                            "1e-23", "9007199254740991e22", "9007199254740991e-22", "1e308", "1e309", "1e999",
                            "-1e999", "1e-320", "1e-400", "2.2250738585072014e-308", "4.9e-324", "1e0000000000000005",
                            "0.0000000000000000000000001", "000000000000000000000000001.5", "1.7976931348623157e308",
                            "8.98846567431158e307", "0.30000000000000004", "5e-1", "25e-2", "125e-3", "0.5000",
                            "0.7500", "3.1415926535897932384626", "2.5E-1", "1e-0", "7e+0"});
}

TEST(RibLexer, RandomNumbersAreReadAsStrtodReadsThem) {
  // The start value is fixed, so a failure comes back on the next run. It must not be zero: the
  // shifts and exclusive ors below would then give zero for ever.
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  std::vector<std::string> texts;
  for (int i = 0; i < 200000; ++i) {
    std::string t;
    if (next() % 4 == 0) t += '-';
    // Most numbers have 1 to 17 digits. About one in eight is drawn from 1 to 24 instead, which
    // reaches past what a double can tell apart and past what 64 bits can hold.
    const int digits = 1 + int(next() % (next() % 8 == 0 ? 24 : 17));
    // The remainder lies in 0 to digits+1, so dot lies in -1 to digits. With 3 digits, 0 gives
    // ".ddd", 1 gives "d.dd" and 3 gives "ddd.".
    const int dot = int(next() % (digits + 2)) - 1;  // -1: no dot; digits: a dot last
    for (int d = 0; d < digits; ++d) {
      if (d == dot) t += '.';
      t += char('0' + next() % 10);
    }
    if (dot == digits) t += '.';
    if (t == "." || t == "-.") t += '5';
    if (next() % 3 == 0) {
      t += next() % 2 ? 'e' : 'E';
      // 0 leaves the exponent unsigned, 1 makes it negative and 2 writes an explicit plus.
      const int s = int(next() % 3);
      if (s == 1) t += '-';
      if (s == 2) t += '+';
      // Exponents are mostly below 30. About one in ten is drawn from 0 to 399, far enough for
      // results that overflow to infinity or underflow to zero.
      t += std::to_string(next() % (next() % 10 == 0 ? 400 : 30));
    }
    texts.push_back(t);
  }
  expect_numbers_as_strtod(texts);
}

TEST(RibLexer, NumbersReadStraightFromTheBufferAreTheTokensOnes) {
  expect_number_lists_as_tokens("[0 -0 1 -1 .5 -.5 1. -1. 0.25 1e5 1E-5 1e+x 1e 2.5e -.x - 3 -- 4 . 5 1x 1-2 3.4.5");
  // The bracket and the spaces take 65531 bytes, so "12.25" fills bytes 65531 to 65535, the last
  // of the 65536-byte buffer. The space that ends the number is only in the next buffer.
  expect_number_lists_as_tokens("[" + std::string(65530, ' ') + "12.25 3.5 -0.125 7]");  // across the buffer's end
  // The long integers differ in how they fit: 1234567890123456789 fits a signed 64-bit integer,
  // 12345678901234567890 only an unsigned one, and 9007199254740993 fits both but is no exact
  // double.
  expect_number_lists_as_tokens("\n[1\t2\r\n3 #c\n 4]\n\"s\" 1234567890123456789 12345678901234567890 9007199254740993");
  // One and two digits alone, each with one space, across the buffer's end
  // at two offsets.
  std::string digits;
  // Three values in four are i % 10, the others i % 100, with a minus on every third and a newline
  // after every seventh. That makes about 102,000 characters, enough to pass one buffer end.
  for (int i = 0; i < 40000; ++i)
    digits += (i % 3 == 0 ? "-" : "") + std::to_string(i % (i % 4 ? 10 : 100)) + (i % 7 ? " " : "\n");
  // The lone minus at the very end has no character after it, so the reader must also cope with a
  // sign cut off by the end of the input.
  expect_number_lists_as_tokens("[" + digits + "-5 6] 7 -");
  expect_number_lists_as_tokens("[ " + digits + "-5 6]  8 9 ");
  std::uint64_t state = 0x2545F4914F6CDD1Du;
  std::string text = "[";
  // Most of what this builds is malformed, such as "-.e" or "7E-[". No expected values are needed,
  // because the ways of reading only have to agree with each other. The text has at least 100,000
  // characters, so it also passes a buffer end.
  for (int i = 0; i < 100000; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    const char* const pieces[] = {"-", ".", "0", "7", "45", "e", "E-", "+", " ", "\n", "]", "[", "x", "\t"};
    text += pieces[state % 14];
    if (state % 5 == 0) text += std::to_string(state % 100000);
  }
  expect_number_lists_as_tokens(text);
}

// Every shape of number the buffer reader takes or hands on: 0 to 9 integer
// and fraction digits, exponents of 0 to 4 digits, each followed by every
// kind of character that can end it.
TEST(RibLexer, NumbersOfEveryLengthReadStraightFromTheBufferAreTheTokensOnes) {
  std::uint64_t state = 0x853C49E6748FEA9Bu;
  auto digits = [&](int n) {
    std::string d;
    for (int i = 0; i < n; ++i) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      d += char('0' + state % 10);
    }
    return d;
  };
  const char* const exponents[] = {"", "e", "E", "e+", "e-", "E-"};
  // '/' and ':' are the ASCII neighbours of '0' and '9', so a digit test that is off by one takes
  // them for digits. "\x80" is negative where char is signed, which exposes a range check or table
  // lookup made without a cast.
  const char* const ends[] = {" ", "]", "x", ".", "\n", "\"", "\x80", "e", "-", "\t", "#c\n", "/", ":"};
  std::string text = "[";
  int shape = 0;
  // A frac_n of -1 means no dot and 0 a dot with nothing after it. With no exponent letter only
  // exp_n 0 is used, so there are 10 * 11 * (1 + 5 * 5) = 2860 shapes. Some, such as a lone "-" or
  // "e", are no numbers and must be left to next_token in the same way.
  for (int int_n = 0; int_n <= 9; ++int_n)
    for (int frac_n = -1; frac_n <= 9; ++frac_n)
      for (const char* e : exponents)
        for (int exp_n = 0; exp_n <= (*e ? 4 : 0); ++exp_n) {
          std::string t = (shape % 3 == 0 ? "-" : "") + digits(int_n);
          if (frac_n >= 0) t += "." + digits(frac_n);
          t += e + digits(exp_n);
          // The sign repeats every 3 shapes, the ending every 13 and the gap every 5. These have
          // no common factor, so all 195 combinations of the three occur.
          text += t + ends[shape % 13] + std::string(std::size_t(shape % 5), ' ');
          ++shape;
        }
  expect_number_lists_as_tokens(text + "]");
  // Again, each ending at the end of the input.
  for (const char* t : {"12.5", "-3", "1e5", "7.25e-2", "0.0001"}) expect_number_lists_as_tokens(std::string("[") + t);
}

TEST(RibLexer, LongIdentifiersAreCutAndSkippedWhole) {
  auto lx = lexer_on(std::string(150, 'a') + " 7");
  EXPECT_EQ(lx->next_token(), tk_identifier);
  // Only the first 100 characters are kept, but all 150 are consumed. Otherwise the remaining 50
  // would come back as a second identifier instead of the 7.
  EXPECT_EQ(std::strlen(lx->text), 100u);
  EXPECT_EQ(lx->next_token(), tk_number);
  EXPECT_EQ(lx->number, 7);
}

// Identifiers cut by the end of the read buffer at every place, and one that
// ends the input, are read whole, the character after them left.
TEST(RibLexer, IdentifiersAcrossTheBufferBoundary) {
  const std::string word = "Attribute_Begin2";
  // The word has 16 characters, so the first offset is 65519 and the bracket after it is the
  // buffer's last byte. At 65520 the word ends exactly with the buffer, from 65521 it is cut, and
  // at 65536 it lies wholly in the next one.
  for (std::size_t before = 65536 - word.size() - 1; before <= 65536; ++before) {
    auto lx = lexer_on(std::string(before, ' ') + word + "[7");
    ASSERT_EQ(lx->next_token(), tk_identifier) << before;
    EXPECT_EQ(std::string(lx->text), word) << before;
    EXPECT_EQ(lx->next_token(), tk_open_bracket) << before;
    EXPECT_EQ(lx->next_token(), tk_number) << before;
  }
  // Here the first buffer ends after "Attrib", and the rest of the word is followed by the end of
  // the input instead of another character.
  auto lx = lexer_on(std::string(65530, ' ') + word);
  ASSERT_EQ(lx->next_token(), tk_identifier);
  EXPECT_EQ(std::string(lx->text), word);
  EXPECT_EQ(lx->next_token(), tk_end);
}

TEST(RibLexer, NumbersAcrossTheBufferBoundary) {
  for (const char* tail : {".5", "-.5", "-3", "12.25e1"}) {
    // The first character of the number, be it a sign, a dot or a digit, is the last byte of the
    // first buffer. What it belongs to can be known only after the next read.
    auto lx = lexer_on(std::string(65535, ' ') + tail);
    EXPECT_EQ(lx->next_token(), tk_number) << tail;
    EXPECT_EQ(lx->number, std::strtod(tail, nullptr)) << tail;
  }
}

TEST(RibLexer, PeekThenNextGivesTheSameTokenOnce) {
  auto lx = lexer_on("Sphere 2");
  EXPECT_EQ(lx->peek_token(), tk_identifier);
  // The position is still in front of the token after the peek, so a caller may save tell() and
  // seek back to it as if nothing had been read.
  EXPECT_EQ(lx->tell(), 0);
  EXPECT_EQ(lx->next_token(), tk_identifier);
  EXPECT_STREQ(lx->text, "Sphere");
  EXPECT_EQ(lx->next_token(), tk_number);
  EXPECT_EQ(lx->next_token(), tk_end);
}

TEST(RibLexer, StringsAreReadRawUpToTheirDelimiter) {
  auto lx = lexer_on("\"Sphere # not a comment\n\" \"" + std::string(150, 'x') + "\" \"unterminated");
  EXPECT_EQ(lx->next_token(), tk_quote);
  EXPECT_TRUE(lx->read_string('"'));
  EXPECT_STREQ(lx->text, "Sphere # not a comment\n");
  // read_string stops in front of its delimiter, so the closing quote comes as a token of its own
  // and the caller has to read it. The next quote is the one that opens the second string.
  EXPECT_EQ(lx->next_token(), tk_quote);
  EXPECT_EQ(lx->next_token(), tk_quote);
  EXPECT_TRUE(lx->read_string('"'));
  EXPECT_EQ(std::strlen(lx->text), 100u);
  // The text was cut to 100 characters, yet the closing quote is next, so the other 50 were
  // skipped as part of the string.
  EXPECT_EQ(lx->next_token(), tk_quote);
  EXPECT_EQ(lx->next_token(), tk_quote);
  EXPECT_FALSE(lx->read_string('"'));
}

TEST(RibLexer, ALimitEndsTheInputAndProgressNeverFalls) {
  auto lx = lexer_on("1 2 3 4 5 6 7 8");
  // Each number starts at an even offset, so this reads the 6 at offset 10 and takes the progress
  // well past the middle of the file.
  lx->seek(10);
  lx->next_token();
  const double late = lx->progress_percent();
  // The first 5 bytes are "1 2 3", so exactly three numbers are left before the end. The 4 at
  // offset 6 is out of reach.
  lx->set_limit(5);
  lx->seek(0);
  EXPECT_EQ(lx->next_token(), tk_number);
  EXPECT_EQ(lx->next_token(), tk_number);
  EXPECT_EQ(lx->next_token(), tk_number);
  EXPECT_EQ(lx->next_token(), tk_end);
  // Going back to 0 has not lowered the percentage, so a replayed object cannot make a progress
  // display run backwards.
  EXPECT_GE(lx->progress_percent(), late);
}

// ---- matrices --------------------------------------------------------------------------

matrix4 translation(double x, double y, double z) {
  matrix4 m;
  matrix_identity(&m);
  // The offsets are in the last row, elements 12 to 14, because points are row vectors multiplied
  // from the left.
  m.m[12] = x, m.m[13] = y, m.m[14] = z;
  return m;
}

host_point apply(const matrix4& m, host_point p) {
  transform_point_in_place(&p, &m);
  return p;
}

// Every keyword by its text, matched whole and with its case; words that
// share a first character, a length or a prefix with one are none.
TEST(RibKeywords, EachKeywordIsFoundByItsWholeText) {
  // The words that must not match are near misses. "PatchMes" lies between Patch and PatchMesh,
  // and "Material" differs from MATERIAL only in case. "\xd0" is 'P' with its top bit set, which
  // catches a lookup that drops that bit or indexes with a negative char.
  const std::vector<std::pair<std::string, short>> cases = {
      {"Version", kw_Version}, {"Attribute", kw_Attribute}, {"AttributeBegin", kw_AttributeBegin},
      {"AttributeEnd", kw_AttributeEnd}, {"TransformBegin", kw_TransformBegin}, {"TransformEnd", kw_TransformEnd},
      {"FrameBegin", kw_FrameBegin}, {"FrameEnd", kw_FrameEnd}, {"WorldBegin", kw_WorldBegin},
      {"WorldEnd", kw_WorldEnd}, {"Transform", kw_Transform}, {"Translate", kw_Translate}, {"Scale", kw_Scale},
      {"Rotate", kw_Rotate}, {"Skew", kw_Skew}, {"Projection", kw_Projection}, {"Polygon", kw_Polygon},
      {"Sphere", kw_Sphere}, {"Cylinder", kw_Cylinder}, {"Cone", kw_Cone}, {"Hyperboloid", kw_Hyperboloid},
      {"Torus", kw_Torus}, {"Paraboloid", kw_Paraboloid}, {"GeneralPolygon", kw_GeneralPolygon},
      {"PointsGeneralPolygons", kw_PointsGeneralPolygons}, {"Patch", kw_Patch}, {"PatchMesh", kw_PatchMesh},
      {"Basis", kw_Basis}, {"Color", kw_Color}, {"Surface", kw_Surface}, {"ObjectBegin", kw_ObjectBegin},
      {"ObjectEnd", kw_ObjectEnd}, {"ObjectInstance", kw_ObjectInstance}, {"MATERIAL", kw_MATERIAL},
      {"LightSource", kw_LightSource}, {"ConcatTransform", kw_ConcatTransform}, {"Identity", kw_Identity},
      {"MotionBegin", kw_MotionBegin}, {"MotionEnd", kw_MotionEnd},
      {"Pas Mot Clef", kw_none}, {"Pas", kw_none}, {"", kw_none}, {"P", kw_none}, {"Patches", kw_none},
      {"PatchMes", kw_none}, {"polygon", kw_none}, {"POLYGON", kw_none}, {"Polygom", kw_none},
      {"Material", kw_none}, {"Disk", kw_none}, {"TransformBeginX", kw_none}, {"Conf", kw_none},
      {"Torusx", kw_none}, {"Spher", kw_none}, {"Xolygon", kw_none}, {"\xd0olygon", kw_none}};
  // find_keyword gets its word as an argument. The reader only needs some lexer to be built on, so
  // an empty one will do.
  auto lx = lexer_on("");
  keyword_reader reader(*lx);
  for (const auto& c : cases) EXPECT_EQ(reader.find_keyword(c.first.c_str()), c.second) << c.first;
}

// Request memory kept for reuse: blocks of every size, filled whole, then
// deleted and made again in another order, never overlap and keep what is
// written into them.
TEST(RibRequestMemory, KeptBlocksFitTheirSizeAndNeverOverlap) {
  std::vector<std::pair<void*, std::size_t>> blocks;
  for (int round = 0; round < 2; ++round) {
    // The second round steps by 7 instead of 5, so memory kept from the first round is asked for
    // again in other sizes.
    for (std::size_t size = 1; size <= 1100; size += (round ? 7 : 5)) {
      void* p = rib_request::operator new(size, std::nothrow);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0u);
      // Blocks made one after the other get different fill values, so one that reaches into its
      // neighbour changes bytes that the check below reads.
      std::memset(p, int(size % 251), size);
      blocks.emplace_back(p, size);
    }
    // The check waits until all blocks of the round exist, so that damage done to an early block
    // by a later one is seen.
    for (const auto& b : blocks) {
      const auto* bytes = static_cast<const unsigned char*>(b.first);
      for (std::size_t i = 0; i < b.second; ++i) ASSERT_EQ(bytes[i], b.second % 251) << b.second;
    }
    // Deleting the even entries before the odd ones returns the blocks in another order than they
    // were made in.
    for (std::size_t i = 0; i < blocks.size(); i += 2) rib_request::operator delete(blocks[i].first);
    for (std::size_t i = 1; i < blocks.size(); i += 2) rib_request::operator delete(blocks[i].first);
    blocks.clear();
  }
  release_request_memory();
}

TEST(RibMatrix, ProductsApplyTheFirstFactorFirst) {
  const matrix4 t = translation(1, 2, 3);
  matrix4 s;
  matrix_identity(&s);
  s.m[0] = s.m[5] = s.m[10] = 2;
  matrix4 ts, st;
  matrix_multiply(&t, &s, &ts);
  matrix_multiply(&s, &t, &st);
  // With t first, (1,0,0) moves to (2,2,3) and is then doubled to (4,4,6). With s first, it
  // becomes (2,0,0) and then moves to (3,2,3).
  const host_point a = apply(ts, {1, 0, 0}), b = apply(st, {1, 0, 0});
  EXPECT_EQ(a.x, 4);
  EXPECT_EQ(a.y, 4);
  EXPECT_EQ(a.z, 6);
  EXPECT_EQ(b.x, 3);
  EXPECT_EQ(b.y, 2);
  EXPECT_EQ(b.z, 3);
  matrix4 tt;
  matrix_transpose(&t, &tt);
  EXPECT_EQ(tt.m[3], 1);
  EXPECT_EQ(tt.m[7], 2);
  EXPECT_EQ(tt.m[11], 3);
}

TEST(RibMatrix, InversionWithPivotingAndSingularMatrices) {
  matrix4 inv = translation(1, 2, 3);
  ASSERT_EQ(matrix_invert(&inv), 1);
  EXPECT_EQ(inv.m[12], -1);
  EXPECT_EQ(inv.m[13], -2);
  EXPECT_EQ(inv.m[14], -3);
  // Zeros on the diagonal force row exchanges.
  const matrix4 a{{0, 2, 1, 0, 1, 0, 0, 0, 0, 1, 3, 0, 4, 5, 6, 1}};
  // matrix_invert overwrites its argument, and the original is still needed for the product below.
  matrix4 b = a;
  ASSERT_EQ(matrix_invert(&b), 1);
  matrix4 product;
  matrix_multiply(&a, &b, &product);
  // The diagonal elements are 0, 5, 10 and 15, the multiples of 5. The division by pivots rounds,
  // hence the tolerance.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(product.m[i], i % 5 == 0 ? 1 : 0, 1e-12) << i;
  matrix4 zero_row;
  matrix_identity(&zero_row);
  // A row of zeros leaves no pivot to choose, and the 0 returned tells the caller that there is no
  // inverse.
  zero_row.m[4] = zero_row.m[5] = zero_row.m[6] = zero_row.m[7] = 0;
  EXPECT_EQ(matrix_invert(&zero_row), 0);
}

TEST(RibMatrix, RotationTurnsCounterClockwiseAndAZeroAxisIsTheIdentity) {
  matrix4 r;
  // The axis has length 2, so the result is a pure rotation only if the axis is normalized first.
  // The cosine of the rounded M_PI / 2 is not quite zero, which is why x and y are compared with a
  // tolerance.
  matrix_rotate_axis(0, 0, 2, M_PI / 2, &r);
  const host_point p = apply(r, {1, 0, 0});
  EXPECT_NEAR(p.x, 0, 1e-15);
  EXPECT_NEAR(p.y, 1, 1e-15);
  EXPECT_EQ(p.z, 0);
  // A zero axis cannot be normalized, since that would divide by zero. As r still holds the
  // quarter turn, every element has to be written again.
  matrix_rotate_axis(0, 0, 0, 1.0, &r);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(r.m[i], i % 5 == 0 ? 1 : 0);
}

TEST(RibMatrix, ConversionsSaturateAndClamp) {
  EXPECT_EQ(to_long(1e20), 2147483647);
  // The lowest 32-bit value is written as a difference because 2147483648 by itself does not fit a
  // 32-bit int.
  EXPECT_EQ(to_long(-1e20), -2147483647 - 1);
  EXPECT_EQ(to_long(NAN), 0);
  EXPECT_EQ(to_long(-3.9), -3);
  EXPECT_EQ(to_byte(2.0), 255);
  EXPECT_EQ(to_byte(-1.0), 0);
  // 0.5 * 255 is 127.5, and the fraction is dropped, not rounded. clamp_byte below does not scale,
  // so its 1.0 stays 1.
  EXPECT_EQ(to_byte(0.5), 127);
  EXPECT_EQ(to_byte(NAN), 0);
  EXPECT_EQ(clamp_byte(1.0), 1);
}

// ---- arrays and memory ----------------------------------------------------------------

TEST(RibArray, GrowsGeometricallyAndKeepsItsElements) {
  rib_array<host_point> a(16);
  for (int i = 0; i < 17; ++i) a.append({double(i), 0, 0});
  EXPECT_EQ(a.capacity(), 32);
  for (int i = 0; i < 17; ++i) EXPECT_EQ(a[i].x, i);
  for (int i = 17; i < 33; ++i) a.append({double(i), 0, 0});
  EXPECT_EQ(a.capacity(), 64);  // doubled, not 48
  // Doubling from 6 reaches 98304, which is too small, and then 196608, just under the bound of
  // twice the element count.
  rib_array<qlong> b(6);
  for (int i = 0; i < 100000; ++i) b.append(i);
  EXPECT_LT(b.capacity(), 2 * 100000);
  EXPECT_EQ(b[99999], 99999);
}

int allocations_left = 0;
void* failing_allocator(std::size_t size) {
  // With a count of 3 the first three requests succeed and every later one fails, so memory stays
  // exhausted once it has run out.
  if (allocations_left-- <= 0) return nullptr;
  // malloc(0) may return null, which would look like a failure that was not asked for.
  return std::malloc(size ? size : 1);
}

// ---- the session -------------------------------------------------------------------------

// An exporter that keeps the codes it is given.
class recording_export : public ql_export {
 public:
  qlong set_data(void* record, qulong c) override {
    // Four bytes of the code are kept in memory order, followed by a "0" when the record pointer
    // is null and a space. big_endian_codes turns them into readable text.
    codes += std::string(reinterpret_cast<const char*>(&c), 4) + (record ? "" : "0") + " ";
    return answer;
  }
  void erreur(qlong code) override { errors.push_back(code); }
  std::string codes;
  std::vector<qlong> errors;
  qlong answer = 0;
};

std::string big_endian_codes(std::string s) {
  // Codes were stored in memory order; show them as their text.
  std::string out;
  // The four code bytes are taken without looking for a space, as a code may contain one. On a
  // little-endian machine "fedo0 " becomes "odef0 ", with the null mark and the separator copied
  // as they are.
  for (std::size_t i = 0; i + 4 <= s.size();) {
    std::string c = s.substr(i, 4);
    std::swap(c[0], c[3]);
    std::swap(c[1], c[2]);
    out += c;
    i += 4;
    while (i < s.size() && s[i] != ' ') out += s[i++];
    if (i < s.size()) out += s[i++];
  }
  return out;
}

TEST(RibSession, ActionWithoutASessionAndTwiceAfterOne) {
  recording_export e;
  EXPECT_EQ(rib_session_run(), -1998);  // no init
  EXPECT_EQ(rib_session_init("/nonexistent.rib", &e), -1998);
  EXPECT_EQ(rib_session_run(), -1998);  // after a failed init
  testkit::fixture_file f("rib_unit_twice.rib", "ObjectBegin 3\nSphere 1 -1 1 360\nObjectEnd\n"
                                                "ObjectInstance 3\nObjectInstance 3\n");
  ASSERT_EQ(rib_session_init(f.path.c_str(), &e), 0);
  EXPECT_EQ(rib_session_run(), 0);
  // The sphere comes once for each ObjectInstance, between opob and clob, and not for the
  // definition itself. The 0 after the other codes shows that they arrive without a record.
  EXPECT_EQ(big_endian_codes(e.codes), "odef0 opob0 quad clob0 opob0 quad clob0 ");
  e.codes.clear();
  // A successful run leaves the session open at the end of the file, so a second run succeeds
  // without sending anything. The session lasts until rib_session_free.
  EXPECT_EQ(rib_session_run(), 0);  // at the end already: nothing more
  EXPECT_EQ(e.codes, "");
  EXPECT_EQ(rib_session_free(), 0);
  EXPECT_FALSE(rib_session_open());
}

TEST(RibSession, AFailureFreesTheSessionAndTellsTheExporter) {
  recording_export e;
  testkit::fixture_file f("rib_unit_fail.rib", "Sphere 1 -1 1 360\nSphere 1 -1 1 360\n");
  ASSERT_EQ(rib_session_init(f.path.c_str(), &e), 0);
  // Only the low 16 bits of the exporter's answer become the status: 0x30007 gives 7. That same 7
  // goes to erreur, once, although the file has two spheres.
  e.answer = 0x30007;  // low word 7
  EXPECT_EQ(rib_session_run(), 7);
  EXPECT_EQ(e.errors, (std::vector<qlong>{7}));
  EXPECT_FALSE(rib_session_open());
  EXPECT_EQ(rib_session_run(), -1998);
  // The failed run has already freed the session, so this call is made with none open, which
  // callers may do.
  rib_session_free();
}

// An exporter that keeps each record's code and, for outlines, their points.
class outline_export : public ql_export {
 public:
  qlong set_data(void* record, qulong c) override {
    out += std::to_string(c);
    if (c == code::loop) {
      // What record points to depends on the code, so the cast holds only for code::loop.
      const auto& r = *static_cast<loop_record*>(record);
      for (qlong i = 0; i < r.count; ++i) out += " " + std::to_string(r.points[i].x) + "," + std::to_string(r.points[i].y);
    }
    out += "\n";
    return 0;
  }
  std::string out;
};

std::string outlines_of(const std::string& name, const std::string& text) {
  outline_export e;
  testkit::fixture_file f(name, text);
  EXPECT_EQ(rib_session_init(f.path.c_str(), &e), 0);
  EXPECT_EQ(rib_session_run(), 0);
  rib_session_free();
  return e.out;
}

// Instances far from their objects (past the tokenizer's buffer), of objects
// that instance others, between outlines read before and after: the same
// records as with the objects close by.
TEST(RibSession, InstancesFarFromTheirObjectsReadTheSame) {
  // The gap stands in front of the objects and of each round of instances, so its length alone
  // decides how far back an instance has to seek. Object 3 instances 2, which instances 1, so
  // replays also nest three deep.
  auto scene = [](const std::string& gap) {
    std::string t = "ObjectBegin 1\nPolygon \"P\" [0 0 0 1 0 0 1 1 0]\nObjectEnd\n" + gap +
                    "ObjectBegin 2\nTranslate 5 0 0\nObjectInstance 1\nPolygon \"P\" [2 0 0 3 0 0 3 3 0]\nObjectEnd\n";
    for (int i = 0; i < 6; ++i) {
      t += gap + "Polygon \"P\" [" + std::to_string(i) + " 9 0 7 9 0 7 8 0]\nObjectInstance " + std::to_string(1 + i % 2) +
           "\nPolygon \"P\" [" + std::to_string(i) + " 1 0 7 1 0 7 2 0]\n";
      if (i == 3) t += "ObjectBegin 3\nObjectInstance 2\nObjectEnd\nObjectInstance 3\n";
    }
    return t;
  };
  const std::string near = outlines_of("rib_unit_near.rib", scene("\n"));
  // Without this check the comparisons below would also pass if no instance were exported at all.
  EXPECT_NE(near.find(std::to_string(code::opob)), std::string::npos);
  // 70000 characters exceed the 65536-byte buffer, so the object is no longer in memory when its
  // instance is read. The 150000 spaces below exceed two buffers.
  EXPECT_EQ(outlines_of("rib_unit_far.rib", scene("# " + std::string(70000, '-') + "\n")), near);
  EXPECT_EQ(outlines_of("rib_unit_far2.rib", scene(std::string(150000, ' ') + "\n")), near);
}

// Memory running out at any point of the session ends it with -1999 and
// leaves nothing open (the sanitizer build checks that nothing leaks).
TEST(RibSession, MemoryRunningOutAnywhereEndsWithMinus1999) {
  std::string text = "ObjectBegin 1\nPolygon \"P\" [0 0 0 1 0 0 1 1 0]\nObjectEnd\n";
  for (int i = 0; i < 20; ++i) text += "Color [1 0 0 1 1 1 1 1 1 1]\nObjectInstance 1\nPatchMesh \"bicubic\" 4 \"nonperiodic\" 4 \"nonperiodic\" \"P\" [" + std::string(48 * 2, ' ') + "]\n";
  for (int i = 0; i < 40; ++i) text += "GeneralPolygon [3] \"P\" [0 0 0 1 0 0 1 1 0]\n";
  testkit::fixture_file f("rib_unit_memory.rib", text);
  int failures = 0;
  // Each round lets one more allocation succeed than the round before, which moves the point of
  // failure step by step through init and run.
  for (int budget = 0; budget < 200; ++budget) {
    recording_export e;
    allocations_left = budget;
    set_allocator(failing_allocator);
    qlong s = rib_session_init(f.path.c_str(), &e);
    if (s == 0) s = rib_session_run();
    // The failing allocator is taken out before the checks, so it acts on init and run only.
    set_allocator(nullptr);
    EXPECT_TRUE(s == 0 || s == -1999 || s == -1997) << budget << ": " << s;
    failures += s == -1999;
    EXPECT_FALSE(s == -1999 && rib_session_open());
    // A round that did not fail leaves its session open, and it has to be freed before the next
    // init.
    rib_session_free();
  }
  // More than ten rounds must really have run out of memory, or the loop would prove nothing, for
  // example if the allocator were never asked.
  EXPECT_GT(failures, 10);
}

// ---- the exporter -----------------------------------------------------------------------

class numbering_export : public ql_export {
 public:
  using ql_export::already_sent;
};

TEST(RibExport, ShadersAreNumberedByFirstAppearanceAndCopiesOwnTheirList) {
  numbering_export a;
  zul_shader s1{}, s2{};
  s2.rgb[0] = 1;
  // Starting from -1 shows that the index 0 below was written by the call and was not there
  // before.
  qlong i = -1;
  EXPECT_EQ(a.already_sent(&s1, &i), 0);
  EXPECT_EQ(i, 0);
  EXPECT_EQ(a.already_sent(&s2, &i), 0);
  EXPECT_EQ(i, 1);
  // A shader already in the list gives 1 and its old index. A new one is added, gives 0 and gets
  // the next index.
  EXPECT_EQ(a.already_sent(&s1, &i), 1);
  EXPECT_EQ(i, 0);
  {
    numbering_export b;
    // The cast picks the assignment of ql_export itself. The copy takes over the two shaders, so b
    // numbers its next one 2.
    static_cast<ql_export&>(b) = a;
    zul_shader s3{};
    s3.rgb[1] = 1;
    EXPECT_EQ(b.already_sent(&s3, &i), 0);
    EXPECT_EQ(i, 2);
  }
  zul_shader s3{};
  s3.rgb[1] = 1;
  // If the two shared one list, s3 would be found here and give 1. This runs after b is destroyed,
  // so it also shows that a's list outlives the copy.
  EXPECT_EQ(a.already_sent(&s3, &i), 0);  // b's shader never reached a
  EXPECT_EQ(i, 2);
}

TEST(RibExport, ConversionsOfSurfacesLightsAndViews) {
  mati_record m{1.0, 0.5, 1.0, 50.0, 0.0, {1, 1, 1}, "matte", {1, 0, 0}};
  const zul_shader s = shader_from_surface(m);
  // The bytes are colours scaled by 255 and cut to whole numbers, so 0.5 becomes 127. They are
  // turned into int so that a failure prints numbers, not characters.
  EXPECT_EQ(std::vector<int>(s.rgb, s.rgb + 15), (std::vector<int>{255, 0, 0, 127, 127, 127, 0, 0, 0, 0, 0, 0, 255, 255, 255}));
  EXPECT_EQ(s.param[0], 50.0);
  EXPECT_EQ(s.param[1], 1.0);
  EXPECT_EQ(s.param[2], 1.0);

  ligh_record l{0, {0, 0, 0}, {0, 0, 1}, {1, 1, 1}, 1.0, 0.0, 0.0, "1"};
  light_record out;
  // A false means there is no light to send, so out may be read only after a true.
  EXPECT_FALSE(light_from_source(l, &out));  // ambient
  l.type = 1;
  ASSERT_TRUE(light_from_source(l, &out));
  EXPECT_EQ(out.kind, 0);
  EXPECT_EQ(out.flags, 0x0A);
  EXPECT_EQ(out.range_a, 2.0);
  EXPECT_EQ(out.state, 1);

  camera_record c;
  // Everything starts at zero, so the values checked below come from camera_from_view. The
  // exception is lens, set here to 30, which the call must leave as it is.
  std::memset(&c, 0, sizeof c);
  c.lens = 30;
  camera_from_view(view_record{{0, 0, 0}, {0, 0, 1}}, &c);
  EXPECT_EQ(c.flags, 1u);
  EXPECT_EQ(c.lens, 30);
  EXPECT_EQ(c.aux_a.z, 1);
  EXPECT_EQ(c.up.z, 1);
}

}  // namespace
