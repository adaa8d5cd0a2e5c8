// The ElectricImage FACT reader: a single walk over big-endian chunks
// (FORM/3DFL, FHDR/FINF, GRUP/GHDR/GINF, CORD or DCOR, ELEM) that turns every
// ELEM chunk following a coordinate chunk into one polyhedron request.
//
// The reader state is module-level: one import runs at a time per library.
#pragma once

#include "host_records.h"
#include "quilan_callback.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---- failure unwinding ----------------------------------------------------------
// Frames form a stack whose top is module-level. fact_raise_error pops the top
// frame and unwinds to its owner by a C++ exception, so destructors of
// everything between run; the owner catches fact_raised and takes the code.
struct error_frame {
  error_frame* previous = nullptr;
};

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

// ---- records of the file ---------------------------------------------------------
// The last GINF chunk read: at most 608 bytes, of which only the vertex count
// (bytes 0-3, big-endian in the file) is used.
struct fact_group_info {
  static constexpr std::size_t size = 608;
  unsigned char image[size];
  qulong vertex_count;  // converted to host order right after the read
};
void fact_reset_group_info(fact_group_info& info);

// A coordinate chunk's vertices, converted to host order: CORD (floats) or
// DCOR (doubles). A list exists once its chunk had a non-zero length.
struct fact_vertex_list {
  fact_buffer<unsigned char> bytes;  // the chunk as read, converted in place
  std::uint64_t count = 0;           // whole vertices in it
};

// ---- byte order -------------------------------------------------------------------
void fact_reverse_bytes(void* address, std::size_t n);
// n vertices of three big-endian floats or doubles, to host order in place.
void fact_swap_floats(void* buffer, std::uint64_t n);
void fact_swap_doubles(void* buffer, std::uint64_t n);
qulong fact_big_endian(const unsigned char* bytes, int n);  // n = 1 to 4

// ---- the import -------------------------------------------------------------------
// Keeps the host's request function and object (also used without a file by
// the polyhedron tests).
void fact_set_host(request_function request, quilan_callback* host);
request_function fact_host_request();

// Opens the file in binary read mode: 2 when it cannot (missing, not a
// regular file, not readable), else 0.
qlong fact_open(const char* path, request_function request, quilan_callback* host);
// The same with a stream already open (the fuzz target's memory file); the
// reader closes it.
qlong fact_open_stream(std::FILE* file, request_function request, quilan_callback* host);
// 7 when the file was open and closing it failed, else 0.
qlong fact_close();
bool fact_is_open();
// The whole import: the status of the walk.
qlong fact_read_chunks();

// Percentage of the file consumed, sent as progress; the host's answer.
qlong fact_report_progress();
// The host answered a request or a progress report with a non-zero value,
// which ends the import as its status; cleared when an import starts.
void fact_note_host_refusal();
bool fact_host_refused();
// Percentage for a position in a file of `size` bytes (0 when size is 0).
qlong fact_percent(std::uint64_t position, std::uint64_t size);
