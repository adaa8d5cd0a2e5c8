// The line and field readers and the Global section.
#include "iges_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace iges_test;

namespace {

// Checks the readers on single 80-column lines, then the Global section through whole imports. The
// field tests take their reader from reader_on, which pads the text, sets the column (counted from
// 1), puts the session's delimiters back to ',' and ';' and empties the shared error log, so no
// state carries over from an earlier test. The Global tests put their own section lines into
// file_parts, import them with run_parts and compare the ten texts in info, which follow the order
// of the section's string parameters after the two delimiters.
iges::iges_section_reader reader_on(const std::string& line, int column, char letter = 'P') {
  iges::iges_section_reader r(letter);
  const std::string padded = columns(line, 80);
  std::copy(padded.begin(), padded.end(), r.line);
  r.column = column;
  iges::session.parameter_delimiter = ',';
  iges::session.record_delimiter = ';';
  iges::iges_errors = iges::iges_error_log{};
  return r;
}

TEST(IgesFields, IntegersAndRealsOfFixedAndFreeFields) {
  struct integer_case {
    const char* text;
    int last;
    qlong value;
    qlong error;
  };
  // With last at 8 the field ends by its column and needs no delimiter; with 64 it ends at ',' or
  // ';'. Digits before a bad character are kept, so "   12 3 " gives 12 together with err_numeric.
  const integer_case ints[] = {
      {"     128", 8, 128, 0},
      {"   12 3 ", 8, 12, iges::err_numeric},
      {"        ", 8, 0, iges::err_end_of_line},
      {"0010,", 64, 10, 0},
      {"-42;", 64, -42, 0},
      {",", 64, 0, 0},                                   // an empty parameter
      {"99999999999,", 64, 2147483647, iges::err_numeric},  // too large for 32 bits: kept at the limit
      {"-99999999999,", 64, -2147483647 - 1, iges::err_numeric},
  };
  for (const auto& c : ints) {
    SCOPED_TRACE(c.text);
    auto r = reader_on(c.text, 1);
    EXPECT_EQ(iges::iges_read_integer(r, c.last, ',', ';'), c.value);
    EXPECT_EQ(r.error, c.error);
  }
  struct real_case {
    const char* text;
    double value;
    qlong error;
  };
  // D marks an exponent just as E does, so 1.5D+03 is 1500. A number out of range becomes 0, while
  // a bad character keeps what came before it: 1.2X3 gives 1.2.
  const real_case reals[] = {
      {"1.5D+03,", 1500.0, 0},
      {"  -2.25E-1;", -0.225, 0},
      {"+.5,", 0.5, 0},
      {"1.0e2,", 100.0, 0},
      {"3.,", 3.0, 0},
      {"1.0E999,", 0.0, iges::err_numeric},  // out of range: not a coordinate
      {"1.2X3,", 1.2, iges::err_numeric},
  };
  for (const auto& c : reals) {
    SCOPED_TRACE(c.text);
    auto r = reader_on(c.text, 1);
    EXPECT_DOUBLE_EQ(iges::iges_read_real(r, 64, ',', ';'), c.value);
    EXPECT_EQ(r.error, c.error);
  }
}

TEST(IgesFields, BlankToTheLastColumnAsksForTheNextLine) {
  // Column 5 is just past the comma, so columns 5 to 64 are blank. The reader must end at 65, one
  // past the last column, and report the end of the line rather than a plain 0.
  auto r = reader_on("1.0,", 5);
  iges::iges_read_real(r, 64, ',', ';');
  EXPECT_EQ(r.error, iges::err_end_of_line);
  EXPECT_EQ(r.column, 65);
}

TEST(IgesFields, BlankDirectoryFieldIsZero) {
  auto r = reader_on("     128                       0", 1, 'D');
  EXPECT_EQ(iges::iges_read_de_field(r, 1, 8), 128);
  // The same blank field gives err_end_of_line from iges_read_integer; a directory field has no
  // next line to go on to, so blank counts as 0 without an error.
  EXPECT_EQ(iges::iges_read_de_field(r, 9, 16), 0);  // all blank
  EXPECT_EQ(r.error, 0);
}

TEST(IgesFields, DelimitersAndStringOfAGlobalLine) {
  auto r = reader_on("1H,,1H;,4HABCD,32", 1, 'G');
  char d[100] = {};
  iges::iges_read_hollerith(r, d);
  EXPECT_STREQ(d, ",");
  EXPECT_EQ(r.at(r.column), ',');
  // The string reader stops on the delimiter, not after it, so the caller has to step over it
  // before reading the next string.
  ++r.column;
  iges::iges_read_hollerith(r, d);
  EXPECT_STREQ(d, ";");
  ++r.column;
  d[0] = '\0';
  iges::iges_read_hollerith(r, d);
  EXPECT_STREQ(d, "ABCD");
  // The third string starts in column 9: "4H" takes 9 and 10, ABCD takes 11 to 14.
  EXPECT_EQ(r.column, 15);  // on the comma after it
  EXPECT_EQ(r.at(r.column), ',');
}

TEST(IgesFields, HollerithStringGoesOnOnTheNextLine) {
  // 10 characters, the H in column 68: 4 on this line, 6 on the next.
  auto r = reader_on(std::string(65, ' ') + "10HABCD", 66, 'G');
  char d[100] = {};
  iges::iges_read_hollerith(r, d);
  EXPECT_STREQ(d, "ABCD");
  EXPECT_EQ(r.error, iges::err_string_continues);
  EXPECT_TRUE(r.continued);
  // Only the error, the line and the column change between the two calls. d and r.continued carry
  // the unfinished string, so the second call appends the missing 6 characters instead of looking
  // for a new count.
  r.error = 0;
  const std::string next = columns("EFGHIJ,5", 80);
  std::memcpy(r.line, next.data(), 80);
  r.column = 1;
  iges::iges_read_hollerith(r, d);
  EXPECT_STREQ(d, "ABCDEFGHIJ");
  EXPECT_FALSE(r.continued);
  EXPECT_EQ(r.column, 7);
}

TEST(IgesFields, HollerithOfNullLengthAndLongStrings) {
  auto r = reader_on("0H,", 1, 'G');
  char d[100] = {};
  iges::iges_read_hollerith(r, d);
  EXPECT_STREQ(d, "");
  // This has to be checked before the next reader_on, which empties the log.
  EXPECT_EQ(iges::iges_errors.of(iges::err_null_hollerith), 1);

  // 120 characters over two lines: 99 kept, the rest stepped over.
  std::string text = "120H" + std::string(68, 'a');
  // "120H" takes 4 columns and the 68 letters fill the line to column 72, which leaves 52
  // characters for the next line.
  auto l = reader_on(text, 1, 'G');
  iges::iges_read_hollerith(l, d);
  EXPECT_EQ(std::strlen(d), 68u);
  const std::string next = columns(std::string(52, 'b') + ",", 80);
  std::memcpy(l.line, next.data(), 80);
  l.column = 1;
  l.error = 0;
  iges::iges_read_hollerith(l, d);
  // d has room for 99 characters and the terminator: 68 a's and 31 b's. The other 21 b's are still
  // counted off, so the column ends on the comma in 53.
  EXPECT_EQ(std::strlen(d), 99u);
  EXPECT_EQ(d[98], 'b');
  EXPECT_EQ(l.column, 53);
}

// ---- the Global section, through whole imports ------------------------------------

TEST(IgesGlobal, TextsOfTheInformationDialog) {
  const run_result r = run_parts(file_parts{});
  EXPECT_EQ(r.status, 0);
  const std::vector<std::string> want = {"TEST", "file.igs", "Writer", "1.0", "RECV", "MM",
                                         "20261227.120000", "Author", "Org", "20261227.120000"};
  EXPECT_EQ(r.info, want);
}

TEST(IgesGlobal, StringCutAtColumn72FillsItsSlotWithBothParts) {
  file_parts f;
  // The 18 columns up to "60H" and 54 letters reach column 72; the 6 letters still owed open the
  // next line.
  const std::string line1 = "1H,,1H;,4HTEST,60H" + std::string(54, 'a');
  ASSERT_EQ(line1.size(), 72u);
  f.global = {line1, "bbbbbb,6HWriter,3H1.0,32,38,6,308,15,4HRECV,1.,2,2HMM,1,1.,4Hdate,",
              "0.001,1000.,6HAuthor,3HOrg,11,0,4Hlast;"};
  const run_result r = run_parts(f);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.info[1], std::string(54, 'a') + "bbbbbb");
  EXPECT_EQ(r.info[2], "Writer");
  EXPECT_EQ(r.info[9], "last");
}

