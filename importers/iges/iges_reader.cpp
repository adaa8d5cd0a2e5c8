/*
 * Cuts the input into 80-column records and turns columns of the current record into numbers and
 * strings. iges_line_source buffers the input and hands out one record at a time; iges_read_line
 * copies it into a reader, and the field functions scan it from r.column, which they move along.
 * Readers share the global session with its source, delimiters, status and end_reported flag. A
 * reader holds one pending error code, so a later iges_set_error replaces an earlier one until
 * iges_check_error logs and clears it. Going back works for a single record, the one read last.
 */
#include "iges_reader.h"

#include "import_support.h"
#include "progress_percent.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace iges {

iges_session session;

// ---- records ----------------------------------------------------------------------

namespace {

constexpr std::size_t chunk_size = 1 << 20;
// A record and what may follow it before its line ends: enough to tell a
// line with trailing blanks from a line that holds further records.
constexpr std::size_t record_lookahead = 2 * record_columns + 2;

bool line_end(char c) { return c == '\n' || c == '\r'; }

// Leading blanks are skipped and the first other non-digit ends the number: "     12" gives 12, a
// blank field gives 0.
unsigned long parse_sequence(const char* columns74_80) {
  unsigned long v = 0;
  int i = 0;
  while (i < 7 && columns74_80[i] == ' ') ++i;
  for (; i < 7 && columns74_80[i] >= '0' && columns74_80[i] <= '9'; ++i) {
    if (v > 99999999ul) break;
    v = v * 10 + unsigned(columns74_80[i] - '0');
  }
  return v;
}

}  // namespace

void iges_line_source::open_file(std::FILE* file, long long size) {
  close();
  file_ = file;
  size_ = size;
  // fill() carries over fewer than record_lookahead bytes, so the extra space leaves room for a
  // whole chunk and fread is never asked for zero bytes.
  buffer_.assign(chunk_size + record_lookahead, '\0');
  at_ = end_ = buffer_.data();
  input_done_ = file == nullptr;
}

void iges_line_source::open_memory(const char* data, std::size_t size) {
  close();
  memory_ = data;
  size_ = (long long)size;
  at_ = data;
  end_ = data ? data + size : data;
  input_done_ = true;
}

void iges_line_source::close() {
  file_ = nullptr;
  memory_ = nullptr;
  std::vector<char>().swap(buffer_);
  at_ = end_ = nullptr;
  input_done_ = true;
  read_failed_ = false;
  size_ = 0;
  read_total_ = 0;
  have_last_ = pushed_ = false;
  counts_.fill(0);
  sequence_.fill(0);
  before_.fill(0);
}

// Moves the unread bytes to the front of buffer_ before reading more, so pointers into the buffer
// do not survive a call. offset() stays right because it is read_total_ less ahead().
bool iges_line_source::fill(std::size_t want) {
  while (ahead() < want && !input_done_) {
    const std::size_t keep = ahead();
    std::memmove(buffer_.data(), at_, keep);
    at_ = buffer_.data();
    end_ = at_ + keep;
    const std::size_t room = buffer_.size() - keep;
    const std::size_t got = std::fread(buffer_.data() + keep, 1, room, file_);
    end_ += got;
    read_total_ += (long long)got;
    if (got == 0) {
      input_done_ = true;
      read_failed_ = import_support::read_failed(file_);
    }
  }
  return ahead() >= want;
}

int iges_section_rank(char letter) {
  switch (letter) {
    case 'S': return 0;
    case 'G': return 1;
    case 'D': return 2;
    case 'P': return 3;
    case 'T': return 4;
    default: return -1;
  }
}

