// Buffered text reader of the DXF importer: the file in chunks of 1 MiB,
// one character at a time with one character of push-back, or a whole line
// at a time straight from the buffer; line counting (CR LF and LF CR are one line break), blanks and '#' comments
// skipped where a number is expected, and readers for lines, integers and
// reals. One reader exists per library (module-level state).
//
// Characters are bytes handed out as signed values; -1 is the end of input.
#pragma once

#include <cstdint>
#include <cstdio>

namespace dxf {

constexpr long reader_chunk_size = 1L << 20;

enum reader_origin : int { reader_from_start = 0, reader_from_current = 1, reader_from_end = 2 };

// 1 when the file is open (read-only, binary), 0 when not (also when the
// buffer cannot be allocated, or it is no regular file).
int reader_open(const char* path);
// Reads from an open file, which the reader owns from here on (closed by
// reader_close, or at once when the reader cannot take it).
int reader_open_file(std::FILE* file);
// A reader over `length` bytes at `data` (kept by pointer, not copied).
int reader_open_memory(const char* data, long length);
void reader_close();
void reader_rewind();
// True when the input ended because a read of the file failed (also where
// the file's size said it was empty), not at its end; kept until the next
// open.
bool reader_read_failed();
// The position after moving by 0 from `origin`: from the end, the size.
// Moving the file position this way disturbs reading; reopen or rewind after.
long reader_seek(int origin);
// Bytes handed out so far (a pushed-back character counts as consumed).
long reader_position();
// Line number: 1 after opening; every CR and LF handed out adds 1.
long reader_line();
// A read found no more data (stays set until rewind or close).
int reader_at_end();
// The last reader_read_double saw a decimal point.
int reader_had_fraction();

int reader_getc();
// -1 is ignored; a second push-back replaces the first.
int reader_ungetc(int c);
// Reads to the end of the line; returns CR, LF or -1.
int reader_skip_line();
// The first character that is no blank and starts no '#' comment, consumed.
int reader_skip_blanks();
// As reader_skip_blanks, with the character pushed back.
int reader_peek_nonblank();

// Reads one line into buffer (size bytes, NUL-terminated, at most size - 1
// characters kept; the rest of the line is read and dropped): control
// characters other than CR and LF are dropped, a first '"' is dropped and
// noted, a second ends the reading and leaves the rest of the line in the
// input. 1 when a quote was seen, else 0.
int reader_read_raw_line(char* buffer, long size);
// Stores at most n characters of the line (buffer holds n + 1); a longer
// line is cut and its rest stays in the input as the next line. 1, or 0 when
// the input ended before a line break.
int reader_read_line(char* buffer, long n);
// One whole line: at most n characters kept (buffer holds n + 1), the rest
// of the line read and dropped, so that exactly one line is consumed. *length
// (when given) receives the characters stored. 1 when a line break ended the
// line, 0 when the input ended first.
int reader_read_value_line(char* buffer, long n, long* length);

// The next whole line without its break, as reader_read_value_line reads
// it, but without a copy where the buffer holds the line: *text points into
// the buffer (valid until the next read) or to `fallback` (n + 1 bytes),
// *length is at most n. 1 when a line break ended the line, 0 when the
// input ended first.
int reader_next_line(char* fallback, long n, const char** text, long* length);

// A group read straight from the buffer, without copies: its code line and,
// where it can, its value line. The code line is taken when it holds blanks
// (space), 1 to 9 decimal digits and blanks (space, tab, VT, FF) within its
// first n characters, and its break and the character after it are in the
// buffer. kinds[code] (for codes below kind_count; none for the others)
// says how to take the value line: an integer as parse_dxf_int reads it, a
// real when it holds sign, digits and point only, with the digits an exact
// double and at most 22 of them after the point (one division then gives
// the value parse_dxf_real_n gives), any other kind as a text of at most n
// characters (*text points into the buffer, valid until the next read). A
// value line is taken under the same conditions as the code line. Returns 2
// when both lines were consumed, 1 when only the code line was (the value
// line is then read the usual way), 0 when nothing was consumed.
enum reader_value_kind : std::uint8_t { reader_kind_text = 0, reader_kind_integer = 1, reader_kind_real = 2 };
struct reader_group {
  long code;
  long int_value;
  double real_value;
  const char* text;
  long length;
};
int reader_next_group(long n, const std::uint8_t* kinds, long kind_count, reader_group* group);

// Blanks and comments skipped, '-' sign, decimal digits; the character after
// them pushed back. Saturates at the 32-bit range; no digits gives 0.
long reader_read_int();
// Skips everything up to a digit, '-' or '.', then reads a decimal number
// with fraction and exponent; 0.0 when no number comes. A value out of the
// range of a double gives 0.0.
double reader_read_double();

// --- Further token readers ------------------------------------------------
// Skips blanks (no comments) and returns the next character, pushed back.
int reader_peek_char();
// Skips blanks other than CR and LF and returns the next character, pushed back.
int reader_peek_in_line();
// A word (to a blank or the line end) or a text in double quotes; 1 when
// quoted, 0 otherwise or at the end. buffer holds size bytes.
int reader_read_word(char* buffer, long size);
// A quoted text when the next character is '"'; otherwise the characters up
// to the line end, a blank ending the token only once it holds a '.'.
int reader_read_token(char* buffer, long size);
// Printable characters up to and including `delimiter` or the line end;
// 0 at end of input.
int reader_read_until(char* buffer, long size, int delimiter);
// Reads until `text` has been read in a row; 1 found, 0 at end.
int reader_find_text(const char* text);
// Reads until c, skipping '#' comments; 1 found, 0 at end.
int reader_skip_to(int c);
double reader_read_clamped(double low, double high);
// A colour component 0 .. 255: a value with a decimal point up to 1 is
// multiplied by 255; + 0.25, truncated, above 255 gives 255.
long reader_read_color_component();
// Three components, negative ones stored as 0.
void reader_read_rgb(long* r, long* g, long* b);
void reader_read_point(double* x, double* y, double* z);

// --- Number texts ---------------------------------------------------------
// Parse a number from the start of a text (leading blanks skipped) without
// reading further; the rest of the text is ignored. *ok (when given) is
// false when no digit came.
// (Inline: it reads every group code.)
inline long parse_dxf_int(const char* s, bool* ok) {
  while (*s == ' ' || *s == '\t' || *s == '\v' || *s == '\f') ++s;
  bool negative = false;
  if (*s == '-' || *s == '+') negative = *s++ == '-';
  long long v = 0;
  bool any = false;
  while (*s >= '0' && *s <= '9') {
    any = true;
    if (v <= 9223372036854775807LL / 100) v = v * 10 + (*s - '0');
    ++s;
  }
  if (ok) *ok = any;
  if (negative) v = -v;
  // Saturates at the 32-bit range.
  if (v > 2147483647LL) return 2147483647L;
  if (v < -2147483648LL) return -2147483647L - 1;
  return long(v);
}
double parse_dxf_real(const char* text, bool* ok);
// The same over the n characters at text (no NUL needed).
double parse_dxf_real_n(const char* text, long n, bool* ok);

}  // namespace dxf
