// The test host: finds plug-ins in a folder, loads one, drives one import
// (init, action, terminate, and get_error_text for a non-zero status) with a
// scriptable callback object, checks every request against the sending rules
// and writes a line-oriented transcript, each line when its event happens.
// Tests keep every request with a deep copy of its record (keep_records).
#pragma once

#include "host_records.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testhost {

// Folder where the build puts every .plg and .qlb (set at build time;
// the environment variable QUILAN_PLUGIN_DIR overrides it).
std::string plugin_dir();

// Plug-in files of a folder, found through os_folder_browser, sorted.
std::vector<std::string> find_plugins(const std::string& folder);

class text_buffer;

// Receives the transcript lines as their events happen (without line ends).
class line_sink {
 public:
  virtual ~line_sink() = default;
  virtual void line(const char* text, std::size_t size) = 0;
  // A sink of packed lines may lend its own buffer for the whole import:
  // the recorder then writes each request's line at its end, followed by
  // '\n', instead of calling line(), and calls line_buffer_full() once the
  // buffer holds line_buffer_limit() bytes or more.
  virtual text_buffer* line_buffer() { return nullptr; }
  virtual std::size_t line_buffer_limit() const { return 0; }
  virtual void line_buffer_full() {}
};

struct options {
  qlong country = -1;  // -1: do not call set_host_country (the plug-in keeps 1)
  // Answers to requests: by code ("plgn") and 1-based call number of that
  // code (0 = every call of it); default 0 (accepted).
  std::map<std::string, std::map<int, qlong>> request_answers;
  // Answers to progress reports by 1-based call number (0 = every call).
  std::map<int, qlong> progress_answers;
  bool allocate_fails = false;
  // Dialog scripts (see standin_script_dialog), by resource id (0 = any).
  std::map<std::int32_t, std::string> dialog_scripts;
  // Post Escape to the info window before progress report number N (0 = never).
  int escape_before_progress = 0;
  bool call_terminate_after_failed_init = true;
  // Stand-in failures (standin_inject_failures flags) for the import: run_import
  // resets the stand-in first, then injects these.
  unsigned inject_failures = 0;
  // What the result keeps: every request with the copy of its record (and
  // the progress reports), and every transcript line. The sending rules are
  // checked either way; without them an import keeps only what the rules
  // need for the next request (defined numbers, the last request, counts).
  bool keep_records = true;
  bool keep_transcript = true;
  // When set, every transcript line is written here as its event happens.
  std::FILE* transcript_stream = nullptr;
  // When set, every line goes to the sink too. With packed_numbers (and
  // nothing kept, no stream), the line of a request reaches the sink packed:
  // its record and the arrays the line shows, copied once as they are (see
  // unpack_request); other lines are text. unpack_numbers writes them out,
  // so that the sink can do that elsewhere, e.g. on another thread.
  line_sink* sink = nullptr;
  bool packed_numbers = false;
};

struct point3 {
  double x, y, z;
};

// One request as received, with everything its record pointed to.
struct received {
  std::string code;                 // four characters, e.g. "plgn"
  std::string line;                 // its transcript line
  std::vector<unsigned char> raw;   // the record's bytes as sent
  std::vector<point3> points;       // plgn, plin, gpgn, plyd
  std::vector<qlong> counts;        // gpgn contour_sizes; plyd points_per_ring
  std::vector<qlong> rings_per_face;   // plyd
  std::vector<qlong> indices;          // plyd
  std::vector<qlong> face_shaders;     // plyd (empty when NULL)
  std::vector<double> doubles;         // nurb control points, then knots
  std::string name;                 // laye, shan, came, ligh, mate texture name
  qlong shader = 0;                 // shader word where the record has one
  qlong index = 0;                  // crla, crsh, shan
  std::vector<unsigned char> face_flags;  // plsm
  const void* address = nullptr;    // the record as the sender passed it
  qlong answer = 0;                 // what the host answered
  bool copied = false;              // false: refused as malformed, only `raw` kept
  // The record as its type (only for codes whose record matches T).
  template <class T>
  const T& as() const { return *reinterpret_cast<const T*>(raw.data()); }
};

