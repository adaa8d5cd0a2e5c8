// FACT statuses and the failure path. The import ends with 0 (also for a
// file cut off after its header), 2 (not opened), 3 (header or group
// structure wrong, a required length of 0, a file that ends before its FINF),
// 9 (memory), 32 (read error), -1 (a seek failed), 7 (close failed) or the
// host's non-zero answer; 5 is raised internally for the end of the file.
//
// Failures unwind: every buffer comes from one allocator, a failed
// allocation raises 9, and a raise unwinds to the owner of the top error
// frame.
#pragma once

#include "host_records.h"

#include <cstddef>
#include <cstdint>

// Frames form a stack whose top is module-level. fact_raise_error pops the top
// frame and unwinds to its owner by a C++ exception, so destructors of
// everything between run; the owner catches fact_raised and takes the code.
// error_frame: one link of the frame stack, owned by a fact_error_frame_scope.
struct error_frame {
  error_frame* previous = nullptr;
};

// fact_raised: what a raise throws to the owner of the frame.
struct fact_raised {
  qlong code;
  bool end_of_file;  // the file ended: a normal end of the walk
};

// Pushes a frame for its lifetime; on a normal exit the destructor pops it
// (when a raise has not already done so).
class fact_error_frame_scope {
 public:
  fact_error_frame_scope();
  ~fact_error_frame_scope();
  fact_error_frame_scope(const fact_error_frame_scope&) = delete;
  fact_error_frame_scope& operator=(const fact_error_frame_scope&) = delete;

 private:
  error_frame frame_;
};

[[noreturn]] void fact_raise_error(qlong code);
// Raises 5 as the end of the file, told apart from a host's answer of 5.
[[noreturn]] void fact_raise_end_of_file();
void fact_pop_error_frame();
// Depth of the frame stack (0 outside an import).
int fact_error_depth();

// NULL raises 9; otherwise returns the pointer.
void* fact_check_alloc(void* pointer);
// Non-zero raises it.
void fact_check_result(qlong value);

// Every buffer of the reader comes from this allocator (malloc unless a test
// replaces it to make allocations fail); nullptr restores malloc.
typedef void* (*fact_allocator)(std::size_t size);
void fact_set_allocator(fact_allocator allocator);
void* fact_allocate(std::size_t size);  // NULL on failure, never raises
void fact_free(void* p);

// An owned buffer from fact_allocate; `count` elements of T.
template <class T>
class fact_buffer {
 public:
  fact_buffer() = default;
  ~fact_buffer() { reset(); }
  fact_buffer(const fact_buffer&) = delete;
  fact_buffer& operator=(const fact_buffer&) = delete;

  // Allocates n elements (raises 9 on failure); n = 0 leaves no buffer.
  T* allocate(std::uint64_t n) {
    reset();
    if (n == 0) return nullptr;
    if (n > SIZE_MAX / sizeof(T)) fact_raise_error(9);
    data_ = static_cast<T*>(fact_check_alloc(fact_allocate(std::size_t(n) * sizeof(T))));
    count_ = n;
    return data_;
  }
  void reset() {
    fact_free(data_);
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

// Forgets every frame (the end of an import).
void fact_clear_error_frames();
