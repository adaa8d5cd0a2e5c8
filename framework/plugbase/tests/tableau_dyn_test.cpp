// The growable element array.

#include "quilan_plug.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// An element filled with one repeated value, so that any of its bytes tells which element it is.
struct element40 {
  unsigned char bytes[40];
};

element40 make(unsigned char v) {
  element40 e;
  std::memset(e.bytes, v, sizeof e.bytes);
  return e;
}

// get_info leaves its output alone for an index out of range, so a result of 0xEE means that
// nothing was copied.
unsigned char first_byte(tableau_dyn& t, qulong i) {
  element40 out = make(0xEE);
  t.get_info(i, &out);
  return out.bytes[0];
}

// An empty array already has a buffer, so get_tab is not null before the first add.
TEST(PlugbaseTableauDyn, default_array) {
  tableau_dyn t;
  EXPECT_EQ(t.get_count(), 0u);
  EXPECT_EQ(t.get_taille_prise(), 0u);
  ASSERT_NE(t.get_tab(), nullptr);
  const qlong v = 7;
  EXPECT_EQ(t.add_info(&v), 1);  // element size 4
  EXPECT_EQ(t.get_taille_prise(), 4u);
}

// The buffer starts at 1024 bytes, and growing allocates the needed size plus 1024. 25 elements
// fill 1000 bytes; the 26th needs 1040, so the buffer becomes 1040 + 1024 = 2064. That holds 51
// elements (2040 bytes).
TEST(PlugbaseTableauDyn, grows_once_for_26_elements_of_40_bytes_to_2064) {
  tableau_dyn t(nullptr, 0, 40);
  std::vector<int> grew_at;
  char* tab = t.get_tab();
  for (int i = 1; i <= 60; ++i) {
    element40 e = make(static_cast<unsigned char>(i));
    ASSERT_EQ(t.add_info(&e), 1);
    // Growth is recognised by the buffer's address changing.
    if (t.get_tab() != tab) grew_at.push_back(i);
    tab = t.get_tab();
  }
  // 1000 + 40 > 1024 at the 26th; 2040 + 40 > 2064 at the 52nd.
  EXPECT_EQ(grew_at, (std::vector<int>{26, 52}));
  EXPECT_EQ(t.get_count(), 60u);
  EXPECT_EQ(t.get_taille_prise(), 2400u);
  for (qulong i = 0; i < 60; ++i) ASSERT_EQ(first_byte(t, i), i + 1);
}

// Deleting moves the later elements down one place and cuts the buffer to the bytes still in use,
// so pointers from get_tab or get_adresse_elem must be fetched again afterwards.
TEST(PlugbaseTableauDyn, delete_moves_and_shrinks) {
  tableau_dyn t(nullptr, 0, 40);
  for (unsigned char v : {1, 2, 3}) {
    element40 e = make(v);
    t.add_info(&e);
  }
  t.delete_info(0);
  EXPECT_EQ(t.get_count(), 2u);
  EXPECT_EQ(t.get_taille_prise(), 80u);
  EXPECT_EQ(first_byte(t, 0), 2);
  EXPECT_EQ(first_byte(t, 1), 3);
  // Looking at the last byte shows that the whole element moved, not just its beginning.
  EXPECT_EQ(static_cast<unsigned char*>(t.get_adresse_elem(1))[39], 3);
  // Exactly two elements are allocated now: the next one grows the buffer.
  char* before = t.get_tab();
  element40 e = make(4);
  ASSERT_EQ(t.add_info(&e), 1);
  EXPECT_NE(t.get_tab(), before);
  EXPECT_EQ(first_byte(t, 2), 4);
  t.delete_info(2);  // the last one: nothing moves
  EXPECT_EQ(t.get_count(), 2u);
  EXPECT_EQ(first_byte(t, 1), 3);
}

TEST(PlugbaseTableauDyn, shrinking_to_nothing_still_grows_again) {
  tableau_dyn t(nullptr, 0, 40);
  element40 e = make(9);
  t.add_info(&e);
  t.delete_info(0);
  EXPECT_EQ(t.get_count(), 0u);
  EXPECT_EQ(t.get_taille_prise(), 0u);
  t.delete_info(0);  // nothing left to delete
  EXPECT_EQ(t.get_count(), 0u);
  ASSERT_EQ(t.add_info(&e), 1);
  EXPECT_EQ(first_byte(t, 0), 9);
}

