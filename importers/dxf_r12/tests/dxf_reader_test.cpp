// The text reader, group pairs, sections, the LAYER table and the entity and
// block readers, driven on texts in memory with a request sink that records
// what the importer sends.
#include "dxf_entities.h"
#include "dxf_layers.h"
#include "dxf_reader.h"
#include "dxf_sections.h"
#include "dxf_session.h"
#include "dxf_state.h"
#include "dxf_unit_requests.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

using namespace dxf;
using dxf_test::layer_rgb;
using dxf_test::received;
using dxf_test::shader_of;

namespace {

// The requests of the importer, received by the test kit's unit host.
dxf_test::unit_requests* sink = nullptr;
// sink is set only by DxfR12ReaderImport::SetUp, so this helper and geometry_count() work only in
// tests of that fixture; in a DxfR12Reader test the pointer is null. The pointers returned refer
// to requests held by the fixture's receiver.
std::vector<const received*> of(const std::string& code) { return sink->of(code); }

// Adds up the three request codes that carry geometry, so a test can count what arrived without
// depending on which of them an entity was sent as.
std::size_t geometry_count() { return of("plgn").size() + of("plin").size() + of("plyd").size(); }

// DXF text from lines separated by '|'.
std::string dxf(const char* text) {
  std::string s(text);
  // Every bar becomes a line break, so a bar cannot be part of a value. "0|LINE|" gives the two
  // lines "0" and "LINE"; without the last bar the final line would run into the text appended
  // behind it.
  for (char& c : s)
    if (c == '|') c = '\n';
  return s;
}

std::string section(const char* name, const std::string& body) {
  // The body has to end with its own line break or be empty, because the ENDSEC pair is appended
  // directly. The name gets its break here.
  return "0\nSECTION\n2\n" + std::string(name) + "\n" + body + "0\nENDSEC\n";
}

// A text kept alive for the memory reader.
std::string source;

// For the functions that work on characters, lines and numbers alone: no settings, parse state or
// request receiver is set up, so import code must not be called from these tests.
class DxfR12Reader : public ::testing::Test {
 protected:
  // May be called several times in one test; each call replaces the text and starts reading at its
  // beginning, without a reader_close() in between.
  void open(const std::string& text) {
    source = text;
    reader_open_memory(source.data(), long(source.size()));
  }
  void TearDown() override { reader_close(); }
};

// For tests that need the parse state. They either run a whole import and look at the requests, or
// call begin() and step through the pairs and entities by hand.
class DxfR12ReaderImport : public ::testing::Test {
 protected:
  // The importer gets the address of this member, so a test can change a setting such as
  // read_lines at any time before it starts the import.
  dxf_settings settings = default_dxf_settings();
  dxf_test::unit_requests requests;

