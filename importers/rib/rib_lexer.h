// The RIB tokenizer: identifiers, numbers and single punctuation characters,
// with white space and comments skipped, over a buffered file with one
// character and one token of push-back. Quoted strings are read raw, after
// their opening quote token, by read_string. Large files are read ahead on a
// second thread, which also parses the numbers of their lists.
#pragma once

#include "host_records.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace rib {

// Files of at least this many bytes are read ahead: a second thread reads the
// buffers that follow and parses the numbers of their lists, which the
// number runs then take as they are (-1: never; the tests and the fuzz
// target lower it).
extern std::int64_t rib_read_ahead_from;
// For the tests: reads of the file that start at or after this position fail
// (-1: none), with or without read-ahead.
extern std::int64_t rib_reads_fail_from;
// For the tests and the fuzz target: the bytes a read asks for (1 to the
// buffer's 64 KB), so that small files cross many buffer ends.
extern std::size_t rib_read_size;

struct number_entry;

enum token_kind : short {
  tk_end = 0,
  tk_identifier = 1,
  tk_number = 2,
  tk_comment = 3,
  tk_quote = 5,
  tk_open_paren = 6,
  tk_close_paren = 7,
  tk_open_bracket = 8,
  tk_close_bracket = 9,
  tk_other = 10
};

class rib_lexer {
 public:
  static constexpr int text_size = 100;

  // Opens the file; -1998 when it is not a readable regular file.
  explicit rib_lexer(const char* path);
  // Adopts an open stream.
  explicit rib_lexer(std::FILE* file);
  ~rib_lexer();
  rib_lexer(const rib_lexer&) = delete;
  rib_lexer& operator=(const rib_lexer&) = delete;

  short next_token();
  // next_token where the next token is a number that lies whole in the
  // buffer: true with it read (kind tk_number). Else false, with only the
  // white space before the token consumed, and next_token reads it.
  bool next_number_in_buffer();
  // next_number_in_buffer up to n times, the numbers into out: how many were
  // read, the last of them left as the token just read. Numbers read so are
  // always finite.
  long next_numbers_in_buffer(double* out, long n);
  // The next token, left to be read again by next_token.
  short peek_token();
  // The token just read is returned again by the next next_token.
  void unget_token();

  // The next token must be of kind k: anything else, the next request and
  // the end of the input included, raises -1997. Returns k.
  short expect_token(short k);
  // A number token, finite; anything else raises -1997.
  double read_number_arg();
  void read_point(double p[3]);
  // x is the number just read; y and z follow.
  void read_point_rest(double p[3]);
  // Raw characters up to the delimiter or the end of the input, the first
  // text_size kept in text; the delimiter stays in the stream. Returns false
  // when the input ended before the delimiter.
  bool read_string(char delimiter);
  void copy_text(char* out, long n) const;

  void close();
  // Position of the next token to be read (the pushed-back one, if any).
  std::int64_t tell() const;
  void seek(std::int64_t position);
  void seek_end();
  // The input ends at `position` (object replays); set_limit(-1) lifts it.
  void set_limit(std::int64_t position);
  std::int64_t limit() const { return limit_; }
  // Position where the token just read begins.
  std::int64_t token_start() const { return token_start_; }

  std::int64_t max_position();
  double progress_percent();

  qlong line = 0;
  double number = 0;
  char text[text_size + 1] = {};
  char other_char = 0;
  short kind = tk_end;
  std::int64_t size = 0;

 private:
  // The next character, or EOF at the end of the input or at the limit.
  int get() {
    if (buffer_pos_ < buffer_avail_) return buffer_[buffer_pos_++];
    return get_slow();
  }
  int get_slow();
  void put_back(int c) {
    if (c != EOF && buffer_pos_ > 0) --buffer_pos_;
  }
  // buffer_avail_ := what of the buffer lies before the limit.
  void clip_to_limit();
  std::int64_t position() const { return buffer_start_ + std::int64_t(buffer_pos_); }
  void read_number(bool negative, bool after_dot);
  // read_number on text that ends inside the buffer: false, with nothing
  // consumed, when it may run past what the buffer holds.
  bool read_number_in_buffer(bool negative, bool after_dot);
  void read_identifier(int first);
  // The next buffer from the read-ahead when it holds the one wanted; else
  // false, with the read-ahead stopped.
  bool take_read_ahead(std::size_t wanted);
  // After a read here: the read-ahead (re)started from the file's position.
  void start_read_ahead(std::size_t wanted);
  void stop_read_ahead();

  class read_ahead;

  std::FILE* file_ = nullptr;
  std::size_t read_size_;
  unsigned char* buffer_ = nullptr;
  std::size_t buffer_len_ = 0;
  std::size_t buffer_pos_ = 0;
  std::size_t buffer_avail_ = 0;  // buffer_len_, or less where the limit cuts the buffer
  // The buffer before the last seek out of it, and where its bytes start.
  unsigned char* spare_ = nullptr;
  std::size_t spare_len_ = 0;
  std::int64_t spare_start_ = 0;
  std::int64_t buffer_start_ = 0;
  std::int64_t file_at_ = 0;  // where the file stands: the next read takes its bytes from there
  std::int64_t limit_ = -1;
  std::int64_t max_position_ = 0;
  std::int64_t token_start_ = 0;
  bool pending_ = false;
  std::string number_text_;
  // The numbers of the lists of the buffer at table_bytes_ as the reading
  // thread parsed them against its whole table_len_ bytes; used while
  // buffer_ is that buffer and nothing cuts it.
  number_entry* table_ = nullptr;
  const unsigned char* table_bytes_ = nullptr;
  std::size_t table_len_ = 0;
  std::size_t table_n_ = 0;
  std::size_t table_cursor_ = 0;  // the first entry that may be the next number
  read_ahead* ahead_ = nullptr;
  bool ahead_running_ = false;
  bool ahead_off_ = false;  // allocations or the thread failed: never again
  int ahead_starts_ = 0;
};

}  // namespace rib