// The array takes over the malloc buffer, so the test does not free it. 100 / 40 gives two whole
// elements, but all 100 bytes count as used, and the next add therefore brings the total to 140.
TEST(PlugbaseTableauDyn, adopted_buffer) {
  void* buffer = std::malloc(100);
  std::memset(buffer, 5, 100);
  tableau_dyn t(buffer, 100, 40);
  EXPECT_EQ(t.get_count(), 2u);
  EXPECT_EQ(t.get_taille_prise(), 100u);
  EXPECT_EQ(t.get_tab(), buffer);
  EXPECT_EQ(first_byte(t, 1), 5);
  element40 e = make(6);
  ASSERT_EQ(t.add_info(&e), 1);  // 140 > 100: grows
  EXPECT_EQ(t.get_count(), 3u);
  EXPECT_EQ(t.get_taille_prise(), 140u);
}

TEST(PlugbaseTableauDyn, odd_construction_values_are_safe) {
  // With element size 0 an add raises the count but takes no bytes, and get_info copies nothing,
  // so out keeps 'o'.
  tableau_dyn zero(nullptr, 0, 0);
  const char c = 'x';
  EXPECT_EQ(zero.add_info(&c), 1);  // zero bytes, one element
  EXPECT_EQ(zero.get_taille_prise(), 0u);
  char out = 'o';
  zero.get_info(0, &out);
  EXPECT_EQ(out, 'o');
  zero.delete_info(0);
  EXPECT_EQ(zero.get_count(), 0u);

  // A negative length and element size give an array that holds nothing, even though a buffer was
  // passed.
  tableau_dyn negative(std::malloc(8), -5, -4);
  EXPECT_EQ(negative.get_count(), 0u);
  EXPECT_EQ(negative.get_taille_prise(), 0u);
  EXPECT_EQ(negative.get_adresse_elem(0), nullptr);
}

TEST(PlugbaseTableauDyn, indices_out_of_range) {
  tableau_dyn t(nullptr, 0, 40);
  element40 e = make(1);
  t.add_info(&e);
  element40 out = make(0xAB);
  t.get_info(1, &out);
  t.get_info(0xFFFFFFFFu, &out);
  EXPECT_EQ(out.bytes[0], 0xAB);
  EXPECT_EQ(t.get_adresse_elem(1), nullptr);
  EXPECT_EQ(t.get_adresse_elem(0xFFFFFFFFu), nullptr);
  t.delete_info(5);
  EXPECT_EQ(t.get_count(), 1u);
  EXPECT_NE(t.get_adresse_elem(0), nullptr);
}

// The optional second argument replaces the element size as the length. In 32 bits, 40 +
// 0xFFFFFFFF would wrap to 39. The second length still fits after adding the 40 used bytes, but
// not with the extra 1024. A refused add changes neither count nor size.
TEST(PlugbaseTableauDyn, lengths_that_would_overflow_are_refused) {
  tableau_dyn t(nullptr, 0, 40);
  element40 e = make(1);
  t.add_info(&e);
  EXPECT_EQ(t.add_info(&e, 0xFFFFFFFFu), 0);
  EXPECT_EQ(t.add_info(&e, 0xFFFFFFFFu - 40u - 512u), 0);  // the 1024 of growth overflows
  EXPECT_EQ(t.add_info(nullptr, 4), 0);
  EXPECT_EQ(t.get_count(), 1u);
  EXPECT_EQ(t.get_taille_prise(), 40u);
}

TEST(PlugbaseTableauDyn, assignment_and_copy_own_their_buffers) {
  tableau_dyn a(nullptr, 0, 40);
  for (unsigned char v : {1, 2}) {
    element40 e = make(v);
    a.add_info(&e);
  }
  tableau_dyn b;
  b = a;
  EXPECT_NE(b.get_tab(), a.get_tab());
  EXPECT_EQ(b.get_count(), 2u);
  EXPECT_EQ(first_byte(b, 1), 2);
  a.delete_info(0);
  EXPECT_EQ(first_byte(b, 0), 1);
  // Self-assignment must keep the contents; releasing the old buffer before copying would lose
  // them.
  b = b;
  EXPECT_EQ(b.get_count(), 2u);
  tableau_dyn c(b);
  EXPECT_NE(c.get_tab(), b.get_tab());
  EXPECT_EQ(first_byte(c, 1), 2);
  element40 e = make(3);
  EXPECT_EQ(c.add_info(&e), 1);
  EXPECT_EQ(b.get_count(), 2u);
}

// Clearing resets the count and used size only, so the next add reuses the same memory.
TEST(PlugbaseTableauDyn, clear_keeps_the_buffer) {
  tableau_dyn t(nullptr, 0, 40);
  element40 e = make(1);
  t.add_info(&e);
  char* tab = t.get_tab();
  t.clear_all_info();
  EXPECT_EQ(t.get_count(), 0u);
  EXPECT_EQ(t.get_taille_prise(), 0u);
  EXPECT_EQ(t.get_tab(), tab);
  EXPECT_EQ(t.add_info(&e), 1);
  EXPECT_EQ(t.get_tab(), tab);
}

}  // namespace
