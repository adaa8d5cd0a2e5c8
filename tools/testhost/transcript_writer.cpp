// The transcript writer: blocks are packed on the import's thread, formatted
// on a pool of threads (any of them may finish first) and written in order by
// whichever thread finds the next block formatted.
#include "transcript_writer.h"

#include <algorithm>
#include <cerrno>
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
  std::unique_lock<std::mutex> lock(mutex_);
  slot& s = slots_[handed_ % slots_.size()];
  room_.wait(lock, [&] { return s.state == slot::empty; });
  // The slot's old buffer (written, cleared) becomes the next block's.
  s.in.swap(block_);
  s.state = slot::packed;
  ++handed_;
  lock.unlock();
  work_.notify_one();
  block_.room(cfg_.block_size + cfg_.block_size / 8);
}

void transcript_writer::finish() {
  if (threads_.empty()) return;
  hand_over();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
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

void transcript_writer::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return done_ || (next_format_ < handed_ && slots_[next_format_ % slots_.size()].state == slot::packed); });
    if (!(next_format_ < handed_ && slots_[next_format_ % slots_.size()].state == slot::packed)) return;
    const std::size_t number = next_format_++;
    slot& s = slots_[number % slots_.size()];
    s.state = slot::formatting;
    lock.unlock();

    if (cfg_.before_format) cfg_.before_format(number);
    s.out.clear();
    unpack_numbers(s.in.data(), s.in.size(), s.out);

    lock.lock();
    s.state = slot::formatted;
    if (writing_) continue;  // the thread writing takes it in its turn
    // Write every block that is next in order and formatted.
    writing_ = true;
    for (;;) {
      slot& next = slots_[next_write_ % slots_.size()];
      if (next_write_ >= handed_ || next.state != slot::formatted) break;
      lock.unlock();
      write_all(next.out.data(), next.out.size());
      next.in.clear();
      lock.lock();
      next.state = slot::empty;
      ++next_write_;
      room_.notify_one();
    }
    writing_ = false;
  }
}

}  // namespace testhost