  void SetUp() override {
    sink = &requests;
    import_settings = &settings;
  }
  // end_parse() runs here even when a test has already ended its parse or has only opened a text,
  // so it must tolerate a call with no parse under way. The two pointers are cleared because the
  // objects behind them die with the fixture.
  void TearDown() override {
    end_parse();
    reader_close();
    import_settings = nullptr;
    sink = nullptr;
  }
  void open(const std::string& text) {
    source = text;
    // The layer selection and the layer table outlive a parse. Without these resets, a second text
    // opened in the same test would find the layers of the first one.
    reset_layer_selection();
    reset_layer_table();
    reader_open_memory(source.data(), long(source.size()));
    // Progress is computed against file_size, which opening from memory leaves to the caller.
    file_size = long(source.size());
  }
  // The whole import of a text: 1 success, 0 failure.
  int import(const std::string& text) {
    open(text);
    // import_dxf() starts its own parse, so begin_parse() is not called first as it is in begin().
    return import_dxf();
  }
  // Sets up a parse and reads the first pair, for the readers' own tests.
  void begin(const std::string& text) {
    // The order matters: the text must be open before the parse state is set up, and the first
    // pair must be in next_pair before read_entity() or parse_section() is called, since both
    // start from the pair already read.
    open(text);
    begin_parse();
    read_pair();
  }
};

// --- The text reader -------------------------------------------------------

TEST_F(DxfR12Reader, LineBreaksOfEveryKindEndOneLine) {
  // Two different break characters in a row are one break, two equal ones are two. So "a\n\rb" has
  // two lines, while "a\r\rb" has three with an empty one in the middle.
  struct {
    const char* text;
    int lines;
  } cases[] = {{"a\r\nb", 2}, {"a\n\rb", 2}, {"a\nb", 2}, {"a\rb", 2}, {"a\n\nb", 3}, {"a\r\rb", 3}};
  for (const auto& c : cases) {
    open(c.text);
    char line[16];
    int n = 0;
    for (;;) {
      int more = reader_read_line(line, 15);
      // Counted before the result is tested, because the last line is delivered together with the
      // result 0 when no break ends it. For "a\nb" the first call gives "a" and nonzero, the
      // second gives "b" and 0, so n is 2.
      ++n;
      if (!more) break;
    }
    EXPECT_EQ(n, c.lines) << c.text;
    EXPECT_STREQ(line, "b") << c.text;
  }
}

TEST_F(DxfR12Reader, LongLineIsCutOrDroppedByTheReaderAsked) {
  std::string long_line(300, 'x');
  // The line changes from x to y exactly at character 255, so the comparisons below show where it
  // was cut.
  long_line.replace(255, 45, std::string(45, 'y'));
  open(long_line + "\nnext\n");
  char buffer[256];
  // At most 255 characters are stored, and the byte left over in the buffer holds the NUL. The
  // rest of the line is not lost: the next call returns the remaining 45 characters as if they
  // were a line.
  reader_read_line(buffer, 255);
  EXPECT_EQ(std::string(buffer), std::string(255, 'x'));
  reader_read_line(buffer, 255);
  EXPECT_EQ(std::string(buffer), std::string(45, 'y'));

  // The value reader consumes the whole line, whatever its length.
  open(long_line + "\nnext\n");
  long length = 0;
  EXPECT_EQ(reader_read_value_line(buffer, 255, &length), 1);
  // The length reported is that of the stored text, 255, and not the 300 characters of the line.
  EXPECT_EQ(length, 255);
  reader_read_value_line(buffer, 255, &length);
  EXPECT_STREQ(buffer, "next");
}

TEST_F(DxfR12Reader, IntegersStopAtTheirLastDigitAndSaturate) {
  // Blanks in front are skipped, and the first character that is no digit stays in the input for
  // the next reader.
  open("  -12abc");
  EXPECT_EQ(reader_read_int(), -12);
  EXPECT_EQ(reader_getc(), 'a');
  // This reader takes a minus sign but no plus sign. It returns 0 and leaves the plus unread, so a
  // caller that loops on it must consume the character itself.
  open("+12");
  EXPECT_EQ(reader_read_int(), 0);
  EXPECT_EQ(reader_getc(), '+');
  // A comment introduced by '#' is skipped up to the end of its line before the number is looked
  // for.
  open("# a comment\n42\n");
  EXPECT_EQ(reader_read_int(), 42);
  // Too many digits give the nearest limit of int instead of wrapping round, and all the digits
  // are consumed, so the second number is read from its own sign onwards.
  open("99999999999999999999999 -99999999999999999999999");
  EXPECT_EQ(reader_read_int(), INT_MAX);
  EXPECT_EQ(reader_read_int(), INT_MIN);
}

TEST_F(DxfR12Reader, RealNumbers) {
  struct {
    const char* text;
    double value;
  } cases[] = {
      {"2.5e3", 2500.0},
      {"4E-2", 0.04},
      {"+7.5", 7.5},
      {"-.5", -0.5},
      // Every fraction digit counts: small values written without an exponent keep their value.
      {"0.000000000125", 1.25e-10},
      {"0.123456789012", 0.123456789012},
      {"12345678901234567890.5", 12345678901234567890.5},
      {"abc\n 3.25", 3.25},
      // Out of the range of a double: no value, and no endless exponent loop.
      {"1e999999999999", 0.0},
      {"1e-999999999999", 0.0},
  };
  for (const auto& c : cases) {
    open(c.text);
    EXPECT_DOUBLE_EQ(reader_read_double(), c.value) << c.text;
  }
  // The flag tells how the last number was written, not what its value is: the point alone sets
  // it, even with no digit behind it, and a number without a point clears it again.
  open("3.");
  reader_read_double();
  EXPECT_EQ(reader_had_fraction(), 1);
  open("3");
  reader_read_double();
  EXPECT_EQ(reader_had_fraction(), 0);
}

TEST_F(DxfR12Reader, NumberTextsParseWithinTheirLine) {
  bool ok = true;
  EXPECT_DOUBLE_EQ(parse_dxf_real("  1.5e2 rest", &ok), 150.0);
  EXPECT_TRUE(ok);
  // An unreadable text and a real zero both give 0.0; only ok tells them apart.
  EXPECT_DOUBLE_EQ(parse_dxf_real("abc", &ok), 0.0);
  EXPECT_FALSE(ok);
  // An 'e' without digits behind it is no exponent, so the number ends before it and stays 7
  // instead of becoming unreadable.
  EXPECT_DOUBLE_EQ(parse_dxf_real("7e", &ok), 7.0);
  EXPECT_EQ(parse_dxf_int(" 70", &ok), 70);
  EXPECT_TRUE(ok);
  EXPECT_EQ(parse_dxf_int("x", &ok), 0);
  EXPECT_FALSE(ok);
  EXPECT_EQ(parse_dxf_int("-99999999999999999999", &ok), INT_MIN);
}

// Reals read back exactly the double strtod gives: the fast path (few
// digits, small powers of ten) and the exact path for every other text.
TEST_F(DxfR12Reader, RealsReadBackAsStrtodReadsThem) {
  // Values at the edges of double. 9007199254740993 is 2^53 + 1, which a double cannot hold, so it
  // must round to 9007199254740992. 1e22 is the largest power of ten that a double holds exactly;
  // 1e23 already needs correct rounding.
  std::vector<std::string> texts = {"0",        "-0",        "-0.0",       "0.1",         "123.456789",
                                    "1e22",     "1e23",      "9007199254740993", "0.30000000000000004",
                                    "2.2250738585072014e-308", "1.7976931348623157e308", "4.9e-324",
                                    "123456789012345678901234567890", "0.000000000000000000000000123",
                                    "+5.5",     ".5",        "5.",         "-1.5E+03",    "1.5e-3x",
                                    "3.14159265358979323846264338327950288"};
  // A fixed seed gives the same texts on every run with the same C library, so a failure can be
  // repeated.
  std::srand(12345);
  for (int i = 0; i < 20000; ++i) {
    // Random digits around a random point, some with an exponent.
    std::string t = (std::rand() % 2) ? "-" : "";
    int before = std::rand() % 12, after = std::rand() % 14;
    for (int k = 0; k < before; ++k) t += char('0' + std::rand() % 10);
    // A text with neither part would have no digit at all. With before and after both 0, the point
    // is added here and the next loop still runs once for k == 0, which gives a text such as ".7".
    if (after || !before) t += '.';
    for (int k = 0; k < after || (!before && k == 0); ++k) t += char('0' + std::rand() % 10);
    // About a third of the texts get an exponent from -40 to 39, far enough to leave the small
    // powers of ten.
    if (std::rand() % 3 == 0) t += "e" + std::to_string(std::rand() % 80 - 40);
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    // strtod sets errno on a range error but does not clear it on success, so a value left by an
    // earlier text would make this one look out of range and be skipped.
    errno = 0;
    const double want = std::strtod(t.c_str(), nullptr);
    if (errno == ERANGE) continue;  // no value out of the range of a double
    bool ok = false;
    const double got = parse_dxf_real(t.c_str(), &ok);
    EXPECT_TRUE(ok) << t;
    // The bytes are compared because == treats -0.0 and 0.0 as equal, and the sign of a zero has
    // to survive as well.
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << t << ": " << got << " != " << want;
    // The same from a line in the buffer, ended by its break, not by a NUL.
    const std::string line = t + "\r\n";
    // The length leaves out the line break, so the parser has to stop by its count and not by
    // finding a NUL.
    EXPECT_EQ(parse_dxf_real_n(line.data(), long(t.size()), nullptr), want) << t;
  }
}

TEST_F(DxfR12Reader, PositionAndLinesAcrossChunksOfAFile) {
  std::string text;
  for (int i = 0; i < 800000; ++i) text += "line\r\n";  // 4,800,000 bytes: five chunks
  // mkstemp writes the generated name over the X characters, so the path has to be a writable
  // array and not a pointer to a literal.
  char path[] = "/tmp/dxf_reader_testXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  FILE* f = fdopen(fd, "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  ASSERT_EQ(reader_open(path), 1);
  // Seeking to the end returns the position there, which is the size of the file. It also moves
  // the reader, hence the rewind before the lines are read.
  EXPECT_EQ(reader_seek(reader_from_end), long(text.size()));
  reader_rewind();
  char line[16];
  // The last line has its break, so the call that meets the end of the file returns 0 with nothing
  // read and is not counted. In a text without a final break, this loop would miss the last line.
  int lines = 0;
  while (reader_read_line(line, 15)) ++lines;
  EXPECT_EQ(lines, 800000);
  EXPECT_EQ(reader_position(), long(text.size()));
  // The count starts at 1 and grows for each break character: 1 + 2 * 800000 = 1600001. It is
  // therefore not the number of lines a reader of the file would see.
  EXPECT_EQ(reader_line(), 1600001);  // CR LF counts twice
  // Rewinding has to restore the line count along with the position, and also bring back the first
  // chunk, since a later one is in the buffer by now.
  reader_rewind();
  EXPECT_EQ(reader_getc(), 'l');
  EXPECT_EQ(reader_line(), 1);
  reader_close();
  std::remove(path);
  // A failed open gives 0. TearDown still calls reader_close(), which here follows an open that
  // did not succeed.
  EXPECT_EQ(reader_open("/nonexistent/dir/file.dxf"), 0);
}

TEST_F(DxfR12Reader, EmptyInputAndPushBack) {
  open("");
  EXPECT_EQ(reader_getc(), -1);
  EXPECT_EQ(reader_at_end(), 1);
  open("a\n");
  // Position and line count treat a pushed-back character differently: the position keeps counting
  // it as consumed, while pushing back a line break takes the line count back from 2 to 1.
  int c = reader_getc();
  reader_ungetc(c);
  EXPECT_EQ(reader_position(), 1);  // a pushed-back character counts as consumed
  EXPECT_EQ(reader_getc(), 'a');
  EXPECT_EQ(reader_getc(), '\n');
  EXPECT_EQ(reader_line(), 2);
  reader_ungetc('\n');
  EXPECT_EQ(reader_line(), 1);
}

TEST_F(DxfR12Reader, RawFirstLineDropsControlsAndStopsAtTheSecondQuote) {
  // The literal is split after \x1a because C, A and D are hexadecimal digits and would otherwise
  // be taken into the escape. Of the line, the two control characters and the opening quote are
  // dropped, and the closing quote ends the text, so DXF is left out.
  open("Auto\x01\x1a" "CAD \"Binary\" DXF\r\nrest");
  char line[256];
  EXPECT_EQ(reader_read_raw_line(line, sizeof line), 1);
  EXPECT_STREQ(line, "AutoCAD Binary");
  // With a buffer of 256 bytes, 255 characters are kept and the remaining 145 are dropped with the
  // line; the next call therefore starts at "next".
  open(std::string(400, 'z') + "\nnext");
  reader_read_raw_line(line, sizeof line);
  EXPECT_EQ(std::strlen(line), 255u);
  reader_read_raw_line(line, sizeof line);
  EXPECT_STREQ(line, "next");
}

TEST_F(DxfR12Reader, TokenReaders) {
  char text[64];
  // Quotes hold a word with blanks together and are not stored themselves. The result is 1 for the
  // quoted word and 0 for the bare one that ends the input.
  open("  \"two words\" next");
  EXPECT_EQ(reader_read_word(text, sizeof text), 1);
  EXPECT_STREQ(text, "two words");
  EXPECT_EQ(reader_read_word(text, sizeof text), 0);
  EXPECT_STREQ(text, "next");
  // The token keeps its inner blanks and runs up to and including the number, leaving "tail" out.
  open("name with blanks 1.5 tail\n");
  reader_read_token(text, sizeof text);
  EXPECT_STREQ(text, "name with blanks 1.5");
  // The stop character is stored as part of the text, and blanks in front are dropped.
  open("  key=value\n");
  EXPECT_EQ(reader_read_until(text, sizeof text, '='), 1);
  EXPECT_STREQ(text, "key=");
  // The search must not lose a match that begins inside a failed attempt. After "ab" from the
  // second character, the next 'a' does not continue "abc", but it is the start of the real match.
  // The input is then left directly behind the match.
  open("aababc tail");
  EXPECT_EQ(reader_find_text("abc"), 1);
  EXPECT_EQ(reader_getc(), ' ');
  // The semicolon inside the comment does not count. The one found is the last character of the
  // text, so nothing follows it.
  open("# x;\n y;");
  EXPECT_EQ(reader_skip_to(';'), 1);
  EXPECT_EQ(reader_getc(), -1);
  long r, g, b;
  // A component written with a point is a fraction of 255: 0.5 gives 127.5, cut to 127. One
  // written without a point is taken as it stands and limited to 0 to 255, so 300 gives 255 and -4
  // gives 0.
  open("0.5 300 -4");
  reader_read_rgb(&r, &g, &b);
  EXPECT_EQ(r, 127);
  EXPECT_EQ(g, 255);
  EXPECT_EQ(b, 0);
  open("5 -5");
  EXPECT_DOUBLE_EQ(reader_read_clamped(0, 1), 1.0);
  EXPECT_DOUBLE_EQ(reader_read_clamped(0, 1), 0.0);
}

// --- Group pairs -------------------------------------------------------------

TEST_F(DxfR12ReaderImport, GroupClassesAndKeywords) {
  // The class follows from the code alone and decides how the value line is read: as text, as an
  // integer or as a real. A code of no known class has a value line too, which must be consumed
  // with it.
  EXPECT_EQ(group_class_of(0), group_string);
  EXPECT_EQ(group_class_of(345), group_string);
  EXPECT_EQ(group_class_of(70), group_integer);
  EXPECT_EQ(group_class_of(1071), group_integer);
  EXPECT_EQ(group_class_of(230), group_real);
  EXPECT_EQ(group_class_of(999), group_comment);
  EXPECT_EQ(group_class_of(290), group_unknown);
  EXPECT_EQ(find_keyword("TRACE"), kw_trace);
  // Keywords are compared with their case, so a lower-case name is no keyword.
  EXPECT_EQ(find_keyword("trace"), -1);
  EXPECT_EQ(find_keyword("$FLATLAND"), kw_flatland);

  begin(dxf("0|LINE|1|ARC|8|ARC|-10|2.5|999|comment|1001|APP|1040|3.0|62|5|1|xyz|0|SHAPE|"));
  EXPECT_EQ(next_pair.keyword, kw_line);
  // begin() has already read the LINE pair, so this call reads the second one.
  EXPECT_EQ(read_pair(), group_string);
  EXPECT_EQ(next_pair.keyword, kw_arc);  // codes 1, 2, 9 look keywords up too
  read_pair();
  EXPECT_EQ(next_pair.code, 8);
  EXPECT_EQ(next_pair.keyword, -1);  // other codes never do
  EXPECT_EQ(read_pair(), group_real);
  EXPECT_EQ(next_pair.code, 10);  // made non-negative
  EXPECT_DOUBLE_EQ(next_pair.real_value, 2.5);
  // One call passes over three pairs, 999, 1001 and 1040, and returns the next one that matters,
  // 62 with the value 5.
  EXPECT_EQ(read_pair(), group_integer);  // comment and extended data dropped
  EXPECT_EQ(next_pair.int_value, 5);
  read_pair();
  EXPECT_EQ(next_pair.keyword, -1);
  // A text under code 1 that is no keyword is stored as the name of the current entity. The group
  // 0 that follows must not overwrite it, which the second comparison below checks.
  EXPECT_STREQ(current_entity->name, "xyz");
  // A group 0 that is no keyword opens an unknown entity; it names nothing.
  read_pair();
  EXPECT_EQ(next_pair.code, 0);
  EXPECT_EQ(next_pair.keyword, -1);
  EXPECT_STREQ(current_entity->name, "xyz");
  // The text has no EOF pair. Running out of input gives group_end, and input_ended records that
  // this was the reason.
  EXPECT_EQ(read_pair(), group_end);
  EXPECT_EQ(input_ended, 1);
}

TEST_F(DxfR12ReaderImport, DamagedValueLinesDoNotShiftLaterPairs) {
  std::string long_text(1000, 'T');
  // Each damaged value keeps its place in its pair: the long text is cut to 255 characters, "not a
  // number" and the out-of-range real read as 0.0, and the integer saturates. What matters is that
  // exactly one line is consumed for each, or the next value would be taken for a code.
  begin("1\n" + long_text + "\n10\nnot a number\n20\n 1e99999 \n30\n7.5\n70\n99999999999\n99999999999\ndropped\n0\nEOF\n");
  EXPECT_EQ(std::strlen(next_pair.text), 255u);
  read_pair();
  EXPECT_EQ(next_pair.code, 10);
  EXPECT_DOUBLE_EQ(next_pair.real_value, 0.0);
  read_pair();
  EXPECT_EQ(next_pair.code, 20);
  EXPECT_DOUBLE_EQ(next_pair.real_value, 0.0);
  read_pair();
  EXPECT_EQ(next_pair.code, 30);
  EXPECT_DOUBLE_EQ(next_pair.real_value, 7.5);
  read_pair();
  EXPECT_EQ(next_pair.code, 70);
  EXPECT_EQ(next_pair.int_value, INT_MAX);
  read_pair();  // a code that overflows is dropped with its value line
  EXPECT_EQ(next_pair.code, 0);
  EXPECT_EQ(next_pair.keyword, kw_eof);
}

// Codes and numbers are parsed in place from the reader's buffer where their
// line holds them alone; every line gives the value the whole line gives,
// bit for bit, whatever its breaks, blanks and digits, and where the in-place
// reading does not apply (the end of the input) the same.
TEST_F(DxfR12ReaderImport, NumberLinesReadInPlaceAsTheirWholeLineReadsThem) {
  // The lengths around 255 matter here. With 254 blanks the 9 is the last character kept and the
  // value is 9; with 255 blanks it is cut off and the line reads as one without a number.
  std::vector<std::string> reals = {"0", "-0", "-0.0", "+0", "0.1", ".5", "5.", "-.5", "+5.5", ".", "-", "+", "",
                                    "  ", "1.5 ", " \t1.5\t ", "\v2\f", "1.5x", "1.5 x", "12.000000",
                                    "123456789012345678", "1234567890123456789", "12345678901234567890",
                                    "9007199254740992", "9007199254740993", "0.30000000000000004",
                                    "0.0000000000000000000001", "0.00000000000000000000001", "1e22", "1e23",
                                    "1e999", "-1e999", "1e-999", "1.5e3", "1.5E-3", "1.5e+3", "7e", "1..5",
                                    "00000000000000000000000012.5", "3.14159265358979323846264338327950288",
                                    "2.2250738585072014e-308", "4.9e-324", "1.7976931348623157e308",
                                    std::string(300, '1'), std::string(254, ' ') + "9", std::string(255, ' ') + "9",
                                    "12" + std::string(300, ' '), "1234567.1234567", "12345678.5", "1.12345678",
                                    "-1234567.7654321", "1234567.", ".1234567", "-.", "-0.000000", "1.2.3",
                                    "--1.5", "-+1.5", "0.5-", "12345670.0", "1.5\t\v", "1234567.0000000",
                                    "-5.0", "0.0", "7.0000001", "9999999.9999999", "-0.0000001"};
  std::srand(2024);
  for (int i = 0; i < 6000; ++i) {
    std::string t = (std::rand() % 3 == 0) ? "-" : "";
    // Up to 20 digits before the point and 23 behind it, more than a double can hold exactly.
    // Unlike the generator for the strtod test, this one may give a text with no digit at all,
    // which must also read the same both ways.
    int before = std::rand() % 21, after = std::rand() % 24;
    for (int k = 0; k < before; ++k) t += char('0' + std::rand() % 10);
    if (after || std::rand() % 2) t += '.';
    for (int k = 0; k < after; ++k) t += char('0' + std::rand() % 10);
    // Exponents from -350 to 349 go past both ends of the range of a double, where the expected
    // value is the one the parser itself gives.
    if (std::rand() % 5 == 0) t += "e" + std::to_string(std::rand() % 700 - 350);
    if (std::rand() % 7 == 0) t = " " + t + "  ";
    reals.push_back(t);
  }
  const char* breaks[] = {"\n", "\r\n", "\n\r", "\r"};
  for (const std::string& t : reals) {
    // What the whole line gives: its first 255 characters parsed.
    const std::string kept = t.substr(0, 255);
    const double want = parse_dxf_real_n(kept.data(), long(kept.size()), nullptr);
    // Checks the expected value itself against strtod, but only for texts both should read alike:
    // no exponent and no letters, at least one digit, and no longer than the 255 characters that
    // were kept.
    if (t.find_first_not_of("0123456789.-+ ") == std::string::npos && t.find_first_of("0123456789") != std::string::npos &&
        t.size() <= 255) {
      errno = 0;
      const double by_strtod = std::strtod(t.c_str(), nullptr);
      if (errno != ERANGE) {
        EXPECT_EQ(std::memcmp(&want, &by_strtod, sizeof want), 0) << t;
      }
    }
    for (const char* br : breaks) {
      // The position in the input decides whether a line can be read in place or has to go the
      // slower way. 0 has a pair behind it, 1 ends with its break, 2 ends without one, and 3 has
      // plenty of text behind it.
      for (int at_end = 0; at_end < 4; ++at_end) {
        // Followed by more pairs (3: and a long rest of the drawing), or the
        // last line with or without its break.
        const bool more = at_end == 0 || at_end == 3;
        std::string text = std::string("10") + br + t;
        if (at_end != 2) text += br;
        if (more) text += std::string("0") + br + "EOF" + br;
        if (at_end == 3) text += std::string("999") + br + "more text behind the drawing" + br;
        begin(text);
        const double got = next_pair.real_value;
        EXPECT_EQ(next_pair.code, 10) << t;
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << "[" << t << "] " << got << " != " << want;
        if (more) {
          // Reading on shows that the value line was consumed exactly once, break included.
          read_pair();
          EXPECT_EQ(next_pair.keyword, kw_eof) << t;
        }
        end_parse();
      }
    }
  }
  // The pointer for the success flag may be null, and an out-of-range text still gives 0.0.
  EXPECT_EQ(parse_dxf_real("1e999", nullptr), 0.0);

  // Integer values and codes, as the whole line's parse_dxf_int gives them.
  const std::vector<std::string> integers = {"0",   "7",  "  70", "-5", "+5", "", "  ", "12abc", "1 2", "\t 3 ",
                                             "2147483647", "2147483648", "-2147483649", "99999999999999999999",
                                             std::string(300, '4'), "--1", "-"};
  // The blanks in front grow one by one around a width of eight characters, and the digits go up
  // to and past that width. The code with 13 digits must come back saturated and not as the 70 it
  // ends with.
  const std::vector<std::string> codes = {"70", "  70", "70  ", "\t70", "070", "999999999", "1000000000070",
                                          "-70", "+70", "7 0", "0", "      7", "       7", "        7", "1234567", " 1234567",
                                          "12345678", "  123456", "00000000070", " 7\t", "10 \v"};
  for (const char* br : breaks) {
    for (const std::string& t : integers) {
      const std::string kept = t.substr(0, 255);
      begin(std::string("70") + br + t + br + "0" + br + "EOF" + br);
      EXPECT_EQ(next_pair.code, 70) << t;
      EXPECT_EQ(next_pair.int_value, parse_dxf_int(kept.c_str(), nullptr)) << "[" << t << "]";
      read_pair();
      EXPECT_EQ(next_pair.keyword, kw_eof) << t;
      end_parse();
    }
    for (const std::string& t : codes) {
      bool ok = false;
      long want = parse_dxf_int(t.c_str(), &ok);
      ASSERT_TRUE(ok) << t;
      // The reader makes negative codes positive, so "-70" is expected as 70.
      if (want < 0) want = -want;
      // Read group by group: a code of no class is no pair. Near the end of
      // the input, and with more pairs behind it.
      for (const char* tail : {"", "999\nmore text behind the drawing\n"}) {
        open(t + br + "1.5" + br + "0" + br + "EOF" + br + tail);
        begin_parse();
        read_group();
        EXPECT_EQ(next_pair.code, want) << "[" << t << "]";
        EXPECT_EQ(read_group(), group_string) << t;
        EXPECT_STREQ(next_pair.text, "EOF") << t;
        // Four lines before the last pair: every break counted once.
        EXPECT_EQ(reader_line(), 1 + 4 * long(std::strlen(br))) << t;
        end_parse();
      }
    }
  }
}

TEST_F(DxfR12ReaderImport, CodesThatCannotBeReadStopThePairs) {
  struct {
    const char* text;
    int ended;  // input_ended expected
  } cases[] = {
      {"290\n1\n", 1},            // a code of a later release is dropped; then the input ends
      {"abc\n1\n", 0},            // no code at all
      {"0", 1},                   // the end while reading
      {"\n\n  \n", 1},            // blank lines only
  };
  for (const auto& c : cases) {
    open(c.text);
    begin_parse();
    // The result is group_end both for a code that cannot be read and for the end of the input;
    // only input_ended tells a caller which of the two it was.
    EXPECT_EQ(read_pair(), group_end) << c.text;
    EXPECT_EQ(input_ended, c.ended) << c.text;
    end_parse();
  }
}

// --- Sections and layers ------------------------------------------------------

TEST_F(DxfR12ReaderImport, LayerTableEntries) {
  std::string tables = section("TABLES", dxf("0|TABLE|2|LAYER|70|6|"
                                             "0|LAYER|2|GREEN|70|0|62|3|6|CONTINUOUS|"
                                             "0|LAYER|2|OFF|70|0|62|-3|6|CONTINUOUS|"
                                             "0|LAYER|2|TEXT|70|0|62|1|"
                                             "0|LAYER|2|AME_FROZEN|70|0|62|1|"
                                             "0|LAYER|2|FROZEN|70|1|62|1|"
                                             "0|LAYER|70|0|62|1|"
                                             "0|ENDTAB|"));
  // Six entries are read and three are sent. Left out are AME_FROZEN because of its name, FROZEN
  // because of bit 1 in its group 70, and the entry that has no name.
  ASSERT_EQ(import(tables + "0\nEOF\n"), 1);
  auto layers = of("laye");
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(layers[0]->name, "GREEN");
  EXPECT_EQ(layer_rgb(layers[0])[1], 255);
  // Colour 3 is green. The layer OFF has -3, and the negative number gives it an automatic colour
  // instead of green.
  EXPECT_EQ(layer_rgb(layers[0])[0], 0);
  EXPECT_EQ(layers[1]->name, "OFF");
  EXPECT_EQ(layer_rgb(layers[1])[0], 64);  // the first automatic colour
  EXPECT_EQ(layers[2]->name, "TEXT");  // a keyword as a name
  auto names = of("shan");
  ASSERT_EQ(names.size(), 3u);
  // The index counts the layers that were sent, starting at 0, so an entry left out takes no
  // number.
  EXPECT_EQ(names[2]->index, 2);
  EXPECT_EQ(names[2]->name, "TEXT");
  EXPECT_EQ(of("shad").size(), 3u);
}

TEST_F(DxfR12ReaderImport, LayerEntriesOfLaterReleasesKeepTheirNames) {
  // Handles and class markers before the name: the entry still runs to its group 0.
  std::string tables = section("TABLES", dxf("0|TABLE|2|LAYER|5|2|100|AcDbSymbolTable|70|1|"
                                             "0|LAYER|5|10|100|AcDbSymbolTableRecord|100|AcDbLayerTableRecord|"
                                             "2|WALL|70|0|62|5|6|CONTINUOUS|"
                                             "0|ENDTAB|"));
  ASSERT_EQ(import(tables + "0\nEOF\n"), 1);
  auto layers = of("laye");
  ASSERT_EQ(layers.size(), 1u);
  EXPECT_EQ(layers[0]->name, "WALL");
  // Colour 5 is blue. Getting it shows that the pairs after the class markers still belong to this
  // entry.
  EXPECT_EQ(layer_rgb(layers[0])[2], 255);
}

TEST_F(DxfR12ReaderImport, LayersMetInEntitiesAreCreatedOnce) {
  // Both faces name the same layer, so the second one must find the entry that the first one
  // created.
  std::string body = dxf("0|3DFACE|8|WALLS|10|0|20|0|11|1|21|0|12|1|22|1|13|0|23|1|"
                         "0|3DFACE|8|WALLS|10|0|20|0|11|2|21|0|12|2|22|2|13|0|23|2|");
  ASSERT_EQ(import(section("ENTITIES", body) + "0\nEOF\n"), 1);
  auto layers = of("laye");
  // Layer "0" is sent as well, although no entity names it, and it comes first.
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(layers[0]->name, "0");
  EXPECT_EQ(layer_rgb(layers[0])[0], 64);
  EXPECT_EQ(layers[1]->name, "WALLS");
  EXPECT_EQ(layer_rgb(layers[1])[0], 128);  // automatic colours: layer 0, then WALLS
  auto names = of("shan");
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0]->index, 0);
  EXPECT_EQ(names[0]->name, "0");
  EXPECT_EQ(names[1]->index, 1);
  EXPECT_EQ(names[1]->name, "WALLS");
  // Every layer's shader has its layer's colour, layer "0" included.
  auto shaders = of("shad");
  // Stops the test if there are fewer than two shaders, because the loop below indexes both.
  ASSERT_GE(shaders.size(), 2u);
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(shader_of(shaders[i]).rgb[k], layer_rgb(layers[i])[k]) << i << " " << k;
  EXPECT_EQ(of("plgn").size(), 2u);
}

