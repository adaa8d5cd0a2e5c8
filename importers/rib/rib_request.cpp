#include "rib_request.h"

#include "rib_status.h"

namespace rib {

block_depth_guard::block_depth_guard(rib_context& context) : context_(context) {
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
    if (k == kw_end) return;
    if (ends(k)) {
      reader.current = kw_none;  // the closing keyword is this block's alone
      return;
    }
    // Another block's closing keyword: passed over.
  }
}

}  // namespace rib
