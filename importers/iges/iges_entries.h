// IGES directory entries: the table of entries in Directory order, the
// ordered lists the decoders and the boundary builder work on, and the
// states an entry goes through.
#pragma once

#include "host_records.h"

#include <cstddef>
#include <vector>

namespace iges {

// An ordered list with a current position: before the first element after
// start(), then moved by next(), last() and previous().
template <class T>
class ordered_list {
 public:
  void start() { cur_ = npos; }
  bool next() {
    cur_ = cur_ == npos ? 0 : cur_ + 1;
    return cur_ < items.size();
  }
  void last() { cur_ = items.empty() ? npos : items.size() - 1; }
  void previous() { cur_ = (cur_ == npos || cur_ == 0) ? npos : cur_ - 1; }
  // After the current element (at the front when there is none); it becomes current.
  void append(const T& value) {
    const std::size_t at = cur_ == npos ? (items.empty() ? 0 : items.size()) : cur_ + 1;
    items.insert(items.begin() + std::ptrdiff_t(at), value);
    cur_ = at;
  }
  void remove() {
    if (cur_ == npos || cur_ >= items.size()) return;
    items.erase(items.begin() + std::ptrdiff_t(cur_));
    previous();
  }
  std::size_t count() const { return items.size(); }
  bool at_end() const { return cur_ == npos || cur_ >= items.size(); }
  const T& current() const { return items[cur_]; }
  void clear() {
    std::vector<T>().swap(items);
    cur_ = npos;
  }

  std::vector<T> items;

 private:
  static constexpr std::size_t npos = std::size_t(-1);
  std::size_t cur_ = npos;
};

using point_list = ordered_list<host_point>;
using member_list = ordered_list<qlong>;

// Entry states.
constexpr qlong state_undecoded = 106;      // also a decoded copious-data curve
constexpr qlong state_group = 4021;         // a group whose boundary is still to be sent
constexpr qlong state_group_of_groups = 4022;
constexpr qlong state_member_group = 40211; // sent as a member of a group of groups

// de_record: one Directory entry ("DE") and what its Parameter data gave.
struct de_record {
  qlong de_sequence = 0;
  qlong type = 0;
  qlong form = 0;
  qlong state = state_undecoded;
  point_list points;
  // From the Directory entry: where its Parameter data starts and how many
  // lines it takes (0: not given).
  qlong param_pointer = 0;
  qlong param_lines = 0;
  bool decoded = false;     // its Parameter data has been read
  member_list members;      // a group's member pointers
};

// The entries in Directory order behind a head entry of type 0.
struct iges_de_table {
  std::vector<de_record> entries;
  std::size_t current = 0;
  std::size_t size() const { return entries.empty() ? 0 : entries.size() - 1; }
  de_record& entry() { return entries[current]; }
};
extern iges_de_table de_table;

void iges_make_table();
// Makes the entry of DE pointer p current: false (and the head current) when
// p names no entry.
bool iges_select_entry(qlong p);
// The entry a DE pointer names, or NULL.
de_record* iges_entry_for(qlong p);

}  // namespace iges