TEST_F(DxfR12ReaderImport, SkippedLayersDropTheirEntitiesWhateverTheLengthOfTheirName) {
  // 40 characters are longer than the 23 that count in a layer name. The table entry and the
  // entity have to be cut in the same way, or the face would not be matched with its frozen layer
  // and would be sent.
  std::string long_name(40, 'F');
  std::string tables = section("TABLES", "0\nTABLE\n2\nLAYER\n0\nLAYER\n2\n" + long_name +
                                             "\n70\n1\n0\nLAYER\n2\nAME_SOLIDS\n70\n0\n0\nENDTAB\n");
  std::string face = "10\n0\n20\n0\n11\n1\n21\n0\n12\n1\n22\n1\n13\n0\n23\n1\n";
  std::string entities = section("ENTITIES", "0\n3DFACE\n8\n" + long_name + "\n" + face + "0\n3DFACE\n8\nAME_SOLIDS\n" +
                                                 face + "0\n3DFACE\n8\n0\n" + face);
  ASSERT_EQ(import(tables + entities + "0\nEOF\n"), 1);
  // Three faces are read. One lies on the frozen layer and one on a layer left out by its name, so
  // only the face on layer "0" arrives.
  EXPECT_EQ(of("plgn").size(), 1u);
  for (const received* l : of("laye")) EXPECT_NE(l->name.substr(0, 4), "FFFF");
}

