#include "rib_lexer.h"

#include "import_support.h"
#include "rib_arrays.h"
#include "rib_status.h"

#include <sys/types.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

namespace rib {

namespace {

constexpr std::size_t buffer_size = 1 << 16;

constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Which bytes may follow the first letter of an identifier.
struct byte_set {
  bool has[256];
};
constexpr byte_set identifier_bytes = [] {
  byte_set b{};
  for (int c = 0; c < 256; ++c) b.has[c] = is_letter(c) || is_digit(c) || c == '_';
  return b;
}();

// The text of a number as the tokenizer collected it, read with correct
// rounding and without regard to the process locale. A value beyond the
// range of a double is infinite (the argument readers refuse it); one too
// small is 0 or subnormal.
double number_from_text(const std::string& t) {
  double value = 0;
  const char* first = t.data();
  const char* last = first + t.size();
  auto r = std::from_chars(first, last, value);
  if (r.ec == std::errc()) return value;
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return c_locale ? strtod_l(t.c_str(), nullptr, c_locale) : std::strtod(t.c_str(), nullptr);
}

// The pieces of a number's text: its integer and fraction digits and the
// digits of its exponent.
struct number_pieces {
  const unsigned char* int_first;
  const unsigned char* int_last;
  const unsigned char* frac_first;
  const unsigned char* frac_last;
  const unsigned char* exp_first;  // NULL without an exponent
  const unsigned char* exp_last;
  bool dot;
  bool exp_minus;
};

// The text number_from_text reads for these pieces: "-", "0", the integer
// digits, "." and the fraction digits, "e", "-" and the exponent digits, a
// "." left last dropped.
void collect_text(const number_pieces& n, bool negative, std::string& t) {
  t.clear();
  if (negative) t.push_back('-');
  t.push_back('0');
  t.append(n.int_first, n.int_last);
  if (n.dot) {
    t.push_back('.');
    t.append(n.frac_first, n.frac_last);
  }
  if (n.exp_first) {
    t.push_back('e');
    if (n.exp_minus) t.push_back('-');
    t.append(n.exp_first, n.exp_last);
  }
  if (t.back() == '.') t.pop_back();
}

// Whether double arithmetic rounds once, to double (no wider intermediates).
constexpr bool exact_doubles = FLT_EVAL_METHOD == 0;

constexpr double powers_of_ten[23] = {1,    1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The value of short decimals, m x 10^e, computed directly: with m at most
// 2^53 and |e| <= 22, both m and 10^e are exact doubles, so one product or
// quotient is the correctly rounded value, the one number_from_text gives
// (the sign is exact either way). false for any other number (or where wider
// intermediates would round twice).
[[gnu::always_inline]] inline bool short_decimal_value(std::uint64_t m, int exponent, bool negative, double* out) {
#if FLT_EVAL_METHOD != 0
  (void)m, (void)exponent, (void)negative, (void)out;
  return false;
#else
  if (m > (std::uint64_t(1) << 53) || unsigned(exponent + 22) > 44u) return false;
  const double v = double(std::int64_t(m));  // exact, and one instruction where an unsigned conversion takes several
  const double a = exponent < 0 ? v / powers_of_ten[-exponent] : v * powers_of_ten[exponent];
  *out = negative ? -a : a;
  return true;
#endif
}

// Where the number at p ends, its value in *out, for the numbers most files
// hold: digits, maybe a "." and digits (after_dot: the "." was just read),
// maybe an exponent ("e" or "E", a sign, 1 to 3 digits), at most 19 digits
// before the exponent (so that m, leading zeros included, cannot overflow),
// ending before `end`, with a value short_decimal_value gives. NULL for any
// other number (an "e" with no digit after it among them: the general reader
// drops it).
[[gnu::always_inline]] inline const unsigned char* plain_decimal(const unsigned char* p, const unsigned char* end,
                                                                 bool negative, bool after_dot, double* out) {
  std::uint64_t m = 0;
  auto digits = [&] {
    for (; p < end; ++p) {
      const unsigned d = unsigned(*p) - '0';
      if (d > 9) return;
      m = m * 10 + d;
    }
  };
  const unsigned char* const int_first = p;
  if (!after_dot) digits();
  const long int_n = long(p - int_first);
  const bool dot = after_dot || (p < end && *p == '.');
  if (dot && !after_dot) ++p;
  const unsigned char* const frac_first = p;
  if (dot) digits();
  const long frac_n = long(p - frac_first);
  if (p >= end || int_n + frac_n == 0 || int_n + frac_n > 19) return nullptr;
  int exponent = -int(frac_n);
  if ((*p | 0x20) == 'e') {
    ++p;
    const bool minus = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    const unsigned char* const exp_first = p;
    int e = 0;
    for (; p < end && p - exp_first < 4; ++p) {
      const unsigned d = unsigned(*p) - '0';
      if (d > 9) break;
      e = e * 10 + int(d);
    }
    const long exp_n = long(p - exp_first);
    if (p >= end || exp_n == 0 || exp_n > 3) return nullptr;
    exponent += minus ? -e : e;
  }
  if (!short_decimal_value(m, exponent, negative, out)) return nullptr;
  return p;
}


// One number of a number run: the white space at p skipped (its newlines
// added to *lines), then the number there read against `end`. true with its
// value in *out, where it begins in *begin and p where it ends (the space
// after a one- or two-digit number is the next step's white space). false
// where the run stops, p at the token (or the end) that stops it. It reads
// nothing outside p..end, so the same bytes and end give the same result on
// any thread.
[[gnu::always_inline]] inline bool number_step(const unsigned char*& p, const unsigned char* end, double* out,
                                               qlong* lines, const unsigned char** begin) {
  for (; p < end; ++p) {
    const unsigned char c = *p;
    if (c > ' ') break;  // the start of most tokens: one test
    if (c == ' ') continue;
    if (c == '\n') {
      ++*lines;
      continue;
    }
    if (c != '\t' && c != '\r') break;
  }
  if (p >= end) return false;
  // Most numbers of most lists are one or two digits and a space: the
  // space is looked at with them.
  const bool negative = *p == '-';
  const unsigned char* q = p + negative;
  if (end - q >= 3) {
    const unsigned d0 = unsigned(q[0]) - '0';
    if (d0 <= 9) {
      unsigned d1 = unsigned(q[1]) - '0';
      int digits = 1;
      if (d1 <= 9 && q[2] == ' ') {
        d1 += 10 * d0;
        digits = 2;
      } else if (q[1] == ' ') {
        d1 = d0;
      } else {
        digits = 0;
      }
      if (digits) {
        const double a = double(int(d1));
        *out = negative ? -a : a;
        *begin = p;
        p = q + digits;
        return true;
      }
    } else if (*q != '.') {
      return false;  // the end of the list, or no number
    }
  }
  // Most others have at most 15 digits and no exponent: m < 2^53 and
  // 10^-e are exact, so m / 10^-e is plain_decimal's value. The others go
  // to plain_decimal.
  const unsigned char* const int_first = q;
  std::uint64_t m = 0;
  for (unsigned d; q < end && (d = unsigned(*q) - '0') <= 9; ++q) m = m * 10 + d;
  const std::ptrdiff_t int_n = q - int_first;
  std::ptrdiff_t frac_n = 0;
  if (q < end && *q == '.') {
    const unsigned char* const frac_first = ++q;
    for (unsigned d; q < end && (d = unsigned(*q) - '0') <= 9; ++q) m = m * 10 + d;
    frac_n = q - frac_first;
  }
  // 1 to 15 digits: one unsigned comparison.
  if (!exact_doubles || q >= end || std::size_t(int_n + frac_n - 1) >= 15 || (*q | 0x20) == 'e') {
    q = plain_decimal(p + negative, end, negative, false, out);
    if (!q) return false;
  } else {
    const double a = double(std::int64_t(m)) / powers_of_ten[frac_n];
    *out = negative ? -a : a;
  }
  *begin = p;
  p = q;
  return true;
}

}  // namespace

// A number of a list as the reading thread's number_step gave it: offsets
// into its buffer of where the step started, where the number begins and
// where it ends, and the newlines between the first two.
struct number_entry {
  double value;
  std::uint16_t from;
  std::uint16_t begin;
  std::uint16_t end;
  std::uint16_t lines;
};

namespace {

static_assert(buffer_size <= 65536, "table offsets are 16 bits");
// A number takes at least two bytes (a digit and what ends it).
constexpr std::size_t table_capacity = buffer_size / 2;

// The first entry at or after t that starts at or after `offset`.
std::size_t first_entry_from(const number_entry* table, std::size_t t, std::size_t n, std::size_t offset) {
  return std::size_t(std::lower_bound(table + t, table + n, offset,
                                      [](const number_entry& e, std::size_t o) { return e.from < o; }) -
                     table);
}

// The runs of number_step that start after each "[" of the buffer, as a
// number run of the lexer would read them there. A "[" in a string or a
// comment only gives entries that no run asks for.
std::size_t parse_lists(const unsigned char* bytes, std::size_t len, number_entry* table) {
  const unsigned char* const end = bytes + len;
  std::size_t n = 0;
  const unsigned char* s = bytes;
  while (s < end && (s = static_cast<const unsigned char*>(std::memchr(s, '[', std::size_t(end - s))))) {
    const unsigned char* p = s + 1;
    for (;;) {
      const unsigned char* const from = p;
      qlong lines = 0;
      double v;
      const unsigned char* begin;
      if (!number_step(p, end, &v, &lines, &begin)) break;
      if (n == table_capacity) return n;
      table[n++] = number_entry{v, std::uint16_t(from - bytes), std::uint16_t(begin - bytes), std::uint16_t(p - bytes),
                                std::uint16_t(lines)};
    }
    s = p;
  }
  return n;
}

// fread at the file's position `at`; *failed: nothing read, and the read
// failed.
std::size_t read_block(std::FILE* f, unsigned char* b, std::size_t wanted, std::int64_t at, bool* failed) {
  if (rib_reads_fail_from >= 0 && at >= rib_reads_fail_from) {
    *failed = true;
    return 0;
  }
  const std::size_t n = std::fread(b, 1, wanted, f);
  *failed = n == 0 && std::ferror(f);
  return n;
}

}  // namespace

std::int64_t rib_read_ahead_from = std::int64_t(1) << 20;
std::int64_t rib_reads_fail_from = -1;
std::size_t rib_read_size = buffer_size;

// The reading thread: the buffers that follow the lexer's, read in turn into
// a ring of blocks (while it runs, the only caller of the file functions)
// and their lists parsed. A block the lexer takes changes places with the
// lexer's buffer and table.
class rib_lexer::read_ahead {
 public:
  struct block {
    unsigned char* bytes = nullptr;
    number_entry* table = nullptr;
    std::size_t len = 0;
    std::size_t entries = 0;
    bool failed = false;
  };

