// The AutoCAD colour index table: its fixed colours, the 24 bands with their
// lightened and darkened shades, the greys, and the indices outside it.
#include "aci_color.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// One row of the tables below: an index and the exact red, green and blue it must give. Each test
// that expects a colour runs its rows through expect_colour, which names the index when a row
// fails.
struct aci_case {
  long index;
  int r, g, b;
};

void expect_colour(const aci_case& c) {
  // The start values differ from one another, so a component left unwritten does not pass for a
  // colour of the tables.
  std::uint8_t rgb[3] = {1, 2, 3};
  ASSERT_TRUE(import_support::aci_rgb(c.index, rgb)) << c.index;
  EXPECT_EQ(rgb[0], c.r) << c.index;
  EXPECT_EQ(rgb[1], c.g) << c.index;
  EXPECT_EQ(rgb[2], c.b) << c.index;
}

TEST(PlugbaseAciRgb, FixedColoursAndGreys) {
  const aci_case cases[] = {
      {1, 255, 0, 0},       {2, 255, 255, 0},     {3, 0, 255, 0},       {4, 0, 255, 255},
      {5, 0, 0, 255},       {6, 255, 0, 255},     {7, 200, 200, 200},   {8, 80, 80, 80},
      {9, 90, 90, 90},      {250, 0, 0, 0},       {251, 51, 51, 51},    {252, 102, 102, 102},
      {253, 153, 153, 153}, {254, 204, 204, 204}, {255, 255, 255, 255},
  };
  for (const aci_case& c : cases) expect_colour(c);
}

TEST(PlugbaseAciRgb, BaseColourOfEveryBand) {
  // Bands start 10 indices apart, and from one to the next a single component moves a quarter of
  // the range through 0, 63, 127, 191 and 255. After 240 the circle closes at 10.
  const aci_case cases[] = {
      {10, 255, 0, 0},    {20, 255, 63, 0},   {30, 255, 127, 0},  {40, 255, 191, 0},  {50, 255, 255, 0},
      {60, 191, 255, 0},  {70, 127, 255, 0},  {80, 63, 255, 0},   {90, 0, 255, 0},    {100, 0, 255, 63},
      {110, 0, 255, 127}, {120, 0, 255, 191}, {130, 0, 255, 255}, {140, 0, 191, 255}, {150, 0, 127, 255},
      {160, 0, 63, 255},  {170, 0, 0, 255},   {180, 63, 0, 255},  {190, 127, 0, 255}, {200, 191, 0, 255},
      {210, 255, 0, 255}, {220, 255, 0, 191}, {230, 255, 0, 127}, {240, 255, 0, 63},
  };
  for (const aci_case& c : cases) expect_colour(c);
}

// An odd last digit goes halfway to white, an even one divides by the digit.
TEST(PlugbaseAciRgb, LastDigitLightensOrDarkens) {
  // Worked from the base colour, rounding down: 21 starts at (255, 63, 0), so green is (63 + 255)
  // / 2 = 159 and blue 255 / 2 = 127. 146 divides (0, 191, 255) by 6, giving 31 and 42.
  const aci_case cases[] = {
      {11, 255, 127, 127}, {13, 255, 127, 127}, {19, 255, 127, 127}, {12, 127, 0, 0},   {14, 63, 0, 0},
      {16, 42, 0, 0},      {18, 31, 0, 0},      {21, 255, 159, 127}, {22, 127, 31, 0},  {95, 127, 255, 127},
      {146, 0, 31, 42},    {241, 255, 127, 159}, {248, 31, 0, 7},    {249, 255, 127, 159},
  };
  for (const aci_case& c : cases) expect_colour(c);
}

TEST(PlugbaseAciRgb, OutsideTheTableWritesNothing) {
  // 0 and 256 are the neighbours of the valid range 1 to 255; the others lie further out on both
  // sides.
  for (long index : {0L, -1L, -32768L, 256L, 257L, 1000L, 2147483647L}) {
    std::uint8_t rgb[3] = {1, 2, 3};
    EXPECT_FALSE(import_support::aci_rgb(index, rgb)) << index;
    EXPECT_EQ(rgb[0], 1) << index;
    EXPECT_EQ(rgb[1], 2) << index;
    EXPECT_EQ(rgb[2], 3) << index;
  }
}

}  // namespace