TEST_F(DxfR12ReaderImport, LayerNamesAreOneLayerInTheirFirst23Characters) {
  // A to W are 23 letters, so the two names differ only behind the significant part and have to
  // share one layer.
  std::string a = "ABCDEFGHIJKLMNOPQRSTUVW_one", b = "ABCDEFGHIJKLMNOPQRSTUVW_two";
  std::string face = "10\n0\n20\n0\n11\n1\n21\n0\n12\n1\n22\n1\n13\n0\n23\n1\n";
  ASSERT_EQ(import(section("ENTITIES", "0\n3DFACE\n8\n" + a + "\n" + face + "0\n3DFACE\n8\n" + b + "\n" + face) +
                   "0\nEOF\n"),
            1);
  auto layers = of("laye");
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(layers[1]->name, "ABCDEFGHIJKLMNOPQRSTUVW");
}

// A pair's text looked up as a key built from whole words is the key built
// character by character: names of every length up to past the significant
// 23, with bytes left behind the NUL or an inner NUL, find the same slot.
TEST_F(DxfR12ReaderImport, LayerKeysFromWordsAreTheKeysOfTheirNames) {
  using key = name_key<layer_name_significant>;
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij";
  for (std::size_t n = 0; n <= 30; ++n) {
    for (int behind : {0, 1}) {
      // The bytes behind the NUL are filled once with zeros and once with 'x'. A key built from
      // whole words loads those bytes as well and has to mask them out, or the same name would
      // give two different keys.
      char text[pair_text_size];
      std::memset(text, behind ? 'x' : 0, sizeof text);
      std::memcpy(text, alphabet.data(), n);
      text[n] = 0;
      const key by_chars = key::of(text);
      EXPECT_TRUE(key::of_words(text, n) == by_chars) << n;
      // Equal keys are not enough for a lookup: if their hashes differed, the entry would be
      // searched for in the wrong place.
      EXPECT_EQ(name_key_hash<layer_name_significant>()(key::of_words(text, n)),
                name_key_hash<layer_name_significant>()(by_chars))
          << n;
    }
  }
  // Through the layer table: a name of 23 characters and more, its shorter
  // forms, and the empty name.
  open("");
  // Only the parse state is needed to fill the layer table, so no pair is read from the empty
  // text.
  begin_parse();
  // Each name is the beginning of the one before it, so a lookup that ignored the length would
  // find a wrong slot.
  const char* names[] = {"ABCDEFGHIJKLMNOPQRSTUVW", "ABCDEFGHIJKLMNOPQRSTUV", "A", ""};
  qlong slots[4];
  for (int i = 0; i < 4; ++i) slots[i] = define_layer(names[i], rgb_color{1, 2, 3});
  for (int i = 0; i < 4; ++i) {
    char text[pair_text_size];
    std::memset(text, 'y', sizeof text);
    std::strcpy(text, names[i]);
    EXPECT_EQ(find_layer_slot_n(text, std::strlen(names[i])), slots[i]) << names[i];
  }
  char longer[pair_text_size] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // The 26 letters are cut to A to W and find the first name.
  EXPECT_EQ(find_layer_slot_n(longer, std::strlen(longer)), slots[0]);
  // The name ends after six characters by the length given, with a blank and not a NUL behind it.
  // A name that is not in the table gives -1.
  EXPECT_EQ(find_layer_slot_n("Bbsent and more than 24 bytes", 6), -1);
}