  ~read_ahead() {
    stop();
    for (block& b : ring_) {
      free_bytes(b.bytes);
      free_bytes(b.table);
    }
  }

  bool allocate() {
    for (block& b : ring_) {
      b.bytes = static_cast<unsigned char*>(allocate_bytes(buffer_size));
      if (!b.bytes) return false;
      b.table = static_cast<number_entry*>(allocate_bytes(table_capacity * sizeof(number_entry)));
      if (!b.table) return false;
    }
    return true;
  }

  // Reads from the file's position `at` on.
  bool start(std::FILE* f, std::int64_t at, std::size_t read_size) {
    file_ = f;
    read_size_ = read_size;
    next_ = file_at_ = at;
    head_ = filled_ = 0;
    stop_ = finished_ = failed_ = false;
    try {
      thread_ = std::thread([this] { run(); });
    } catch (...) {
      return false;
    }
    return true;
  }

  // Where the next block starts.
  std::int64_t next() const { return next_; }

  // The next block, waited for, swapped with `b`; false when the thread
  // ended before reading it.
  bool take(block& b) {
    std::unique_lock<std::mutex> l(m_);
    ready_.wait(l, [this] { return filled_ > 0 || finished_; });
    if (filled_ == 0) return false;
    block& r = ring_[head_];
    std::swap(r.bytes, b.bytes);
    std::swap(r.table, b.table);
    b.len = r.len;
    b.entries = r.entries;
    b.failed = r.failed;
    head_ = (head_ + 1) % ring_size;
    --filled_;
    next_ += std::int64_t(b.len);
    l.unlock();
    free_.notify_one();
    return true;
  }