TEST(IgesGlobal, StringEndingInColumn72KeepsItsDelimiter) {
  // The second string ends exactly in column 72; its comma opens the next line.
  file_parts f;
  const std::string first = "1H,,1H;,4HTEST,8Hfile.igs,";
  const std::string str = "23HHarmonyWare Translators";
  const int room = 72 - int(first.size()) - int(str.size()) - 1;  // the filler and its comma
  // Here room is 72 - 26 - 26 - 1 = 19, so the filler is "16H" and 16 letters. This works only
  // while both counts have the same number of digits, which the assertion below guards.
  const int filler_chars = room - int(std::to_string(room).size()) - 1;
  const std::string filler = std::to_string(filler_chars) + "H" + std::string(std::size_t(filler_chars), 'w');
  ASSERT_EQ(int(filler.size()), room);
  const std::string line1 = first + filler + "," + str;
  ASSERT_EQ(line1.size(), 72u);
  // If this leading comma were lost or taken for an extra empty parameter, RECV and the texts
  // after it would land in the wrong slots.
  f.global = {line1, ",32,38,6,308,15,4HRECV,1.,2,2HMM,1,1.,4Hdate,0.001,1000.,",
              "6HAuthor,3HOrg,11,0,4Hlast;"};
  const run_result r = run_parts(f);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.info[2], std::string(std::size_t(filler_chars), 'w'));
  EXPECT_EQ(r.info[3], "HarmonyWare Translators");
  EXPECT_EQ(r.info[4], "RECV");
  EXPECT_EQ(r.info[5], "MM");
  EXPECT_EQ(r.info[6], "date");
  EXPECT_EQ(r.info[7], "Author");
  EXPECT_EQ(r.info[9], "last");
}

