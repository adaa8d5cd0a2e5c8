// FACT statuses and the failure path. The import ends with 0 (also for a
// file cut off after its header), 2 (not opened), 3 (header or group
// structure wrong, a required length of 0, a file that ends before its FINF),
// 9 (memory), 32 (read error), -1 (a seek failed), 7 (close failed) or the
// host's non-zero answer; 5 is raised internally for the end of the file.
//
// Failures unwind through the importers' shared error frames: every buffer
// comes from their allocator, a failed allocation raises 9, and a raise
// unwinds to the owner of the top frame, which catches fact_raised.
#pragma once

#include "error_frame.h"
#include "host_records.h"

#include <cstddef>

using fact_error_frame_scope = import_support::error_frame;
using fact_raised = import_support::raised_error;
// The tag of a raise for the end of the file, told apart from a host's
// answer of 5.
constexpr int fact_end_of_file_tag = 1;

[[noreturn]] inline void fact_raise_error(qlong code) { import_support::raise_error(code); }
[[noreturn]] inline void fact_raise_end_of_file() { import_support::raise_error(5, fact_end_of_file_tag); }
inline void fact_pop_error_frame() { import_support::pop_error_frame(); }
// Depth of the frame stack (0 outside an import).
inline int fact_error_depth() { return import_support::error_depth(); }

// NULL raises 9; otherwise returns the pointer.
inline void* fact_check_alloc(void* pointer) { return import_support::check_alloc(pointer, 9); }
// Non-zero raises it.
inline void fact_check_result(qlong value) { import_support::check_result(value); }

// Every buffer of the reader comes from this allocator (malloc unless a test
// replaces it to make allocations fail); nullptr restores malloc.
using fact_allocator = import_support::allocator;
inline void fact_set_allocator(fact_allocator allocator) { import_support::set_allocator(allocator); }
// NULL on failure, never raises.
inline void* fact_allocate(std::size_t size) { return import_support::allocate(size); }
inline void fact_free(void* p) { import_support::release(p); }

// An owned buffer from fact_allocate; `count` elements of T; a failed
// allocation raises 9.
template <class T>
using fact_buffer = import_support::owned_buffer<T, 9>;