  // Joins the thread (done with its block, it reads no further).
  void stop() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> l(m_);
      stop_ = true;
    }
    free_.notify_one();
    thread_.join();
  }

  // After stop: where the file stands, and whether a read failed.
  std::int64_t file_at() const { return file_at_; }
  bool failed() const { return failed_; }

 private:
  static constexpr int ring_size = 3;

  void run() {
    for (;;) {
      int i;
      {
        std::unique_lock<std::mutex> l(m_);
        free_.wait(l, [this] { return stop_ || filled_ < ring_size; });
        if (stop_) break;
        i = (head_ + filled_) % ring_size;
      }
      block& b = ring_[i];
      b.len = read_block(file_, b.bytes, read_size_, file_at_, &b.failed);
      file_at_ += std::int64_t(b.len);
      if (b.failed) failed_ = true;
      b.entries = parse_lists(b.bytes, b.len, b.table);
      {
        std::lock_guard<std::mutex> l(m_);
        ++filled_;
        if (b.len == 0) finished_ = true;
      }
      ready_.notify_one();
      if (b.len == 0) return;
    }
    std::lock_guard<std::mutex> l(m_);
    finished_ = true;
  }

  block ring_[ring_size];
  std::FILE* file_ = nullptr;
  std::size_t read_size_ = buffer_size;
  std::int64_t next_ = 0;     // the lexer's
  std::int64_t file_at_ = 0;  // the thread's while it runs
  bool failed_ = false;       // the thread's while it runs
  std::thread thread_;
  std::mutex m_;
  std::condition_variable ready_;  // a block filled, or the thread ended
  std::condition_variable free_;   // a block taken, or stop
  int head_ = 0;                   // the next block for the lexer
  int filled_ = 0;
  bool stop_ = false;
  bool finished_ = false;
};