TEST_F(DxfR12ReaderImport, EndsOfTheDrawing) {
  std::string face = "0\n3DFACE\n10\n0\n20\n0\n11\n1\n21\n0\n12\n1\n22\n1\n13\n0\n23\n1\n";
  // An entity is complete only when the next group 0 is read. In the texts cut short, the last
  // face or line has no such pair behind it and is not sent, while the face before it has already
  // gone out even though the import fails.
  struct {
    std::string text;
    int result;
    std::size_t faces;
  } cases[] = {
      {section("ENTITIES", face) + "0\nEOF\n", 1, 1},
      {section("ENTITIES", face), 1, 1},                        // no EOF pair after a whole section
      {"0\nSECTION\n2\nENTITIES\n" + face + face, 0, 1},         // cut inside the section
      {"0\nSECTION\n2\nENTITIES\n" + face + "0\nLINE\n10\n", 0, 1},  // cut inside an entity
      {"", 0, 0},
      {"0\nSECTION\n2\nNOSUCH\n0\nENDSEC\n0\nEOF\n", 0, 0},
      {"0\nSECTION\n70\n1\n0\nENDSEC\n0\nEOF\n", 0, 0},
      {section("ENTITIES", face + "290\n1\n" + face) + "0\nEOF\n", 1, 2},  // a stray code is dropped
  };
  for (const auto& c : cases) {
    // The receiver collects over the whole test, so the faces of one case would be counted in the
    // next.
    requests.clear();
    EXPECT_EQ(import(c.text), c.result) << c.text;
    EXPECT_EQ(of("plgn").size(), c.faces) << c.text;
  }
}