struct import_result {
  bool loaded = false;        // the .plg was loaded and main_entry found
  qlong load_status = 0;      // os_get_dll's status
  bool created = false;       // main_entry returned an object
  qlong init_status = -1, action_status = -1, terminate_status = -1;  // -1: not called
  std::string error_text;     // get_error_text of the first non-zero status
  std::vector<received> requests;  // with keep_records
  std::size_t request_count = 0;   // requests received
  std::vector<qlong> progress;     // every percent reported (with keep_records)
  std::size_t progress_count = 0;
  int cancels = 0;
  std::vector<std::string> breaches;   // sending rules broken
  std::vector<std::int32_t> dialogs_run;  // resource ids of the plug-in's dialogs that ran, in order
  std::vector<std::string> transcript;  // every line, as the program prints it (with keep_transcript)
  bool ok() const { return init_status == 0 && action_status == 0 && terminate_status == 0; }
  // Requests of one code.
  std::vector<const received*> of(const std::string& code) const;
};

// A text that grows without clearing what it gains: the recorder writes its
// lines into it in place.
class text_buffer {
 public:
  text_buffer() { grow(256); }
  // Room for n more bytes at the end; set_end marks how many were used.
  [[gnu::always_inline]] char* room(std::size_t n) {
    if (cap_ - size_ < n) grow(n);
    return data_.get() + size_;
  }
  void set_end(char* end) { size_ = std::size_t(end - data_.get()); }
  void append(const char* text, std::size_t n) {
    std::memcpy(room(n), text, n);
    size_ += n;
  }
  void append(const std::string& text) { append(text.data(), text.size()); }
  void append(char c) {
    *room(1) = c;
    ++size_;
  }
  void clear() { size_ = 0; }
  void swap(text_buffer& other) noexcept {
    data_.swap(other.data_);
    std::swap(size_, other.size_);
    std::swap(cap_, other.cap_);
  }
  const char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string str() const { return std::string(data_.get(), size_); }

 private:
  void grow(std::size_t n);
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0, cap_ = 0;
};

struct request_where;

// Records requests, progress and cancels of one import and checks the sending
// rules. The test host's callback object reports to the one installed with
// begin_import; tests may drive a recorder directly with hand-made records.
class recorder {
 public:
  explicit recorder(const options& opts = {});
  // Validates, copies and checks one request; returns the host's answer.
  qlong request(const void* record, qulong code);
  qlong progress(qlong percent);  // the answer; records the report
  void cancel();
  void* allocate(qlong size);     // host-owned memory, or NULL
  // Checks that need the whole sequence (a "plsm" with no "plyd" after it).
  void finish();
  void add_line(const std::string& line) { add_line(line.data(), line.size()); }
  void add_line(const char* line, std::size_t size);
  void breach(const std::string& what);
  int progress_count() const { return progress_calls_; }
  import_result& result() { return result_; }

 private:
  void emit(const char* line, std::size_t size);
  // request() without the short way of the common requests.
  qlong checked_request(const void* record, qulong code);
  qlong checked_progress(qlong percent);
  // A common request that breaks no rule, packed into the lent block after
  // a few checks (the checked way when it needs more); packed() ends its line.
  template <qulong Code>
  qlong quick(const void* record);
  inline qlong packed(char* end, qulong code);
  qlong answer_for(qulong code);
  void check_shader_word(const request_where& where, qlong shader) {
    // The GSR importer's shader words are material numbers.
    if (shader != -1 && (shader < 0 || (shader >= shaders_ && shader >= materials_)))
      shader_word_breach(where, shader);
  }
  void shader_word_breach(const request_where& where, qlong shader);
  void index_breach(const request_where& where, qulong code, qlong index, qlong defined);
  void check_text(const request_where& where, const char* field, std::size_t size);
  void check_zero(const request_where& where, const unsigned char* bytes, std::size_t size, const char* what);
  bool check_count(const request_where& where, const char* field, std::int64_t n) {
    return (n >= 0 && n <= max_count) || count_breach(where, field, n);
  }
  bool count_breach(const request_where& where, const char* field, std::int64_t n);