bool rib_lexer::take_read_ahead(std::size_t wanted) {
  if (!ahead_running_) return false;
  if (wanted == read_size_ && buffer_start_ == ahead_->next()) {
    read_ahead::block b;
    b.bytes = buffer_;
    b.table = table_;
    if (ahead_->take(b)) {
      buffer_ = b.bytes;
      table_ = b.table;
      buffer_len_ = b.len;
      table_bytes_ = buffer_;
      table_len_ = b.len;
      table_n_ = b.entries;
      table_cursor_ = 0;
      clip_to_limit();
      if (buffer_len_ == 0 && b.failed) raise_error(status_not_opened, reason_read_error);
      return true;
    }
  }
  stop_read_ahead();
  return false;
}

void rib_lexer::stop_read_ahead() {
  if (!ahead_running_) return;
  ahead_->stop();
  ahead_running_ = false;
  file_at_ = ahead_->file_at();
  // A read ahead that failed is none of the lexer's: the reads from here on
  // see the stream as they would have.
  if (ahead_->failed()) std::clearerr(file_);
}

void rib_lexer::start_read_ahead(std::size_t wanted) {
  // After whole buffers read in order only, and so many times at most:
  // object replays that read elsewhere stop it, and it restarts after them.
  if (ahead_off_ || !file_ || wanted != read_size_ || buffer_len_ != read_size_ || limit_ >= 0 ||
      rib_read_ahead_from < 0 || size < rib_read_ahead_from || ahead_starts_ >= 64)
    return;
  if (!ahead_) {
    void* memory = allocate_bytes(sizeof(read_ahead));
    if (!memory) {
      ahead_off_ = true;
      return;
    }
    ahead_ = new (memory) read_ahead;
    if (!table_) table_ = static_cast<number_entry*>(allocate_bytes(table_capacity * sizeof(number_entry)));
    if (!table_ || !ahead_->allocate()) {
      ahead_off_ = true;  // a failed allocation: no read-ahead, no failure
      return;
    }
  }
  ++ahead_starts_;
  ahead_running_ = ahead_->start(file_, file_at_, read_size_);
  if (!ahead_running_) ahead_off_ = true;
}