TEST_F(DxfR12ReaderImport, ByteOrderMarkBeforeTheFirstCode) {
  std::string face = "0\n3DFACE\n10\n0\n20\n0\n11\n1\n21\n0\n12\n1\n22\n1\n13\n0\n23\n1\n";
  // Without skipping the three bytes of the mark, the first line would not start with a digit, and
  // a line without a code stops the pairs at once.
  ASSERT_EQ(import("\xEF\xBB\xBF" + section("ENTITIES", face) + "0\nEOF\n"), 1);
  EXPECT_EQ(of("plgn").size(), 1u);
}

TEST_F(DxfR12ReaderImport, SectionWithoutEndsecDoesNotSwallowTheNext) {
  std::string face = "0\n3DFACE\n10\n0\n20\n0\n11\n1\n21\n0\n12\n1\n22\n1\n13\n0\n23\n1\n";
  // Neither the table nor its section is closed. The pair 0 SECTION has to end both and still be
  // there for the reader of sections, or the entities would be passed over.
  std::string text = "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n0\nLAYER\n2\nL1\n70\n0\n62\n1\n" +
                     section("ENTITIES", face) + "0\nEOF\n";
  ASSERT_EQ(import(text), 1);
  EXPECT_EQ(of("laye").size(), 1u);
  EXPECT_EQ(of("plgn").size(), 1u);
}

TEST_F(DxfR12ReaderImport, FlatlandIsReadFromTheHeader) {
  ASSERT_EQ(import(section("HEADER", dxf("9|$ACADVER|1|AC1009|9|$FLATLAND|70|1|9|$CLAYER|8|HDR|")) + "0\nEOF\n"),
            1);
  EXPECT_EQ(flatland, 1);
  EXPECT_TRUE(of("laye").empty());  // a layer named in a skipped section is not created
}

TEST_F(DxfR12ReaderImport, BinaryFilesAreRefusedByTheirFirstLine) {
  struct {
    const char* first;
    bool refused;
  } cases[] = {
      {"AutoCAD Binary DXF\r\n\x1a", true},
      {"autocad BINARY dxf and more", true},
      {"AutoCAD Binary", false},  // 14 characters: read as text (and failing as text)
  };
  for (const auto& c : cases) {
    requests.clear();
    next_pair.code = 12345;  // untouched unless the parse starts
    // The result is 0 in all three cases, as the third one fails later as text. Whether the file
    // was refused by its first line shows only in next_pair, which a refusal leaves alone.
    EXPECT_EQ(import(std::string(c.first) + "\n" + section("ENTITIES", "") + "0\nEOF\n"), 0) << c.first;
    EXPECT_EQ(next_pair.code == 12345, c.refused) << c.first;
    EXPECT_TRUE(requests.empty());
  }
}

// --- Entities ----------------------------------------------------------------

TEST_F(DxfR12ReaderImport, EntitiesEndAtTheNextGroupZero) {
  // A TRACE keeps the thickness and extrusion that follow its corners, and
  // its corners run round the outline.
  begin(dxf("0|TRACE|10|0|20|0|11|1|21|0|12|0|22|1|13|1|23|1|39|2.5|210|0|220|0|230|-1|0|CIRCLE|"));
  EXPECT_EQ(read_entity(), group_string);  // the class of the CIRCLE's pair, read last
  dxf_entity* e = current_entity;
  // A TRACE is stored as a 3DFACE, so later steps need no case of their own for it.
  EXPECT_EQ(e->type, kw_3dface);
  // last_vertex is an index, so four corners give 3.
  EXPECT_EQ(e->last_vertex, 3);
  // In the text the third corner is (0,1) and the fourth is (1,1), which would cross the outline.
  // They are exchanged when stored, so the corners go (0,0), (1,0), (1,1), (0,1).
  EXPECT_DOUBLE_EQ(e->vertices[2].x, 1.0);
  EXPECT_DOUBLE_EQ(e->vertices[2].y, 1.0);
  EXPECT_DOUBLE_EQ(e->vertices[3].x, 0.0);
  EXPECT_DOUBLE_EQ(e->vertices[3].y, 1.0);
  EXPECT_DOUBLE_EQ(e->thickness, 2.5);
  EXPECT_DOUBLE_EQ(e->extrusion.z, -1.0);
  // The pair that ended the TRACE stays in next_pair, where the reader of the next entity expects
  // it.
  EXPECT_EQ(next_pair.keyword, kw_circle);
}

