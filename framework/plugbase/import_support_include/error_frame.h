// How a failure deep in a reader returns to the import's entry: a C++
// exception carrying the status, so that the destructors of everything on
// the way run; the frames that catch it; and the allocator every buffer of
// such a reader comes from, which tests replace to make allocations fail.
//
// The frame stack and the allocator are module-level and internal to each
// binary that links this library (every plug-in has its own), which is what
// one import at a time per plug-in needs.
#pragma once

#include "host_records.h"

#include <cstddef>
#include <cstdint>

namespace import_support {

// What raise_error throws. `tag` tells apart two causes of one status where
// a reader needs to (0 when it does not).
struct raised_error {
  qlong status;
  int tag;
};

// Pushes a frame for its lifetime. raise_error pops the top frame before it
// throws; a frame still on top when it goes out of scope pops itself.
// Whoever owns a frame catches raised_error around it.
class error_frame {
 public:
  error_frame();
  ~error_frame();
  error_frame(const error_frame&) = delete;
  error_frame& operator=(const error_frame&) = delete;

 private:
  friend void pop_error_frame();
  friend int error_depth();

  error_frame* previous_;
};

[[noreturn]] void raise_error(qlong status, int tag = 0);
// Removes the top frame, if any.
void pop_error_frame();
// Frames on the stack (0 outside an import).
int error_depth();

// NULL raises `status`; otherwise returns the pointer.
void* check_alloc(void* pointer, qlong status);
// A non-zero value raises it.
void check_result(qlong value);

// The allocator: malloc unless a test installs one (nullptr puts malloc
// back). allocate never raises: NULL on failure; a size of 0 gets a block
// of its own from malloc, so NULL always means failure.
typedef void* (*allocator)(std::size_t size);
void set_allocator(allocator a);
void* allocate(std::size_t size);
void release(void* p);
// n elements of `size` bytes: a product that overflows, or NULL, raises `status`.
void* allocate_checked(std::size_t n, std::size_t size, qlong status);

// An owned buffer of `count` elements of T from allocate; a failed
// allocation raises `Status`.
template <class T, qlong Status>
class owned_buffer {
 public:
  owned_buffer() = default;
  ~owned_buffer() { reset(); }
  owned_buffer(const owned_buffer&) = delete;
  owned_buffer& operator=(const owned_buffer&) = delete;

  // Allocates n elements, dropping what it held; n = 0 leaves no buffer.
  T* allocate(std::uint64_t n) {
    reset();
    if (n == 0) return nullptr;
    if (n > SIZE_MAX / sizeof(T)) raise_error(Status);
    data_ = static_cast<T*>(allocate_checked(std::size_t(n), sizeof(T), Status));
    count_ = n;
    return data_;
  }
  void reset() {
    release(data_);
    data_ = nullptr;
    count_ = 0;
  }
  T* get() const { return data_; }
  std::uint64_t count() const { return count_; }
  bool exists() const { return data_ != nullptr; }

 private:
  T* data_ = nullptr;
  std::uint64_t count_ = 0;
};

}  // namespace import_support