bool iges_line_source::next(char* text) {
  if (pushed_) {
    pushed_ = false;
  } else {
    // Empty lines are no records.
    for (;;) {
      fill(1);
      if (ahead() == 0) return false;
      if (!line_end(*at_)) break;
      ++at_;
    }
    fill(record_lookahead);
    last_start_ = offset();
    std::size_t n = 0;
    const std::size_t limit = std::min<std::size_t>(record_columns, ahead());
    while (n < limit && !line_end(at_[n])) ++n;
    std::memcpy(last_, at_, n);
    std::memset(last_ + n, ' ', record_columns - n);
    last_[record_columns] = '\0';
    std::size_t used = n;
    if (n == record_columns) {
      // Blanks up to the line end still belong to this record; anything else
      // past column 80 is the next record.
      std::size_t j = n;
      while (j < ahead() && j < n + record_columns + 1 && at_[j] == ' ') ++j;
      // With 80 columns, three blanks and a line feed, j stops at 83 and the blanks are swallowed;
      // with 160 filled columns j stays at 80 and the second half becomes the next record. j
      // equals ahead() only where the input ends, as the lookahead is 162 and the scan stops at
      // 161.
      if (j == ahead() || line_end(at_[j])) used = j;
    }
    if (used < ahead() && at_[used] == '\r') ++used;
    if (used < ahead() && at_[used] == '\n') ++used;
    at_ += used;
    have_last_ = true;
  }
  std::memcpy(text, last_, record_columns + 1);
  const int slot = iges_section_rank(last_[72]);
  // A record given back is counted again on its second delivery, which is why unread() takes back
  // its count and sequence number.
  if (slot >= 0) {
    ++counts_[slot];
    before_[slot] = sequence_[slot];
    sequence_[slot] = parse_sequence(last_ + 73);
  }
  return true;
}

void iges_line_source::unread() {
  if (!have_last_ || pushed_) return;
  pushed_ = true;
  const int slot = iges_section_rank(last_[72]);
  if (slot >= 0) {
    --counts_[slot];
    sequence_[slot] = before_[slot];
  }
}

// May skip line breaks and refill the buffer, yet unread() still works afterwards because last_ is
// a copy of the record.
bool iges_line_source::at_end() {
  if (pushed_) return false;
  for (;;) {
    fill(1);
    if (ahead() == 0) return true;
    if (!line_end(*at_)) return false;
    ++at_;
  }
}

long long iges_line_source::count(char letter) const {
  const int slot = iges_section_rank(letter);
  return slot >= 0 ? counts_[slot] : 0;
}

unsigned long iges_line_source::last_sequence(char letter) const {
  const int slot = iges_section_rank(letter);
  return slot >= 0 ? sequence_[slot] : 0;
}

unsigned long iges_line_source::previous_sequence(char letter) const {
  const int slot = iges_section_rank(letter);
  return slot >= 0 ? before_[slot] : 0;
}

// ---- errors -----------------------------------------------------------------------

void iges_set_error(iges_section_reader& r, qlong code) { r.error = code; }

bool iges_check_error(iges_section_reader& r) {
  if (r.error == 0) return false;
  const qlong code = r.error;
  r.error = 0;
  iges_error_hook(code);
  // What breaks the file's structure ends the import with that status: a
  // section missing, damaged or cut short, wherever its end is met. A bad
  // field of the Global section or of one entity is only noted.
  const bool end_of_file = code == err_no_terminate || code == err_sequence;
  // The codes rise from -2000, so this range covers -2000 to -1993 and leaves out
  // err_null_hollerith and err_numeric.
  const bool section_fault = (code >= err_not_iges && code <= err_sequence) || code == err_incoherent ||
                             code == err_memory;
  const bool structural = r.kind == reader_kind::section ? section_fault : end_of_file;
  if (structural && session.status == 0) session.status = code;
  return true;
}

// ---- lines ------------------------------------------------------------------------

iges_section_reader::iges_section_reader(char own_letter, reader_kind k)
    : own(own_letter), letter(own_letter), kind(k) {}

unsigned long iges_section_reader::line_sequence() const { return parse_sequence(line + 73); }

