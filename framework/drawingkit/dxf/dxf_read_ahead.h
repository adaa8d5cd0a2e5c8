// ASCII DXF groups read ahead on other threads. A reading thread runs the
// group reader (while it runs, the only caller of the file functions, reading
// as the reader alone would) and hands its groups over in blocks, their texts
// copied; parsing threads take the filled blocks in turn and parse the
// numbers of the codes that hold numbers; the loading thread takes the
// blocks in order once parsed. The same groups, values and errors as the
// reader gives, behind the same interface.
#pragma once

#include "dxf_group_reader.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>

namespace drawingkit {

// ASCII files of at least this many bytes are read ahead; the tests lower it
// to read small files so too.
extern uint64_t dxf_read_ahead_from;
// The groups a block holds at most (1 and more, at most 16384); the tests
// lower it to cross many block ends in small files.
extern size_t dxf_read_ahead_block_groups;

class dxf_read_ahead {
 public:
  // `reader`: opened, ASCII.
  explicit dxf_read_ahead(dxf_group_reader& reader) : r_(reader) {}
  // Stops the threads (done with their blocks, they read no further) and
  // joins them.
  ~dxf_read_ahead();
  dxf_read_ahead(const dxf_read_ahead&) = delete;
  dxf_read_ahead& operator=(const dxf_read_ahead&) = delete;

  // Allocates the blocks (through the hooks, on this thread) and starts the
  // reading thread; the parsing threads start when the second block is asked
  // for. Without a reading thread the blocks are read and parsed on this one,
  // without parsing threads they are parsed on the reading one. False with
  // error() when the blocks cannot be had.
  bool start();
  bool next() {
    if (next_ < count_) {
      g_ = &groups_[next_++];
      return true;
    }
    return next_block();
  }
  int code() const { return g_->code; }
  short error() const { return error_; }
  std::string_view text() const { return std::string_view(g_->text, g_->length); }
  bool number(double* v) const {
    if (g_->kind != parsed::real) return dxf_numbers::parse_real(g_->text, g_->length, v);
    if (g_->ok) *v = g_->value.real;
    return g_->ok;
  }
  bool integer(int64_t* v) const {
    if (g_->kind != parsed::integer) return dxf_numbers::parse_int(g_->text, g_->length, v);
    if (g_->ok) *v = g_->value.integer;
    return g_->ok;
  }
  uint64_t handle() const {
    if (g_->kind == parsed::handle) return g_->value.handle;
    return dxf_numbers::parse_handle(g_->text, g_->length);
  }

 private:
  enum class parsed : uint8_t { none, real, integer, handle };
  struct group {
    const char* text;
    uint32_t length;
    int16_t code;
    parsed kind;
    bool ok;  // the value parsed is a number
    union {
      double real;
      int64_t integer;
      uint64_t handle;  // 0 when the text is none
    } value;
  };
  struct alignas(64) block {
    char* bytes = nullptr;  // the texts: block_bytes and 16 bytes more
    group* groups = nullptr;
    size_t used = 0, count = 0;
    bool last = false;  // the reader's end (error: its error) follows the groups
    short error = 0;
    uint64_t ready = 0;  // once parsed: the number of the block filled in it, plus 1
  };
  static constexpr size_t blocks = 6, block_groups = 16384, block_bytes = 256 << 10, parsers = 2;

  // The first group of the next block (waiting till it is parsed), or the end.
  bool next_block();
  static void* run(void* self);
  static void* run_parser(void* self);
  void start_parsers();
  void produce();
  void parse_blocks();
  // The numbers of b's groups whose codes hold numbers, and the handles of
  // the codes the loader reads as handles.
  static void parse(block& b);
  // The reader's groups into b; false when the reader's end follows them.
  // *hold: b ends with a group the reader must keep (its text in the
  // reader's buffer, longer than block_bytes) or with a group (0, EOF); the
  // reader is to read on only once the loading thread is done with b.
  bool fill(block& b, bool* hold);

  dxf_group_reader& r_;
  block blocks_[blocks];
  bool pending_ = false;  // the reader's group did not fit the block filled before
  pthread_t thread_{};
  bool running_ = false;
  pthread_t parser_threads_[parsers]{};
  size_t parsing_ = 0;  // parsing threads started (set under m_)
  std::mutex m_;
  std::condition_variable changed_;
  // Blocks filled, blocks taken by the parsing threads, blocks done with.
  uint64_t produced_ = 0, taken_ = 0, released_ = 0;
  bool stop_ = false, read_all_ = false;  // read_all_: the last block is filled
  size_t most_groups_ = block_groups;    // a block's groups at most
  // The loading thread's place, in a cache line of its own: the block read
  // (its number, its groups), the next group in it.
  alignas(64) uint64_t current_ = 0;
  const group* groups_ = nullptr;
  size_t next_ = 0, count_ = 0;
  bool started_ = false, ended_ = false;
  short error_ = 0;
  static const group no_group;
  const group* g_ = &no_group;
};

}  // namespace drawingkit