  // Counts above this are taken for garbage, not copied.
  static constexpr std::int64_t max_count = 50000000;
  options opts_;
  import_result result_;
  std::vector<std::pair<qulong, int>> calls_;  // per code
  received current_;             // the request under way (its buffers reused)
  text_buffer line_;             // its transcript line
  bool in_request_ = false;      // breach lines wait for the request's line
  bool packed_ = false;          // requests go to the sink packed
  text_buffer* direct_ = nullptr;  // the sink's buffer, when it lends one
  std::size_t direct_limit_ = 0;
  // Packed into the lent block, no answers scripted: requests and progress
  // reports may take their short ways.
  bool quick_requests_ = false, quick_progress_ = false;
  void direct_line_end() {
    direct_->append('\n');
    if (direct_->size() >= direct_limit_) opts_.sink->line_buffer_full();
  }
  std::vector<std::string> held_breaches_;
  int progress_calls_ = 0;
  qlong layers_ = 0, shaders_ = 0, materials_ = 0;
  bool basis_seen_ = false;
  qulong previous_ = 0;        // code of the previous request
  qlong previous_answer_ = 0;
  qlong pending_plsm_faces_ = -1;  // nfaces of a "plsm" waiting for its "plyd"
  std::vector<unsigned char> last_light_;
  std::vector<std::vector<unsigned char>> allocations_;
};

// Transcript formatting.
std::string format_number(double v);  // shortest text that reads back exactly
std::string quote_text(const char* text, std::size_t size);  // "..." with escapes
std::string quote_text(const std::string& text);
std::string four_cc_text(qulong code);  // four bytes as a quoted text
// The same, appended to a line, or written at `out` (room for
// max_number_text bytes; returns the end).
constexpr std::size_t max_number_text = 32;
void append_number(std::string& out, double v);
char* write_number(char* out, double v);
// A packed number: number_mark, then the double's 8 bytes. A packed point
// list: points_mark, the number of points n (4 bytes, n > 0), then their 3n
// doubles, written out as "(x,y,z),(x,y,z),...". A literal run: literal_mark,
// its length (4 bytes), then bytes written out as they are (how a plain text
// line holding one of these bytes travels packed). Transcript text never
// holds them otherwise (texts escape control bytes). A packed request line:
// request_mark, then the record and the arrays its line shows, as the
// recorder received them (see unpack_request); a sink that packs numbers gets
// the lines of requests in this form.
constexpr char number_mark = '\x01';
constexpr char points_mark = '\x02';
constexpr char literal_mark = '\x03';
constexpr char request_mark = '\x04';
// Writes the text at `out` with every packed number written out as
// write_number does; `out` has room for unpacked_room(size) bytes. Returns
// the end. The string form appends.
constexpr std::size_t unpacked_room(std::size_t size) {
  return size + size / 9 * (max_number_text - 9) + size / 24 * (3 * max_number_text + 5 - 24);
}
// The char* form leaves packed requests as they are; the others write them
// out too.
char* unpack_numbers(const char* text, std::size_t size, char* out);
void unpack_numbers(const char* text, std::size_t size, std::string& out);
void unpack_numbers(const char* text, std::size_t size, text_buffer& out);
// Writes the packed request at `text` (its request_mark) at the end of `out`
// as its transcript line; returns the end of the packed request, or NULL
// (writing nothing) when what follows the mark is not a whole one.
const char* unpack_request(const char* text, const char* end, text_buffer& out);
void append_quoted(std::string& out, const char* text, std::size_t size);
// The quoted text at `out` (room for quoted_room(size) bytes); returns the end.
constexpr std::size_t quoted_room(std::size_t size) { return 4 * size + 2; }
char* write_quoted(char* out, const char* text, std::size_t size);

// Loads the plug-in file and imports `file` with it. The stand-in is reset
// first (windows, scripts, failures, events); what the last dialog showed can
// be inspected afterwards with standin_last_dialog.
import_result run_import(const std::string& plugin_path, const std::string& file, const options& opts = {});
// get_error_text(status) of a plug-in, outside an import (set_host_country
// first when country >= 0); "" when the plug-in does not load.
std::string error_text_of(const std::string& plugin_path, qlong status, qlong country = -1);
// The plug-in whose get_filter_type extension matches the file's (case-insensitive).
std::string plugin_for(const std::string& file, const std::string& folder = plugin_dir());

}  // namespace testhost
