/*
 * Keeps the error frames as a stack linked through `previous` and hands out memory. A raise pops
 * the top frame before it throws, so when unwinding destroys that frame's scope, the destructor
 * finds another top and does not pop twice.
 */
#include "fact_status.h"

#include <cstdlib>

namespace {

error_frame* top = nullptr;  // the frame a raise unwinds to
fact_allocator allocator = nullptr;

}  // namespace

fact_error_frame_scope::fact_error_frame_scope() {
  frame_.previous = top;
  top = &frame_;
}

fact_error_frame_scope::~fact_error_frame_scope() {
  if (top == &frame_) fact_pop_error_frame();
}

void fact_raise_error(qlong code) {
  if (top) top = top->previous;
  throw fact_raised{code, false};
}

void fact_raise_end_of_file() {
  if (top) top = top->previous;
  throw fact_raised{5, true};
}

void fact_pop_error_frame() {
  if (top) top = top->previous;
}

int fact_error_depth() {
  int n = 0;
  for (error_frame* f = top; f; f = f->previous) ++n;
  return n;
}

void* fact_check_alloc(void* pointer) {
  if (!pointer) fact_raise_error(9);
  return pointer;
}

void fact_check_result(qlong value) {
  if (value != 0) fact_raise_error(value);
}

void fact_set_allocator(fact_allocator a) { allocator = a; }

void* fact_allocate(std::size_t size) { return allocator ? allocator(size) : std::malloc(size); }

// Releases with std::free whichever allocator is set, so a replacement must hand out malloc
// memory.
void fact_free(void* p) { std::free(p); }

void fact_clear_error_frames() { top = nullptr; }
