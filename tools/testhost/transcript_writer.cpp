// The transcript writer: blocks are packed on the import's thread, formatted
// on a pool of threads (any of them may finish first) and written in order by
// whichever thread finds the next block formatted.
#include "transcript_writer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <unistd.h>

namespace testhost {

int transcript_writer::default_threads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return int(std::clamp<unsigned>(cores > 1 ? cores - 1 : 1, 1, 12));
}

transcript_writer::transcript_writer(const config& cfg) : cfg_(cfg) {
  if (cfg_.threads <= 0) cfg_.threads = default_threads();
  if (cfg_.block_size == 0) cfg_.block_size = 1;
  // Every thread busy with a block, one formatted block waiting for its turn
  // and one for the import thread to fill: the memory in use is bounded by
  // these and the largest block.
  slots_.resize(std::size_t(cfg_.threads) + 2);
  block_.room(cfg_.block_size + cfg_.block_size / 8);
  threads_.reserve(std::size_t(cfg_.threads));
  for (int i = 0; i < cfg_.threads; ++i) threads_.emplace_back([this] { run(); });
}

transcript_writer::~transcript_writer() { finish(); }

void transcript_writer::line(const char* text, std::size_t size) {
  if (done_) return;
  block_.append(text, size);
  block_.append('\n');
  if (block_.size() >= cfg_.block_size) hand_over();
}

void transcript_writer::line_buffer_full() {
  if (done_)
    block_.clear();  // after finish, lines are not written
  else
    hand_over();
}

void transcript_writer::hand_over() {
  if (block_.empty()) return;
  const std::size_t k = handed_.load(std::memory_order_relaxed);
  if (k - written_.load(std::memory_order_acquire) >= slots_.size()) {
    // Every slot is in use: wait for the oldest block to be written.
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] { return k - written_.load(std::memory_order_relaxed) < slots_.size(); });
  }
  // The slot's old buffer (written, cleared) becomes the next block's.
  slots_[k % slots_.size()].in.swap(block_);
  // Both sequentially consistent: a watcher that gives up stores watched_
  // before it looks at handed_ again, so either it sees this block or this
  // sees that nobody watches and wakes a sleeping thread.
  handed_.store(k + 1);
  if (!watched_.load()) {
    // Through the lock, so that a thread between its check and its wait
    // does not miss the notify.
    { std::lock_guard<std::mutex> lock(mutex_); }
    work_.notify_one();
  }
  block_.room(cfg_.block_size + cfg_.block_size / 8);
}

void transcript_writer::finish() {
  if (threads_.empty()) return;
  hand_over();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_.store(true);
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  block_ = text_buffer();
  slots_.clear();
}

void transcript_writer::write_all(const char* p, std::size_t n) {
  while (n > 0 && !failed_) {
    const ssize_t w = ::write(cfg_.fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      failed_ = true;
      error_ = w < 0 ? errno : EIO;
      break;
    }
    p += w;
    n -= std::size_t(w);
  }
}

namespace {

// How long the watching thread waits for the next block before it sleeps:
// longer than the import thread takes to fill a block, short enough that a
// thread does not spin through a long pause of the import.
constexpr std::chrono::microseconds watch_time{4000};
// The first rounds of the watch spin on the processor; later ones yield it
// between looks, so that a watch does not take a core from the import's own
// threads (or the formatting ones) when the machine is busy.
constexpr unsigned pause_rounds = 512;

inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

// Each thread takes the next packed block, formats it and, when it is the
// next in order, writes it and every formatted one after it. An idle thread
// either watches handed_ (one at a time) or sleeps on work_. The thread that
// takes a block as the watcher, or finds nobody watching, calls a sleeping
// thread to watch in its place: the wake is paid here, not by the import
// thread, which notifies only when nobody watches or is called to.
void transcript_writer::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  bool watcher = false;
  for (;;) {
    if (block_waiting()) {
      const std::size_t number = next_format_++;
      slot& s = slots_[number % slots_.size()];
      s.state = slot::formatting;
      // Taken by the watcher, or while a thread is called to watch (this one
      // perhaps, which then never watches): another is called in its place.
      if (watcher || watch_ == watch::called) {
        watcher = false;
        watch_ = watch::none;
      }
      bool call = false;
      if (watch_ == watch::none) {
        call = sleeping_ > 0;
        if (call) watch_ = watch::called;
        watched_.store(call);
      }
      lock.unlock();
      if (call) work_.notify_one();

      if (cfg_.before_format) cfg_.before_format(number);
      s.out.clear();
      unpack_numbers(s.in.data(), s.in.size(), s.out);

      lock.lock();
      s.state = slot::formatted;
      if (writing_) continue;  // the thread writing takes it in its turn
      // Write every block that is next in order and formatted.
      writing_ = true;
      for (;;) {
        const std::size_t k = written_.load(std::memory_order_relaxed);
        slot& next = slots_[k % slots_.size()];
        if (k >= next_format_ || next.state != slot::formatted) break;
        lock.unlock();
        write_all(next.out.data(), next.out.size());
        next.in.clear();
        lock.lock();
        next.state = slot::empty;
        written_.store(k + 1, std::memory_order_release);
        room_.notify_one();
      }
      writing_ = false;
      continue;
    }
    if (done_.load(std::memory_order_relaxed)) return;
    if (!watcher && watch_ != watch::watching) {
      watcher = true;
      watch_ = watch::watching;
      watched_.store(true);
    }
    if (watcher) {
      const std::size_t seen = next_format_;
      lock.unlock();
      const auto until = std::chrono::steady_clock::now() + watch_time;
      bool timed_out = false;
      for (unsigned i = 1; handed_.load(std::memory_order_acquire) == seen && !done_.load(std::memory_order_relaxed);
           ++i) {
        if (i <= pause_rounds)
          cpu_pause();
        else
          std::this_thread::yield();
        if (i % 64 == 0 && std::chrono::steady_clock::now() >= until) {
          timed_out = true;
          break;
        }
      }
      lock.lock();
      if (!timed_out || block_waiting() || done_.load(std::memory_order_relaxed)) continue;
      // Nothing came: sleep like the others. The predicate looks at handed_
      // after this store (see hand_over).
      watcher = false;
      watch_ = watch::none;
      watched_.store(false);
    }
    ++sleeping_;
    work_.wait(lock, [&] { return done_.load(std::memory_order_relaxed) || block_waiting() || watch_ == watch::called; });
    --sleeping_;
  }
}

}  // namespace testhost
