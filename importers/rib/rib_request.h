// The base of the RIB request classes, the block loop, and the context the
// requests read and send through: the session owns it and hands it to every
// request it makes.
#pragma once

#include "rib_arrays.h"
#include "rib_export.h"
#include "rib_keywords.h"
#include "rib_lexer.h"
#include "rib_math.h"
#include "rib_objects.h"

#include <cstddef>
#include <memory>
#include <new>

namespace rib {

class rib_request;

// Makes the request of the next keyword (the parser is one).
class request_factory {
 public:
  // The request of the next keyword, made on `parent`; NULL at the end of the
  // input or at a closing keyword.
  virtual std::unique_ptr<rib_request> make_request(rib_request& parent) = 0;

 protected:
  ~request_factory() = default;
};

// The arrays the leaf requests read their values and their moved points
// into. Only one leaf is read at a time (it is executed and deleted
// before the next is made), so they are kept from one leaf to the next and a
// request allocates nothing once they are large enough.
struct leaf_arrays {
  leaf_arrays() : points(16), values(8), loop_sizes(6), loop_counts(6), indices(24) {}
  rib_array<host_point> points;
  rib_array<double> values;
  rib_array<qlong> loop_sizes;
  rib_array<qlong> loop_counts;
  rib_array<qlong> indices;
};

// What the requests of one session use.
struct rib_context {
  rib_lexer* lexer = nullptr;
  keyword_reader* reader = nullptr;
  request_factory* factory = nullptr;
  ql_export* exporter = nullptr;
  object_table* objects = nullptr;
  leaf_arrays* arrays = nullptr;
  int depth = 0;  // blocks open now
};

// Frees the memory kept of deleted requests.
void release_request_memory();

// Keeps the block nesting in bounds: -1997 past max_block_depth.
class block_depth_guard {
 public:
  explicit block_depth_guard(rib_context& context);
  ~block_depth_guard();
  block_depth_guard(const block_depth_guard&) = delete;
  block_depth_guard& operator=(const block_depth_guard&) = delete;

 private:
  rib_context& context_;
};

class rib_request {
 public:
  explicit rib_request(rib_context& context);  // a leaf: identity matrix
  // A block: a copy of its parent's matrix.
  rib_request(rib_context& context, const matrix4& parent_matrix);
  virtual ~rib_request() = default;
  rib_request(const rib_request&) = delete;
  rib_request& operator=(const rib_request&) = delete;

  // A file makes and deletes requests by the hundred thousand: the memory of
  // one deleted is kept for the next of its size (up to a bound), and given
  // back by release_request_memory.
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* p) noexcept;
  static void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }

  virtual bool ends(short keyword) const;
  virtual bool delete_after_apply() const { return true; }
  virtual void set_colour(const double* values);
  virtual void parse() { run_block(); }
  void apply_child(std::unique_ptr<rib_request> child);
  virtual void execute(rib_request& parent);

  // Reads requests up to the end of the input or this block's own closing
  // keyword, which it consumes.
  void run_block();

  rib_context& context() const { return context_; }
  rib_lexer& lexer() const { return *context_.lexer; }
  keyword_reader& reader() const { return *context_.reader; }

  double colour[3];
  matrix4 matrix;

 protected:
  // Sends one record to the exporter; its answer goes through check_result.
  void send(void* record, qulong code);

 private:
  rib_context& context_;
};

}  // namespace rib