rib_lexer::rib_lexer(const char* path) : read_size_(rib_read_size - 1 < buffer_size ? rib_read_size : buffer_size) {
  std::FILE* f = nullptr;
  switch (import_support::open_import_file(path, &f)) {
    case import_support::open_result::ok: break;
    case import_support::open_result::missing: raise_error(status_not_opened);
    case import_support::open_result::not_regular: raise_error(status_not_opened, reason_not_regular);
    case import_support::open_result::no_permission: raise_error(status_not_opened, reason_no_permission);
    default: raise_error(status_not_opened, reason_open_failed);
  }
  file_ = f;
  buffer_ = static_cast<unsigned char*>(allocate_bytes(buffer_size));
  if (!buffer_) {
    std::fclose(file_);
    file_ = nullptr;
    raise_error(status_memory);
  }
  const long long n = import_support::open_file_size(file_);
  size = n > 0 ? n : 0;
}

rib_lexer::rib_lexer(std::FILE* file)
    : file_(file), read_size_(rib_read_size - 1 < buffer_size ? rib_read_size : buffer_size) {
  buffer_ = static_cast<unsigned char*>(allocate_bytes(buffer_size));
  if (!buffer_) {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    raise_error(status_memory);
  }
  if (file_ && fseeko(file_, 0, SEEK_END) == 0) {
    const off_t end = ftello(file_);
    size = end > 0 ? end : 0;
    fseeko(file_, 0, SEEK_SET);
  }
}

rib_lexer::~rib_lexer() {
  close();
  if (ahead_) {
    ahead_->~read_ahead();
    free_bytes(ahead_);
  }
  free_bytes(table_);
  free_bytes(buffer_);
  free_bytes(spare_);
}

void rib_lexer::close() {
  stop_read_ahead();
  if (file_) std::fclose(file_);
  file_ = nullptr;
  buffer_len_ = buffer_pos_ = buffer_avail_ = 0;
  spare_len_ = 0;  // nothing more is read, kept bytes neither
  table_bytes_ = nullptr;
}

int rib_lexer::get_slow() {
  if (limit_ >= 0 && position() >= limit_) return EOF;
  if (buffer_pos_ >= buffer_len_) {
    if (!file_) return EOF;
    buffer_start_ += std::int64_t(buffer_len_);
    buffer_pos_ = 0;
    // No further than the limit: an object's replay reads its own bytes only.
    std::size_t wanted = read_size_;
    if (limit_ >= 0 && limit_ - buffer_start_ < std::int64_t(wanted)) wanted = std::size_t(limit_ - buffer_start_);
    if (take_read_ahead(wanted)) {
      if (buffer_len_ == 0) return EOF;
    } else {
      // The file is moved only where a seek left it elsewhere: replays of
      // objects that the buffers hold read nothing and move nothing.
      if (file_at_ != buffer_start_) {
        if (fseeko(file_, off_t(buffer_start_), SEEK_SET) != 0) {
          close();
          return EOF;
        }
        file_at_ = buffer_start_;
      }
      if (table_bytes_ == buffer_) table_bytes_ = nullptr;  // its bytes change
      bool failed = false;
      buffer_len_ = read_block(file_, buffer_, wanted, file_at_, &failed);
      file_at_ += std::int64_t(buffer_len_);
      clip_to_limit();
      if (buffer_len_ == 0) {
        // A read that fails is no end of the file, even where its size reads 0.
        if (failed) raise_error(status_not_opened, reason_read_error);
        return EOF;
      }
      start_read_ahead(wanted);
    }
  }
  return buffer_[buffer_pos_++];
}

