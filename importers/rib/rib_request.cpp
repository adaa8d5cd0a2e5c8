/*
 * Runs the nested blocks of a scene and recycles the memory of the requests they make. run_block
 * takes each child from the factory, lets it parse, then applies it to the block; a child block's
 * parse is run_block again, so nesting is recursion, counted in the shared context. Deleted
 * requests go to free lists common to the whole program and used without a lock.
 */
#include "rib_request.h"

#include "rib_status.h"

#include <cstring>

namespace rib {

namespace {

// Each block starts with a header that holds its size class (sizes in steps
// of `step`; 0 for a block too large to keep); the request follows it.
constexpr std::size_t header = alignof(std::max_align_t);
constexpr std::size_t step = 16;
constexpr std::size_t size_classes = 64;
#if defined(__SANITIZE_ADDRESS__)
constexpr int kept_per_class = 0;  // every request freed, so that the checker sees each use after its delete
#else
constexpr int kept_per_class = 64;
#endif

// The link is written over the dead request itself, so a kept block needs no extra memory.
struct kept_block {
  kept_block* next;
};

struct request_memory {
  kept_block* first[size_classes] = {};
  int count[size_classes] = {};
};

request_memory kept;

unsigned char* block_of(void* request) { return static_cast<unsigned char*>(request) - header; }

}  // namespace

// Sizes round up to whole steps: 40 bytes give class 3, a 48-byte block. From 1009 bytes the class
// would be 64, so it becomes 0 and the block is never kept.
void* rib_request::operator new(std::size_t size, const std::nothrow_t&) noexcept {
  std::size_t c = (size + step - 1) / step;
  if (c >= size_classes) c = 0;
  if (c != 0 && kept.first[c]) {
    kept_block* b = kept.first[c];
    kept.first[c] = b->next;
    --kept.count[c];
    // The header still holds the class from the first allocation, since the link overwrote only
    // what follows it.
    return b;
  }
  auto* raw = static_cast<unsigned char*>(::operator new(header + (c != 0 ? c * step : size), std::nothrow));
  if (!raw) return nullptr;
  std::memcpy(raw, &c, sizeof c);
  return raw + header;
}

void rib_request::operator delete(void* p) noexcept {
  if (!p) return;
  std::size_t c;
  std::memcpy(&c, block_of(p), sizeof c);
  if (c != 0 && kept.count[c] < kept_per_class) {
    kept.first[c] = new (p) kept_block{kept.first[c]};
    ++kept.count[c];
    return;
  }
  ::operator delete(block_of(p));
}

void release_request_memory() {
  for (std::size_t c = 0; c < size_classes; ++c) {
    while (kept_block* b = kept.first[c]) {
      kept.first[c] = b->next;
      ::operator delete(block_of(b));
    }
    kept.count[c] = 0;
  }
}

block_depth_guard::block_depth_guard(rib_context& context) : context_(context) {
  // Checked before counting: a constructor that raises gets no destructor call, so a count already
  // raised would never come down.
  if (context_.depth >= max_block_depth) raise_error(status_syntax, reason_too_deep);
  ++context_.depth;
}

block_depth_guard::~block_depth_guard() { --context_.depth; }

rib_request::rib_request(rib_context& context) : colour{0.5, 0.5, 0.5}, context_(context) {
  matrix_identity(&matrix);
}

rib_request::rib_request(rib_context& context, const matrix4& parent_matrix)
    : colour{0.5, 0.5, 0.5}, context_(context) {
  matrix_copy(&parent_matrix, &matrix);
}

bool rib_request::ends(short keyword) const { return keyword == kw_end; }

void rib_request::set_colour(const double* values) {
  for (int i = 0; i < 3; ++i) colour[i] = values[i];
}

void rib_request::apply_child(std::unique_ptr<rib_request> child) {
  child->execute(*this);
  // A child that answers false is let go undeleted; its execute must have left it with another
  // owner.
  if (!child->delete_after_apply()) child.release();
}

void rib_request::execute(rib_request&) {}

void rib_request::send(void* record, qulong c) {
  ql_export& exporter = *context_.exporter;
  const qlong answer = exporter.set_data(record, c);
  check_result(answer, exporter.host_refused());
}

void rib_request::run_block() {
  block_depth_guard depth(context_);
  keyword_reader& reader = *context_.reader;
  rib_lexer& lx = *context_.lexer;
  for (;;) {
    std::unique_ptr<rib_request> child = context_.factory->make_request(*this);
    if (child) {
      context_.exporter->set_info_file(lx.line, lx.progress_percent());
      child->parse();
      apply_child(std::move(child));
      continue;
    }
    const short k = reader.current;
    // current stays kw_end, so each enclosing block returns in turn.
    if (k == kw_end) return;
    if (ends(k)) {
      reader.current = kw_none;  // the closing keyword is this block's alone
      return;
    }
    // Another block's closing keyword: passed over.
  }
}

}  // namespace rib