// Faults found here are logged and cleared before the return, so callers learn of the end from
// at_eof, not from r.error.
long long iges_read_line(iges_section_reader& r) {
  iges_line_source& src = session.source;
  const bool anything_before = src.position() > 0;
  char text[record_columns + 1];
  if (!src.next(text)) {
    r.at_eof = true;
    std::memset(r.line, 0, sizeof r.line);
    r.letter = '\0';
    if (r.own != 'F') {
      if (!session.end_reported && anything_before) iges_set_error(r, err_no_terminate);
      session.end_reported = true;
    }
  } else {
    r.at_eof = false;
    std::memcpy(r.line, text, record_columns);
    std::memset(r.line + record_columns, 0, sizeof r.line - record_columns);
    const char l = r.line[72];
    if (l == r.own) r.sequence = r.line_sequence();
    r.letter = l;
    // The first-line check looks at its line only; the Start reader reads it again.
    if (r.own != 'F' && !session.end_reported && src.at_end()) {
      session.end_reported = true;
      // A section's sole record must carry number 1, as the number before it is 0. On a last line
      // outside Terminate the next test replaces this code, so just err_no_terminate is logged.
      if (src.last_sequence(l) != src.previous_sequence(l) + 1) iges_set_error(r, err_sequence);
      if (l != 'T') iges_set_error(r, err_no_terminate);
    }
  }
  iges_check_error(r);
  return ++r.lines_read;
}

void iges_save_position(iges_section_reader&) {
  // The source keeps the record just read; nothing more is needed to go back to it.
}

void iges_restore_position(iges_section_reader& r) {
  // At the end of the input the source still holds the final record, and giving it back would
  // deliver that record twice.
  if (!r.at_eof) session.source.unread();
}

// ---- fields -----------------------------------------------------------------------

namespace {

enum class field_outcome { number, empty, blank_to_end };

bool numeric_start(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-'; }

bool real_char(char c) {
  return numeric_start(c) || c == '.' || c == 'E' || c == 'D' || c == 'e' || c == 'd';
}

// Scans the field from the column up to `last` or a stop character, which the
// column is left on. Blanks may only lead; any character not allowed sets
// -1991 and ends the text kept for the value there.
field_outcome scan_field(iges_section_reader& r, int last, char stop1, char stop2, bool real, char* text) {
  bool started = false, broken = false;
  int n = 0;
  while (r.column <= last) {
    const char c = r.at(r.column);
    if (c == stop1 || c == stop2) break;
    const bool allowed = real ? real_char(c) : numeric_start(c);
    // A blank after the number has begun is an error: "12 ," still yields 12 but sets err_numeric.
    if (!started && c == ' ') {
      // leading blank
    } else if (allowed) {
      if (!started && (real || numeric_start(c))) started = true;
      // std::from_chars knows no D exponent, so 1.5D3 is kept as 1.5E3 and reads as 1500. The
      // limit of 98 leaves room for the terminator in the callers' 100 bytes.
      if (!broken && n < 98) text[n++] = (c == 'D' || c == 'd') ? 'E' : c;
    } else {
      iges_set_error(r, err_numeric);
      broken = true;
    }
    ++r.column;
  }
  text[n] = '\0';
  if (started) return field_outcome::number;
  // A stop character with nothing before it is an empty field and no fault. Running out of columns
  // sets err_end_of_line, which tells iges_global_retry to try the next line.
  if (r.column <= last) return field_outcome::empty;
  iges_set_error(r, err_end_of_line);
  return field_outcome::blank_to_end;
}

}  // namespace

qlong iges_read_integer(iges_section_reader& r, int last, char stop1, char stop2) {
  char text[100];
  if (scan_field(r, last, stop1, stop2, false, text) != field_outcome::number) return 0;
  const char* p = text;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  std::int64_t v = 0;
  bool overflow = false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    // One above the maximum is let through because the minimum has that magnitude; without a minus
    // sign the range test below refuses it.
    if (v > std::int64_t(std::numeric_limits<qlong>::max()) + 1) {
      overflow = true;
      break;
    }
  }
  if (negative) v = -v;
  if (overflow || v > std::numeric_limits<qlong>::max() || v < std::numeric_limits<qlong>::min()) {
    iges_set_error(r, err_numeric);
    return negative ? std::numeric_limits<qlong>::min() : std::numeric_limits<qlong>::max();
  }
  return qlong(v);
}