TEST_F(DxfR12ReaderImport, OnlyGroupZeroOpensAnEntity) {
  // Codes 1 and 2 look up keywords too, so next_pair.keyword is ARC or CIRCLE here without an
  // entity being opened. The second ARC is the content of a TEXT and must not turn into an arc
  // either.
  std::string body = dxf("1|ARC|40|5|2|CIRCLE|40|5|0|TEXT|1|ARC|40|3|");
  ASSERT_EQ(import(section("ENTITIES", body) + "0\nEOF\n"), 1);
  EXPECT_EQ(geometry_count(), 0u);
}

TEST_F(DxfR12ReaderImport, LineThenCircle) {
  settings.read_lines = 1;
  // The group 0 of the CIRCLE ends the LINE. If it were consumed there, the circle would be lost
  // and only one geometry would arrive.
  std::string body = dxf("0|LINE|10|0|20|0|11|5|21|0|0|CIRCLE|10|0|20|0|40|1|");
  ASSERT_EQ(import(section("ENTITIES", body) + "0\nEOF\n"), 1);
  EXPECT_EQ(geometry_count(), 2u);
}

TEST_F(DxfR12ReaderImport, PolylineVertices) {
  // Curve-fitting vertices (flags 1) are dropped, the last one is kept.
  begin(dxf("0|POLYLINE|66|1|70|0|"
            "0|VERTEX|10|0|20|0|70|0|0|VERTEX|10|1|20|0|70|1|0|VERTEX|10|2|20|0|70|0|"
            "0|VERTEX|10|3|20|0|70|1|0|SEQEND|0|EOF|"));
  read_entity();
  dxf_entity* e = current_entity;
  ASSERT_EQ(e->last_vertex, 2);
  EXPECT_DOUBLE_EQ(e->vertices[1].x, 2.0);
  EXPECT_DOUBLE_EQ(e->vertices[2].x, 3.0);
  // The entity belongs to the parse state, so e must not be used after this call until it is set
  // again.
  end_parse();

  // A bulge of 1 makes a half circle of segments + 1 points.
  begin(dxf("0|POLYLINE|70|0|0|VERTEX|10|0|20|0|42|1|0|VERTEX|10|10|20|0|0|SEQEND|0|EOF|"));
  read_entity();
  e = current_entity;
  // The points are counted from 0, so segments + 1 of them give a last index equal to the number
  // of segments, of which there are at least 4.
  ASSERT_GE(e->last_vertex, 4);
  for (long i = 0; i <= e->last_vertex; ++i)
    EXPECT_NEAR(std::hypot(e->vertices[i].x - 5.0, e->vertices[i].y), 5.0, 1e-9);
  EXPECT_NEAR(e->vertices[0].x, 0.0, 1e-9);
  EXPECT_NEAR(e->vertices[e->last_vertex].x, 10.0, 1e-9);
  end_parse();

  // Without VERTEX records: the header and one vertex.
  begin(dxf("0|POLYLINE|70|1|40|0.5|0|SEQEND|0|EOF|"));
  read_entity();
  e = current_entity;
  EXPECT_EQ(e->last_vertex, 0);
  EXPECT_EQ(e->flags, 1);
  EXPECT_DOUBLE_EQ(e->start_width, 0.5);
}

TEST_F(DxfR12ReaderImport, PolyfaceMeshRecords) {
  // The flags tell the records apart: 64 in the header makes it a mesh of faces, 192 (128 + 64)
  // marks a record with coordinates, and 128 alone marks a record that lists the corners of a face
  // in codes 71 to 74.
  begin(dxf("0|POLYLINE|70|64|71|4|72|2|"
            "0|VERTEX|10|0|20|0|30|0|70|192|0|VERTEX|10|1|20|0|30|0|70|192|"
            "0|VERTEX|10|1|20|1|30|0|70|192|0|VERTEX|10|0|20|1|30|0|70|192|"
            "0|VERTEX|10|0|20|0|30|0|70|128|71|1|72|2|73|-3|"
            "0|VERTEX|10|0|20|0|30|0|70|128|71|1|72|3|73|4|"
            "0|SEQEND|0|EOF|"));
  read_entity();
  dxf_entity* e = current_entity;
  // Four coordinate records give 4 here, where a plain polyline of four vertices would give 3.
  // This goes with the corner numbers in the face records, which count from 1. Faces are counted
  // from 0, so two of them give 1.
  EXPECT_EQ(e->last_vertex, 4);
  EXPECT_EQ(e->last_face, 1);
  EXPECT_EQ(e->faces[0][0], 1);
  EXPECT_EQ(e->faces[0][2], 3);  // absolute value
  // A corner that the record does not give is stored as 0, which no vertex has as its number, so
  // the face is a triangle.
  EXPECT_EQ(e->faces[0][3], 0);
  EXPECT_EQ(e->faces[1][1], 3);
  EXPECT_EQ(e->faces[1][2], 4);
  EXPECT_EQ(e->flags, 64);
  // The mode lasts only as long as the mesh; left on, it would affect how the vertices of a
  // following polyline are read.
  EXPECT_EQ(polyface_mode, 0);
}

TEST_F(DxfR12ReaderImport, PolylineWithoutSeqendEndsAtTheNextEntity) {
  // Lines are switched on so that the LINE is sent too: one request for the polyline, ended by the
  // LINE, and one for the LINE itself.
  settings.read_lines = 1;
  std::string body = dxf("0|POLYLINE|70|0|0|VERTEX|10|0|20|0|0|VERTEX|10|1|20|0|"
                         "0|LINE|10|0|20|0|11|0|21|5|");
  ASSERT_EQ(import(section("ENTITIES", body) + "0\nEOF\n"), 1);
  EXPECT_EQ(of("plin").size(), 2u);
}

TEST_F(DxfR12ReaderImport, BlocksKeepTheirNamesAndEntitiesLastFirst) {
  begin(section("BLOCKS", dxf("0|BLOCK|8|0|2|LINE|70|0|10|1|20|2|30|3|38|4|"
                              "0|CIRCLE|10|0|20|0|40|1|0|ARC|10|0|20|0|40|1|50|0|51|90|0|ENDBLK|8|0|")) +
        "0\nEOF\n");
  // begin() has read 0 SECTION, from which this call starts. It returns the class of the pair
  // behind the section, 0 EOF.
  EXPECT_EQ(parse_section(), group_string);
  ASSERT_NE(block_list, nullptr);
  EXPECT_STREQ(block_list->name, "LINE");
  EXPECT_DOUBLE_EQ(block_list->base.x, 1.0);
  // The elevation under code 38 is added to the z coordinate: 3 + 4 = 7.
  EXPECT_DOUBLE_EQ(block_list->base.z, 7.0);
  ASSERT_NE(block_list->entities, nullptr);
  // Each entity is put at the head of the block's list, so the ARC, read last, comes first and its
  // next is the CIRCLE.
  EXPECT_EQ(block_list->entities->type, kw_arc);
  ASSERT_NE(block_list->entities->next, nullptr);
  EXPECT_EQ(block_list->entities->next->type, kw_circle);
}

