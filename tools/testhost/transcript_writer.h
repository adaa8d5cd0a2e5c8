// The transcript writer of quilan_host: receives lines whose point
// coordinates are packed (see unpack_numbers), gathers them in blocks, writes
// the numbers of each block out as text on a small pool of threads and the
// blocks to a file descriptor in their order. A bounded number of blocks is
// in flight, so memory does not grow with the transcript. Handing a block
// over takes no lock and makes no system call while a thread is ready for it:
// one idle thread at a time watches for the next block (see run()).
#pragma once

#include "testhost.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testhost {

class transcript_writer final : public line_sink {
 public:
  struct config {
    int fd = 1;                        // where the text goes (write(2), no stdio buffer)
    int threads = 0;                   // formatting threads; 0: default_threads()
    std::size_t block_size = 1 << 18;  // a block is handed over once it holds this much
    // Called on a formatting thread with the block's number (from 0) before
    // the block is formatted (tests use it to finish blocks out of order).
    std::function<void(std::size_t)> before_format;
  };
  explicit transcript_writer(const config& cfg);
  ~transcript_writer() override;
  transcript_writer(const transcript_writer&) = delete;
  transcript_writer& operator=(const transcript_writer&) = delete;

  void line(const char* text, std::size_t size) override;
  text_buffer* line_buffer() override { return &block_; }
  std::size_t line_buffer_limit() const override { return cfg_.block_size; }
  void line_buffer_full() override;
  // Hands over what is left, waits until every block is written and ends
  // the threads. Later lines are not written.
  void finish();
  // False when a write failed (the rest of the transcript was dropped);
  // error() is its errno.
  bool ok() const { return !failed_; }
  int error() const { return error_; }
  // Blocks of text handed over so far.
  std::size_t blocks() const { return handed_.load(std::memory_order_relaxed); }
  // One thread per core beside the import's, 1 to 12.
  static int default_threads();

 private:
  struct slot {
    // Block number < handed_ and empty: packed, waiting for a thread.
    enum state_t { empty, formatting, formatted } state = empty;
    text_buffer in;   // the packed block
    text_buffer out;  // its text
  };
  // The idle thread that watches handed_ without sleeping: none, one called
  // (woken, on its way) or one watching. At most one at a time.
  enum class watch { none, called, watching };
  void hand_over();
  void run();
  bool block_waiting() const { return next_format_ < handed_.load(); }
  void write_all(const char* p, std::size_t n);

  config cfg_;
  text_buffer block_;             // the block being filled (import thread)
  std::vector<slot> slots_;       // block k is in slot k % slots_.size()
  // Blocks handed over (stored by the import thread only) and written out
  // (stored under the lock): block k may be handed over once
  // k < written_ + slots_.size(). What the watching thread reads while it
  // spins has a cache line of its own, apart from block_, which the import
  // thread stores into on every request.
  alignas(64) std::atomic<std::size_t> handed_{0};
  // True while a thread watches handed_ (or one is called to): a hand-over
  // then needs neither the lock nor a notify.
  std::atomic<bool> watched_{false};
  std::atomic<bool> done_{false};
  alignas(64) std::atomic<std::size_t> written_{0};
  // Under the lock:
  std::size_t next_format_ = 0;   // next block a thread takes
  bool writing_ = false;          // a thread is writing blocks out
  watch watch_ = watch::none;
  int sleeping_ = 0;              // threads waiting on work_
  bool failed_ = false;
  int error_ = 0;
  std::mutex mutex_;
  std::condition_variable work_, room_;
  std::vector<std::thread> threads_;
};

}  // namespace testhost
