// Failures raised deep in a reader: caught by the frame's owner with their
// status and tag, destructors run on the way, frames nested and popped, and
// the replaceable allocator with its checked buffers.
#include "error_frame.h"
#include "testkit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using import_support::error_depth;
using import_support::error_frame;
using import_support::raised_error;

// Notes its destruction and the frame depth it saw then.
struct witness {
  explicit witness(std::vector<int>* log) : log(log) {}
  ~witness() { log->push_back(error_depth()); }
  std::vector<int>* log;
};

void fail_deep(int levels, qlong status, int tag, std::vector<int>* log) {
  witness w(log);
  if (levels > 0)
    fail_deep(levels - 1, status, tag, log);
  else if (status != 0)  // every case raises
    import_support::raise_error(status, tag);
}

TEST(PlugbaseErrorFrame, RaiseReachesTheOwnerWithItsStatusAndTag) {
  const struct {
    qlong status;
    int tag;
  } cases[] = {{9, 0}, {5, 0}, {5, 1}, {-1999, 0}, {14, 0}};
  for (const auto& c : cases) {
    std::vector<int> log;
    qlong caught = 0;
    int tag = -1;
    try {
      error_frame frame;
      EXPECT_EQ(error_depth(), 1);
      fail_deep(3, c.status, c.tag, &log);
      ADD_FAILURE() << "raise_error returned";
    } catch (const raised_error& e) {
      caught = e.status;
      tag = e.tag;
    }
    EXPECT_EQ(caught, c.status);
    EXPECT_EQ(tag, c.tag);
    // Four calls deep, every destructor ran, each after the raise had left the frame.
    EXPECT_EQ(log, std::vector<int>(4, 0)) << c.status;
    EXPECT_EQ(error_depth(), 0);
  }
}

// The inner owner catches its own failure; the outer frame stays for the next.
TEST(PlugbaseErrorFrame, NestedFramesCatchInnermostFirst) {
  qlong inner = 0, outer = 0;
  try {
    error_frame outer_frame;
    try {
      error_frame inner_frame;
      EXPECT_EQ(error_depth(), 2);
      import_support::check_result(32);
    } catch (const raised_error& e) {
      inner = e.status;
    }
    EXPECT_EQ(error_depth(), 1);
    import_support::check_result(0);  // zero goes on
    EXPECT_EQ(error_depth(), 1);
    import_support::check_result(-1);
  } catch (const raised_error& e) {
    outer = e.status;
  }
  EXPECT_EQ(inner, 32);
  EXPECT_EQ(outer, -1);
  EXPECT_EQ(error_depth(), 0);
}

// A frame popped on a normal exit does not pop its caller's when it ends.
TEST(PlugbaseErrorFrame, PoppedFrameLeavesTheOuterOne) {
  {
    error_frame outer;
    {
      error_frame inner;
      import_support::pop_error_frame();
      EXPECT_EQ(error_depth(), 1);
    }
    EXPECT_EQ(error_depth(), 1);
  }
  EXPECT_EQ(error_depth(), 0);
  import_support::pop_error_frame();  // nothing to pop
  EXPECT_EQ(error_depth(), 0);
  // Without a frame a raise still reaches whoever catches it.
  EXPECT_THROW(import_support::raise_error(3), raised_error);
  EXPECT_EQ(error_depth(), 0);
}

TEST(PlugbaseErrorFrame, CheckAllocRaisesItsStatusOnNull) {
  int object = 0;
  EXPECT_EQ(import_support::check_alloc(&object, 9), &object);
  for (qlong status : {9, -1999}) {
    try {
      import_support::check_alloc(nullptr, status);
      ADD_FAILURE() << "no raise";
    } catch (const raised_error& e) {
      EXPECT_EQ(e.status, status);
      EXPECT_EQ(e.tag, 0);
    }
  }
}

qlong status_of(void (*step)()) {
  try {
    error_frame frame;
    step();
  } catch (const raised_error& e) {
    return e.status;
  }
  return 0;
}

TEST(PlugbaseImportAllocator, FailsTheNthAllocationOnly) {
  testkit::allocation_failure fail(2, &import_support::set_allocator);
  void* first = import_support::allocate(16);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(import_support::allocate(16), nullptr);  // never raises
  void* third = import_support::allocate(16);
  EXPECT_NE(third, nullptr);
  EXPECT_EQ(testkit::allocation_failure::made(), 3);
  import_support::release(first);
  import_support::release(third);
}

TEST(PlugbaseImportAllocator, CheckedBuffersRaiseTheirStatus) {
  {
    testkit::allocation_failure fail(1, &import_support::set_allocator);
    EXPECT_EQ(status_of([] {
                import_support::owned_buffer<double, 9> b;
                b.allocate(10);
              }),
              9);
    EXPECT_EQ(status_of([] {
                import_support::owned_buffer<std::int32_t, -1999> b;
                b.allocate(3);
              }),
              0);  // only the first allocation fails
    EXPECT_EQ(testkit::allocation_failure::made(), 2);
    EXPECT_EQ(testkit::allocation_failure::largest(), 10 * sizeof(double));
  }
  {
    // An overflowing size raises without asking the allocator.
    testkit::allocation_failure none(0, &import_support::set_allocator);
    EXPECT_EQ(status_of([] { import_support::allocate_checked(SIZE_MAX, 2, -1999); }), -1999);
    EXPECT_EQ(status_of([] {
                import_support::owned_buffer<double, 9> b;
                b.allocate(std::uint64_t(SIZE_MAX / 4));
              }),
              9);
    EXPECT_EQ(testkit::allocation_failure::made(), 0);
  }
}

TEST(PlugbaseImportAllocator, BufferHoldsItsCountAndEmptyIsNone) {
  import_support::owned_buffer<std::int32_t, 9> b;
  std::int32_t* p = b.allocate(5);
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 5; ++i) p[i] = i;  // the whole count is usable (ASan checks it)
  EXPECT_TRUE(b.exists());
  EXPECT_EQ(b.count(), 5u);
  EXPECT_EQ(b.allocate(0), nullptr);
  EXPECT_FALSE(b.exists());
  EXPECT_EQ(b.count(), 0u);
  // A size of 0 from the plain allocator is still a block, not a failure.
  void* empty = import_support::allocate(0);
  EXPECT_NE(empty, nullptr);
  import_support::release(empty);
}

}  // namespace
