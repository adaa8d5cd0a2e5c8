/*
 * Keeps a stack of error frames and a replaceable allocator, and turns a failed check into a
 * thrown raised_error. Frames link through previous_ to the one below, with top at the newest.
 * Raising pops a frame first, then throws.
 */
#include "error_frame.h"

#include <cstdlib>

namespace import_support {

namespace {
error_frame* top = nullptr;
allocator installed = nullptr;
}  // namespace

error_frame::error_frame() : previous_(top) { top = this; }

error_frame::~error_frame() {
  // After raise_error this frame is already off the stack, so popping unconditionally would drop
  // the outer frame too.
  if (top == this) top = previous_;
}

void raise_error(qlong status, int tag) {
  pop_error_frame();
  throw raised_error{status, tag};
}

void pop_error_frame() {
  if (top) top = top->previous_;
}

int error_depth() {
  int n = 0;
  for (const error_frame* f = top; f; f = f->previous_) ++n;
  return n;
}

void* check_alloc(void* pointer, qlong status) {
  if (!pointer) raise_error(status);
  return pointer;
}

void check_result(qlong value) {
  if (value != 0) raise_error(value);
}

void set_allocator(allocator a) { installed = a; }

void* allocate(std::size_t size) {
  if (installed) return installed(size);
  return std::malloc(size ? size : 1);
}

void release(void* p) { std::free(p); }

void* allocate_checked(std::size_t n, std::size_t size, qlong status) {
  // Divides instead of multiplying, since the product itself could wrap to a small size.
  if (size != 0 && n > SIZE_MAX / size) raise_error(status);
  return check_alloc(allocate(n * size), status);
}

}  // namespace import_support