void rib_lexer::clip_to_limit() {
  buffer_avail_ = buffer_len_;
  if (limit_ < 0) return;
  const std::int64_t before_limit = limit_ - buffer_start_;
  if (before_limit < std::int64_t(buffer_avail_)) buffer_avail_ = before_limit > 0 ? std::size_t(before_limit) : 0;
}

std::int64_t rib_lexer::tell() const { return pending_ ? token_start_ : position(); }

void rib_lexer::seek(std::int64_t target) {
  pending_ = false;
  if (target < 0) target = 0;
  table_cursor_ = 0;  // the number runs find their entry again
  if (target >= buffer_start_ && target <= buffer_start_ + std::int64_t(buffer_len_)) {
    buffer_pos_ = std::size_t(target - buffer_start_);
    return;
  }
  // Object replays seek to an object and back: the buffer left is kept, so
  // that coming back to it (or to the object again) reads nothing.
  if (spare_len_ > 0 && target >= spare_start_ && target <= spare_start_ + std::int64_t(spare_len_)) {
    std::swap(buffer_, spare_);
    std::swap(buffer_len_, spare_len_);
    std::swap(buffer_start_, spare_start_);
    buffer_pos_ = std::size_t(target - buffer_start_);
    clip_to_limit();
    return;
  }
  if (!spare_) spare_ = static_cast<unsigned char*>(allocate_bytes(buffer_size));  // NULL: nothing is kept
  if (spare_ && buffer_len_ > 0) {
    std::swap(buffer_, spare_);
    spare_len_ = buffer_len_;
    spare_start_ = buffer_start_;
  }
  buffer_start_ = target;
  buffer_len_ = buffer_pos_ = buffer_avail_ = 0;
}

void rib_lexer::seek_end() { seek(size); }

void rib_lexer::set_limit(std::int64_t position) {
  limit_ = position;
  clip_to_limit();
}

std::int64_t rib_lexer::max_position() {
  const std::int64_t p = position();
  if (p > max_position_) max_position_ = p;
  return max_position_;
}

// Not import_support::percent_of: a double quotient that the exporter
// truncates gives other numbers (29 of 100 gives 28).
double rib_lexer::progress_percent() {
  const std::int64_t m = max_position();
  if (size <= 0) return 0;
  const double p = double(m) / double(size) * 100.0;
  return p > 100.0 ? 100.0 : p;
}

void rib_lexer::unget_token() { pending_ = true; }

short rib_lexer::peek_token() {
  next_token();
  pending_ = true;
  return kind;
}

short rib_lexer::next_token() {
  if (pending_) {
    pending_ = false;
    return kind;
  }
  for (;;) {
    token_start_ = position();
    int c = get();
    if (c == ' ' || c == '\t' || c == '\r') continue;
    if (c == '\n') {
      ++line;
      continue;
    }
    if (c == EOF) return kind = tk_end;
    bool negative = false;
    if (c == '-') {
      negative = true;
      c = get();
      if (c == EOF) return kind = tk_end;
    }
    if (is_digit(c)) {
      put_back(c);
      read_number(negative, false);
      return kind = tk_number;
    }
    if (is_letter(c)) {
      read_identifier(c);
      return kind = tk_identifier;
    }
    if (c == '.') {
      const int d = get();
      put_back(d);
      if (is_digit(d)) {
        read_number(negative, true);
        return kind = tk_number;
      }
      continue;  // a lone "." is dropped
    }
    other_char = char(c);
    switch (c) {
      case '"': return kind = tk_quote;
      case '(': return kind = tk_open_paren;
      case ')': return kind = tk_close_paren;
      case '[': return kind = tk_open_bracket;
      case ']': return kind = tk_close_bracket;
      case '#':
        for (;;) {
          const int d = get();
          if (d == EOF) return kind = tk_end;
          if (d == '\n') {
            ++line;
            break;
          }
          if (d == '\r') break;
        }
        continue;
      default: return kind = tk_other;
    }
  }
}