TEST_F(DxfR12ReaderImport, BlockWithoutEndblkDoesNotSwallowTheEntities) {
  std::string blocks = "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nB\n10\n0\n20\n0\n30\n0\n"
                       "0\nCIRCLE\n10\n0\n20\n0\n40\n1\n0\nENDSEC\n";
  std::string face = "0\n3DFACE\n10\n0\n20\n0\n11\n1\n21\n0\n12\n1\n22\n1\n13\n0\n23\n1\n";
  std::string entities = section("ENTITIES", "0\nINSERT\n2\nB\n10\n0\n20\n0\n30\n0\n" + face);
  // ENDSEC has to close the open block as well as its section, and the block must still be kept,
  // since the INSERT refers to it.
  ASSERT_EQ(import(blocks + entities + "0\nEOF\n"), 1);
  EXPECT_EQ(geometry_count(), 2u);  // the face and the inserted circle
}

TEST_F(DxfR12ReaderImport, SelfInsertingBlocksEndInBoundedTime) {
  // A inserts A and B, and B inserts both again, so following the inserts without a limit would
  // double the work at each level and never end.
  std::string blocks = section("BLOCKS", dxf("0|BLOCK|2|A|10|0|20|0|30|0|"
                                             "0|INSERT|2|A|10|1|20|0|30|0|0|INSERT|2|B|10|0|20|0|30|0|"
                                             "0|CIRCLE|10|0|20|0|40|1|0|ENDBLK|"
                                             "0|BLOCK|2|B|10|0|20|0|30|0|0|INSERT|2|A|10|0|20|0|30|0|"
                                             "0|INSERT|2|B|10|0|20|0|30|0|0|ENDBLK|"));
  std::string entities = section("ENTITIES", dxf("0|INSERT|2|A|10|0|20|0|30|0|0|INSERT|2|B|10|0|20|0|30|0|"));
  auto start = std::chrono::steady_clock::now();
  import(blocks + entities + "0\nEOF\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // The circle in A has to be sent at least once: stopping the recursion must not drop what the
  // block itself holds. How many copies arrive is left open.
  EXPECT_GE(geometry_count(), 1u);
}

TEST_F(DxfR12ReaderImport, HostileCountsAndIndices) {
  // A mesh that claims far more vertices than it has, and face indices far
  // outside the vertices: a status, no crash.
  std::string body = dxf("0|POLYLINE|70|16|71|32767|72|32767|0|VERTEX|10|0|20|0|70|64|0|SEQEND|"
                         "0|POLYLINE|70|64|71|3|72|1|0|VERTEX|10|0|20|0|70|192|"
                         "0|VERTEX|70|128|71|2147483647|72|-2147483648|73|9|74|0|0|SEQEND|");
  // The first mesh claims 32767 * 32767 vertices, over a billion, and brings one. In the second,
  // -2147483648 has no positive counterpart in an int, although face indices are made positive.
  // Only the status is checked here.
  EXPECT_EQ(import(section("ENTITIES", body) + "0\nEOF\n"), 1);
}

// --- Progress and the front end ---------------------------------------------

TEST_F(DxfR12ReaderImport, ProgressAboveHundredIsNotSent) {
  open("abcd");
  // Four characters read out of 4 make 100 percent, which is still sent.
  file_size = 4;
  for (int i = 0; i < 4; ++i) reader_getc();
  report_progress();
  // Halving the size makes it 4 out of 2, or 200 percent. The value is kept in percent_done, but
  // no report goes out.
  file_size = 2;
  report_progress();
  ASSERT_EQ(requests.reports().size(), 1u);
  EXPECT_EQ(requests.reports()[0], 100);
  EXPECT_FLOAT_EQ(percent_done, 200.0f);
  // With a size of zero there is nothing to divide by, so the call returns without a report.
  file_size = 0;
  report_progress();
  EXPECT_EQ(requests.reports().size(), 1u);
}

TEST_F(DxfR12ReaderImport, StoppingProgressAnswerFailsTheImportWithErr) {
  testhost::options stop;
  // The receiver answers the first progress report with a value that tells the importer to stop.
  stop.progress_answers[0] = 14;
  requests.reset(stop);
  std::string face = "0\n3DFACE\n10\n0\n20\n0\n11\n1\n21\n0\n12\n1\n22\n1\n13\n0\n23\n1\n";
  open(section("ENTITIES", face + face) + "0\nEOF\n");
  // The settings must come from new here, because they are released during the stop; the fixture's
  // own member must not be.
  dxf_settings* owned = new dxf_settings(settings);
  import_settings = owned;  // the stop frees the settings
  EXPECT_EQ(run_import_guarded(), 6);
  EXPECT_EQ(import_settings, nullptr);
  // The first face had been sent before the stop and is not taken back; the second one never goes
  // out.
  EXPECT_EQ(of("plgn").size(), 1u);
  ASSERT_EQ(of("err ").size(), 1u);
  EXPECT_EQ(of("err ")[0]->as<error_record>().code, 6);
  // Nothing may be sent after the error record.
  EXPECT_EQ(requests.back().code, "err ");
  EXPECT_EQ(current_entity, nullptr);  // the parse state was released
  EXPECT_EQ(end_session(), 0);          // no second release of the settings
}

TEST_F(DxfR12ReaderImport, SessionSettingsAndPaths) {
  char path[] = "/tmp/dxf_session_testXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const char text[] = "0\nEOF\n";
  // The size without the terminating NUL, so the file has the six bytes of the text alone.
  ASSERT_EQ(write(fd, text, sizeof text - 1), ssize_t(sizeof text - 1));
  close(fd);
  struct {
    // The number of segments is limited to 4 to 100: 2 and -7 become 4, 500 becomes 100, and 16
    // stays.
    int segments;
    int expected;
  } cases[] = {{2, 4}, {500, 100}, {16, 16}, {-7, 4}};
  // A session owns the settings it makes and releases them at its end, so the fixture's member is
  // taken out of the pointer first.
  import_settings = nullptr;
  for (const auto& c : cases) {
    dxf_settings chosen = default_dxf_settings();
    chosen.segments = std::int16_t(c.segments);
    chosen.shared_vertex = 0;
    chosen.scale = -2.0;
    ASSERT_EQ(init_session(&chosen, path, requests.host().request_fn(), &requests.host()), 0);
    EXPECT_EQ(import_settings->segments, c.expected);
    // shared_vertex is switched on whatever the caller chose, while a negative scale is passed on
    // unchanged.
    EXPECT_EQ(import_settings->shared_vertex, 1);
    EXPECT_DOUBLE_EQ(import_settings->scale, -2.0);
    EXPECT_EQ(file_size, long(sizeof text - 1));
    // 0 means no error here, the opposite of import_dxf(), where 1 is success. A drawing that
    // holds only its EOF pair is accepted.
    EXPECT_EQ(run_import(), 0);
    end_session();
  }
  // 5 + 123 characters make a path of 128. It must fail with the same status as a short path that
  // does not exist.
  std::string long_path = "/tmp/" + std::string(123, 'p');  // no such file
  dxf_settings chosen = default_dxf_settings();
  EXPECT_EQ(init_session(&chosen, long_path.c_str(), requests.host().request_fn(), &requests.host()), 2);
  // A failed start is still followed by end_session(), so the next one begins from a clean state.
  end_session();
  EXPECT_EQ(init_session(&chosen, "/nonexistent/x.dxf", requests.host().request_fn(), &requests.host()), 2);
  end_session();
  std::remove(path);
  import_settings = &settings;
}

}  // namespace