TEST(IgesGlobal, RecordDelimiterAfterParameter19LeavesTheLastSlotsEmpty) {
  file_parts f;
  // The ';' follows parameter 19, so parameters 21, 22 and 25, which fill slots 7 to 9, are never
  // given.
  f.global = {"1H,,1H;,4HTEST,8Hfile.igs,6HWriter,3H1.0,32,38,6,308,15,4HRECV,1.,2,",
              "2HMM,1,1.,4Hdate,0.001;"};
  const run_result r = run_parts(f);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.info[6], "date");
  EXPECT_EQ(r.info[7], "");
  EXPECT_EQ(r.info[8], "");
  EXPECT_EQ(r.info[9], "");
}

TEST(IgesGlobal, OtherDelimitersHoldForTheRestOfTheFileOnly) {
  file_parts f;
  f.global = {"1H/!1H!/4HTEST/8Hfile.igs/6HWriter/3H1.0/32/38/6/308/15/4HRECV/1./2/",
              "2HMM/1/1./4Hdate/0.001/1000./6HAuthor/3HOrg/11/0/4Hlast!"};
  // The entity parameters use '/' and '!' too, so the three-point polygon arrives only if the
  // delimiters read in the Global section still hold here.
  f.entities = {{106, 12, "106/2/3/0./0./0./1./0./0./1./1./0.!"}, {402, 7, "402/1/1!"}};
  const run_result r = run_parts(f);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.info[0], "TEST");
  EXPECT_EQ(r.info[9], "last");
  ASSERT_EQ(r.of("plgn").size(), 1u);
  EXPECT_EQ(r.of("plgn")[0]->points.size(), 3u);
  // The next import starts again with "," and ";".
  EXPECT_EQ(iges::session.parameter_delimiter, ',');
  EXPECT_EQ(iges::session.record_delimiter, ';');
  const run_result again = run_parts(file_parts{});
  EXPECT_EQ(again.info[0], "TEST");
  EXPECT_EQ(again.info[9], "20261227.120000");
}

TEST(IgesGlobal, EmptyGlobalSectionFieldsAndDefaults) {
  file_parts f;
  // The first two parameters, the delimiters themselves, are empty as well, so the line can only
  // be split with the defaults ',' and ';'.
  f.global = {",,,,,,32,38,6,308,15,,1.,2,,1,1.,,0.001,1000.,,,11,0,;"};
  const run_result r = run_parts(f);
  EXPECT_EQ(r.status, 0);
  for (const auto& s : r.info) EXPECT_EQ(s, "");
}

TEST(IgesGlobal, BadNumberIsNotedAndTheImportGoesOn) {
  file_parts f;
  f.global = {"1H,,1H;,4HTEST,8Hfile.igs,6HWriter,3H1.0,3x,38,6,308,15,4HRECV,1.,2,",
              "2HMM,1,1.,4Hdate,0.001,1000.,6HAuthor,3HOrg,11,0,4Hlast;"};
  const run_result r = run_parts(f);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.errors.of(iges::err_numeric), 1);
  // The bad "3x" must be stepped over up to its comma; otherwise the later texts would shift by a
  // slot.
  EXPECT_EQ(r.info[4], "RECV");
  EXPECT_EQ(r.info[9], "last");
}

}  // namespace