// (The caller has put back the first digit, or has just read the "." of a
// number with no integer part.) Digits, an optional fraction after ".", an optional exponent after "e" or
// "E" (an "e" and its sign with no digit after them are dropped); the
// character that ends the number is put back.
void rib_lexer::read_number(bool negative, bool after_dot) {
  if (read_number_in_buffer(negative, after_dot)) return;
  std::string& t = number_text_;
  t.clear();
  if (negative) t.push_back('-');
  t.push_back('0');
  int c = after_dot ? '.' : get();
  while (is_digit(c)) {
    t.push_back(char(c));
    c = get();
  }
  if (c == '.') {
    t.push_back('.');
    c = get();
    while (is_digit(c)) {
      t.push_back(char(c));
      c = get();
    }
  }
  if (c == 'e' || c == 'E') {
    c = get();
    bool minus = false;
    if (c == '+' || c == '-') {
      minus = c == '-';
      c = get();
    }
    if (is_digit(c)) {
      t.push_back('e');
      if (minus) t.push_back('-');
      while (is_digit(c)) {
        t.push_back(char(c));
        c = get();
      }
    }
  }
  put_back(c);
  if (!t.empty() && t.back() == '.') t.pop_back();
  number = number_from_text(t);
}

bool rib_lexer::next_number_in_buffer() {
  double v;
  return next_numbers_in_buffer(&v, 1) == 1;
}

long rib_lexer::next_numbers_in_buffer(double* out, long n) {
  if (pending_) return 0;
  const unsigned char* p = buffer_ + buffer_pos_;
  const unsigned char* const end = buffer_ + buffer_avail_;
  const unsigned char* last = nullptr;        // where the last number read begins
  const unsigned char* number_end = nullptr;  // and where it ends
  qlong lines = 0;
  long k = 0;
  // A number whose step the reading thread ran from p against this very
  // buffer and end is taken from its table: the same value, end and lines.
  const number_entry* const table = table_bytes_ == buffer_ && buffer_avail_ == table_len_ ? table_ : nullptr;
  const std::size_t tn = table ? table_n_ : 0;
  std::size_t t = table_cursor_;
  auto catch_up = [&] {
    if (t < tn && table[t].from < p - buffer_) t = first_entry_from(table, t, tn, std::size_t(p - buffer_));
  };
  catch_up();
  while (k < n) {
    if (t < tn && buffer_ + table[t].from == p) {
      // The entries of a run follow each other: each starts where the one
      // before ends.
      std::size_t at;
      do {
        const number_entry& e = table[t++];
        out[k++] = e.value;
        lines += e.lines;
        at = e.end;
      } while (k < n && t < tn && table[t].from == at);
      last = buffer_ + table[t - 1].begin;
      number_end = p = buffer_ + at;
      continue;
    }
    if (!number_step(p, end, &out[k], &lines, &last)) break;
    number_end = p;
    ++k;
    catch_up();
  }
  if (table) table_cursor_ = t;
  // A run of n numbers stops where its last number ends; one that stops
  // before, at the token that ends it, has read the white space before it.
  buffer_pos_ = std::size_t((k == n ? number_end : p) - buffer_);
  line += lines;
  if (k > 0) {
    token_start_ = buffer_start_ + (last - buffer_);
    number = out[k - 1];
    kind = tk_number;
  }
  return k;
}

