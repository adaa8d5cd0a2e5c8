// Object definitions of a RIB file: each ObjectBegin handle with the range of
// the file its requests fill, read again at each ObjectInstance.
#pragma once

#include "rib_arrays.h"
#include "rib_keywords.h"

#include <cstdint>
#include <unordered_map>

namespace rib {

struct object_entry {
  qlong handle;
  std::int64_t start;  // just after the handle
  std::int64_t end;    // where its ObjectEnd (or the input) begins
  bool active;         // being instanced now
};

struct object_table {
  explicit object_table(std::int64_t file_size);

  // The first definition of a handle stays in force.
  void add(qlong handle, std::int64_t start, std::int64_t end);
  long find(qlong handle) const;  // -1 when undefined
  // Counts what an instance reads again (its bytes and a fixed cost); past
  // the budget (256 MiB and 256 times the file, so that instances of
  // instances cannot multiply without end) raises -1999.
  void charge(std::int64_t bytes);

  rib_array<object_entry> entries;
  std::unordered_map<qlong, long> first;
  std::int64_t replayed = 0;
  std::int64_t budget;
};

// Reads an object's range as the rest of the input for its lifetime, then
// puts the tokenizer back where it was.
class object_replay {
 public:
  object_replay(object_table& table, long entry, keyword_reader& reader);
  ~object_replay();
  object_replay(const object_replay&) = delete;
  object_replay& operator=(const object_replay&) = delete;

 private:
  object_table& table_;
  long entry_;
  keyword_reader& reader_;
  std::int64_t saved_position_;
  std::int64_t saved_limit_;
  short saved_motion_;
};

}  // namespace rib