double iges_read_real(iges_section_reader& r, int last, char stop1, char stop2) {
  char text[100];
  if (scan_field(r, last, stop1, stop2, true, text) != field_outcome::number) return 0.0;
  const char* p = text;
  if (*p == '+') ++p;
  const char* end = p + std::strlen(p);
  double v = 0.0;
  const auto result = std::from_chars(p, end, v);
  if (result.ec != std::errc() || !std::isfinite(v)) {
    iges_set_error(r, err_numeric);
    return 0.0;
  }
  return v;
}

qlong iges_read_entity_pointer(iges_section_reader& r) {
  // The field is seven columns wide, so a pointer starting in column 66 ends in column 72.
  return iges_read_integer(r, r.column + 6, session.parameter_delimiter, session.record_delimiter);
}

void iges_read_hollerith(iges_section_reader& r, char* destination) {
  std::size_t held = std::strlen(destination);
  long long n = 0;
  int col = r.column;
  if (!r.continued) {
    destination[0] = '\0';
    held = 0;
    const char c = r.at(r.column);
    if (c == session.parameter_delimiter || c == session.record_delimiter) return;  // an empty parameter
    if (c == ' ') {
      iges_set_error(r, err_end_of_line);  // the string begins on the next line
      return;
    }
    n = iges_read_integer(r, 72, 'H', session.record_delimiter);
    iges_check_error(r);
    if (r.at(r.column) != 'H') {
      iges_set_error(r, err_numeric);  // a count without its H
      return;
    }
    if (n <= 0) {
      iges_set_error(r, err_null_hollerith);
      iges_check_error(r);
      return;
    }
    r.continued_length = n;
    r.continued_done = 0;
    // For 5HHELLO in column 1 the H is in column 2, the text starts in column 3 and r.column ends
    // at 8.
    col = r.column + 1;
  }
  n = r.continued_length;
  while (r.continued_done < n && col <= 72) {
    if (held < 99) destination[held++] = r.at(col);
    ++r.continued_done;
    ++col;
  }
  destination[held] = '\0';
  if (r.continued_done < n) {
    iges_set_error(r, err_string_continues);
    r.continued = true;
    // Column 72 marks the line as used up, so iges_global_next takes no further parameter from it.
    r.column = 72;
  } else {
    r.continued = false;
    r.continued_length = 0;
    r.continued_done = 0;
    r.column = col;
  }
}

void iges_read_text(iges_section_reader& r, char* destination, int last) {
  std::size_t n = 0;
  while (r.column <= last && r.at(r.column) != session.parameter_delimiter) {
    if (n < 99) destination[n++] = r.at(r.column);
    ++r.column;
  }
  destination[n] = '\0';
}

flag_kind iges_classify_flag(char letter) {
  switch (letter) {
    case 'S': return flag_kind::ascii;
    case 'B': return flag_kind::binary;
    case 'C': return flag_kind::compressed;
    default: return flag_kind::other;
  }
}

void iges_report_progress() {
  if (!session.host) return;
  session.host->progress(import_support::percent_of(session.source.position(), session.source.size()));
}

void iges_read_flag(iges_section_reader& r) {
  session.format_flag = false;
  iges_save_position(r);
  iges_read_line(r);
  // This look at the first line does not count as a read; a Start line is given back and counted
  // when read again.
  --r.lines_read;
  switch (iges_classify_flag(r.letter)) {
    case flag_kind::ascii:
      session.format_flag = true;
      iges_restore_position(r);
      break;
    case flag_kind::binary:
      iges_set_error(r, err_binary);
      break;
    case flag_kind::compressed:
      iges_set_error(r, err_binary);
      iges_report_progress();
      break;
    // An input without a single record also ends up here, because its letter is then zero.
    case flag_kind::other:
      iges_set_error(r, err_not_iges);
      break;
  }
  iges_check_error(r);
}

void iges_skip_to_terminate(iges_section_reader& r) {
  iges_save_position(r);
  do {
    // Lines passed over here still enter the source's record counts, which iges_compare_counts
    // checks against the Terminate line.
    iges_read_line(r);
  } while (!r.at_eof && r.letter != 'T');
  // The Terminate reader reads that line again.
  if (r.letter == 'T') iges_restore_position(r);
  iges_check_error(r);
}

}  // namespace iges