bool rib_lexer::read_number_in_buffer(bool negative, bool after_dot) {
  const unsigned char* p = buffer_ + buffer_pos_;
  const unsigned char* const end = buffer_ + buffer_avail_;
  if (const unsigned char* q = plain_decimal(p, end, negative, after_dot, &number)) {
    buffer_pos_ = std::size_t(q - buffer_);  // the character that ends the number stays
    return true;
  }
  number_pieces n{p, p, p, p, nullptr, nullptr, after_dot, false};
  // The digits as an integer, while they are at most 19 past leading zeros.
  std::uint64_t m = 0;
  int significant = 0;
  auto digits = [&] {
    for (; p < end; ++p) {
      const unsigned d = unsigned(*p) - '0';
      if (d > 9) return;
      if (m != 0 || d != 0) {
        ++significant;
        m = m * 10 + d;
      }
    }
  };
  if (!after_dot) {
    digits();
    n.int_last = p;
    if (p == end) return false;
    if (*p == '.') {
      n.dot = true;
      ++p;
    }
  }
  if (n.dot) {
    n.frac_first = p;
    digits();
    n.frac_last = p;
    if (p == end) return false;
  }
  int exponent = 0;
  bool long_exponent = false;
  if (*p == 'e' || *p == 'E') {
    // An "e" and its sign with no digit after them are dropped.
    ++p;
    if (p < end && (*p == '+' || *p == '-')) {
      n.exp_minus = *p == '-';
      ++p;
    }
    if (p == end) return false;
    if (is_digit(*p)) {
      n.exp_first = p;
      for (; p < end && is_digit(*p); ++p) {
        if (exponent > 9999) long_exponent = true;
        else exponent = exponent * 10 + (*p - '0');
      }
      n.exp_last = p;
      if (p == end) return false;
      if (n.exp_minus) exponent = -exponent;
    }
  }
  buffer_pos_ = std::size_t(p - buffer_);  // the character that ends the number stays
  exponent -= int(n.frac_last - n.frac_first);
  if (significant > 19 || long_exponent || !short_decimal_value(m, exponent, negative, &number)) {
    collect_text(n, negative, number_text_);
    number = number_from_text(number_text_);
  }
  return true;
}

// What the buffer holds in one pass, then one character through get() where
// the buffer ends (a refill, the limit or the end of the input).
void rib_lexer::read_identifier(int first) {
  int n = 0;
  text[n++] = char(first);
  for (;;) {
    const unsigned char* p = buffer_ + buffer_pos_;
    const unsigned char* const end = buffer_ + buffer_avail_;
    for (; p < end && identifier_bytes.has[*p]; ++p)
      if (n < text_size) text[n++] = char(*p);
    buffer_pos_ = std::size_t(p - buffer_);
    if (p < end) break;  // the character that ends it stays
    const int c = get();
    if (c == EOF || !identifier_bytes.has[c]) {
      put_back(c);
      break;
    }
    if (n < text_size) text[n++] = char(c);
  }
  text[n] = '\0';
}

bool rib_lexer::read_string(char delimiter) {
  int n = 0;
  for (;;) {
    const int c = get();
    if (c == EOF) {
      text[n] = '\0';
      return false;
    }
    if (c == delimiter) {
      put_back(c);
      break;
    }
    if (c == '\n') ++line;
    if (n < text_size) text[n++] = char(c);
  }
  text[n] = '\0';
  return true;
}

void rib_lexer::copy_text(char* out, long n) const {
  if (n <= 0) return;
  std::size_t len = std::strlen(text);
  if (len > std::size_t(n - 1)) len = std::size_t(n - 1);
  std::memcpy(out, text, len);
  out[len] = '\0';
}

short rib_lexer::expect_token(short k) {
  if (next_token() != k) raise_error(status_syntax);
  return k;
}

double rib_lexer::read_number_arg() {
  expect_token(tk_number);
  if (!std::isfinite(number)) raise_error(status_syntax, reason_number_range);
  return number;
}

void rib_lexer::read_point(double p[3]) {
  for (int i = 0; i < 3; ++i) p[i] = read_number_arg();
}

void rib_lexer::read_point_rest(double p[3]) {
  if (kind != tk_number) raise_error(status_syntax);
  if (!std::isfinite(number)) raise_error(status_syntax, reason_number_range);
  p[0] = number;
  p[1] = read_number_arg();
  p[2] = read_number_arg();
}

}  // namespace rib
