// IGES sections and directory entries: the import section by section, the
// table of directory entries, the ordered lists the decoders and the boundary
// builder work on, and the opening and closing of the file to import.
#pragma once

#include "iges_reader.h"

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

// The file-information texts: ten slots of at most 99 characters.
constexpr int info_slots = 10;
constexpr int info_slot_size = 100;
extern char iges_info_buffer[info_slots][info_slot_size];
extern double iges_scale;
// The number of the next Global parameter to read.
extern int global_parameter;

void iges_make_table();
// Makes the entry of DE pointer p current: false (and the head current) when
// p names no entry.
bool iges_select_entry(qlong p);
// The entry a DE pointer names, or NULL.
de_record* iges_entry_for(qlong p);

enum class line_check { accepted, section_ends };
line_check iges_check_line(iges_section_reader& r);
qlong iges_read_de_field(iges_section_reader& r, int first, int last);
bool iges_global_next(iges_section_reader& r, int k);
void iges_global_retry(iges_section_reader& r, int k);

void iges_read_start_section(iges_section_reader& r);
void iges_read_global_section(iges_section_reader& r);
void iges_read_directory_section(iges_section_reader& r);
void iges_read_parameter_section(iges_section_reader& r);
void iges_read_terminate_section(iges_section_reader& r);
void iges_read_terminate_counts(iges_section_reader& r, qlong counts[4]);
void iges_compare_counts(iges_section_reader& r, const qlong counts[4]);

// The whole reading and every request; returns 0, or the first fault of the
// file's structure (a code -2000 + k).
qlong iges_import();

// Set-up of one import: 0, 2 (not opened) or 9 (memory).
qlong iges_open(double scale, const char* path, request_function request, quilan_callback* host);
// The same over a block of memory, which must outlive the import.
qlong iges_open_memory(double scale, const char* data, std::size_t size, request_function request,
                       quilan_callback* host);
// Closes the file when one is open (7 when that fails) and resets the reader
// state; *was_open tells whether a file was open.
qlong iges_close(bool* was_open = nullptr);
void iges_reset();

}  // namespace iges
