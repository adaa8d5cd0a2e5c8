// IGES line and field readers: 80-column records with their section letter
// (column 73) and sequence number (columns 74-80), read once from the front of
// a file or a block of memory; integer, real, Hollerith and text fields in the
// free format of the Global and Parameter sections and in the fixed columns of
// the Directory and Terminate sections. Faults are kept as a pending code on
// the reader, then passed to iges_error_hook (iges_status.h) and cleared.
#pragma once

#include "iges_status.h"

#include "quilan_callback.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace iges {

constexpr int record_columns = 80;

// Place of a section letter in a file: S 0, G 1, D 2, P 3, T 4; -1 for any other.
int iges_section_rank(char letter);

// The records of the input. A line break ends a record early (the record is
// then blank up to column 80); a line longer than 80 columns holds several
// records unless all it holds past column 80 is blanks; empty lines are
// skipped. One record can be given back and is then delivered again.
class iges_line_source {
 public:
  void open_file(std::FILE* file, long long size);
  void open_memory(const char* data, std::size_t size);
  void close();  // forgets the input; the file is closed by its owner

  // Columns 1 to 80 into text[0..79], text[80] = 0. False at the end.
  bool next(char* text);
  void unread();
  // True when no record is left after the one just delivered.
  bool at_end();
  // Bytes of the input before the next record.
  long long position() const { return pushed_ ? last_start_ : offset(); }
  long long size() const { return size_; }
  // The input ended because a read of the file failed, not at its end.
  bool read_failed() const { return read_failed_; }
  // Records delivered (less those given back) of letter S, G, D, P or T.
  long long count(char letter) const;
  // Sequence number of the last record of that letter, and of the one before it.
  unsigned long last_sequence(char letter) const;
  unsigned long previous_sequence(char letter) const;

 private:
  bool fill(std::size_t want);  // at least `want` bytes ahead, when the input has them
  std::size_t ahead() const { return std::size_t(end_ - at_); }
  long long offset() const { return memory_ ? (long long)(at_ - memory_) : read_total_ - (long long)ahead(); }

  std::FILE* file_ = nullptr;
  const char* memory_ = nullptr;
  std::vector<char> buffer_;
  const char* at_ = nullptr;
  const char* end_ = nullptr;
  bool input_done_ = true;
  bool read_failed_ = false;
  long long size_ = 0;
  long long read_total_ = 0;  // bytes taken from the file
  // The record given back: its text and where it started.
  char last_[record_columns + 1] = {};
  long long last_start_ = 0;
  bool have_last_ = false;
  bool pushed_ = false;
  std::array<long long, 5> counts_{};
  std::array<unsigned long, 5> sequence_{};
  std::array<unsigned long, 5> before_{};
};

// Module-level state of one import.
struct iges_session {
  iges_line_source source;
  std::FILE* file = nullptr;
  request_function request = nullptr;
  quilan_callback* host = nullptr;
  char parameter_delimiter = ',';
  char record_delimiter = ';';
  bool format_flag = false;  // true when the file is in ASCII form
  bool end_reported = false;  // the end of the file was met and reported once
  qlong status = 0;           // the first fault of the file's structure
};
extern iges_session session;

enum class reader_kind { section, decoder };

struct iges_section_reader {
  explicit iges_section_reader(char own_letter, reader_kind kind = reader_kind::section);
  char at(int col) const { return col >= 1 && col <= record_columns ? line[col - 1] : '\0'; }
  // Sequence number in columns 74 to 80 of the current line.
  unsigned long line_sequence() const;

  char line[100] = {};
  long long lines_read = 0;
  unsigned long sequence = 0;
  char own;
  char letter;
  int column = 1;
  qlong error = 0;
  bool continued = false;
  long long continued_length = 0;
  long long continued_done = 0;  // characters of that string met so far
  bool at_eof = false;           // the last read found no line
  reader_kind kind;
};

// Reads the next record into the reader; returns the new line count.
long long iges_read_line(iges_section_reader& r);
// Passes a pending code to the error hook and clears it; true when there was one.
bool iges_check_error(iges_section_reader& r);
void iges_set_error(iges_section_reader& r, qlong code);
void iges_save_position(iges_section_reader& r);
void iges_restore_position(iges_section_reader& r);

qlong iges_read_integer(iges_section_reader& r, int last, char stop1, char stop2);
double iges_read_real(iges_section_reader& r, int last, char stop1, char stop2);
qlong iges_read_entity_pointer(iges_section_reader& r);
void iges_read_hollerith(iges_section_reader& r, char* destination);
void iges_read_text(iges_section_reader& r, char* destination, int last);
void iges_read_flag(iges_section_reader& r);
enum class flag_kind { ascii, binary, compressed, other };
flag_kind iges_classify_flag(char letter);
void iges_skip_to_terminate(iges_section_reader& r);

// The file position as a percentage, to the host's progress operation.
void iges_report_progress();

}  // namespace iges
