// Reading ASCII DXF groups ahead on other threads.
#include "dxf_read_ahead.h"

#include <algorithm>
#include <cstring>

namespace drawingkit {

uint64_t dxf_read_ahead_from = dxf_group_reader::buffer_size;
size_t dxf_read_ahead_block_groups = 16384;

const dxf_read_ahead::group dxf_read_ahead::no_group = {"", 0, 0, dxf_read_ahead::parsed::none, false, {0}};

dxf_read_ahead::~dxf_read_ahead() {
  if (running_) {
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    changed_.notify_all();
    pthread_join(thread_, nullptr);
    for (size_t i = 0; i < parsing_; ++i) pthread_join(parser_threads_[i], nullptr);
  }
  for (block& b : blocks_) {
    if (b.bytes) dwg_hook_free(b.bytes);
    if (b.groups) dwg_hook_free(b.groups);
  }
}

bool dxf_read_ahead::start() {
  most_groups_ = std::max<size_t>(1, std::min(dxf_read_ahead_block_groups, block_groups));
  for (block& b : blocks_) {
    b.bytes = static_cast<char*>(dwg_hook_alloc(block_bytes + 16));
    b.groups = b.bytes ? static_cast<group*>(dwg_hook_alloc(block_groups * sizeof(group))) : nullptr;
    if (!b.groups) {
      error_ = KIT_ERR_NO_MEMORY;
      return false;
    }
  }
  // The parsing threads start once a second block is asked for (a file of
  // one block needs none); till then the reading thread parses its blocks.
  running_ = pthread_create(&thread_, nullptr, &dxf_read_ahead::run, this) == 0;
  return true;
}

void dxf_read_ahead::start_parsers() {
  size_t started = 0;
  while (started < parsers &&
         pthread_create(&parser_threads_[started], nullptr, &dxf_read_ahead::run_parser, this) == 0)
    ++started;
  std::lock_guard<std::mutex> lock(m_);
  parsing_ = started;
}

void* dxf_read_ahead::run(void* self) {
  static_cast<dxf_read_ahead*>(self)->produce();
  return nullptr;
}

void* dxf_read_ahead::run_parser(void* self) {
  static_cast<dxf_read_ahead*>(self)->parse_blocks();
  return nullptr;
}

void dxf_read_ahead::produce() {
  for (uint64_t n = 0;; ++n) {
    {
      std::unique_lock<std::mutex> lock(m_);
      changed_.wait(lock, [&] { return stop_ || n - released_ < blocks; });
      if (stop_) return;
    }
    block& b = blocks_[n % blocks];
    bool hold = false;
    const bool more = fill(b, &hold);
    bool self;  // parsed here, taken from the parsing threads
    {
      std::lock_guard<std::mutex> lock(m_);
      self = parsing_ == 0;
      if (self) taken_ = n + 1;
    }
    if (self) parse(b);
    std::unique_lock<std::mutex> lock(m_);
    produced_ = n + 1;
    if (self) b.ready = n + 1;
    read_all_ = !more;
    changed_.notify_all();
    if (!more) return;
    // Behind an EOF the loader mostly reads nothing: read on only when it
    // asks for more, so that the file is read no further than it needs.
    if (hold) changed_.wait(lock, [&] { return stop_ || released_ > n; });
  }
}

void dxf_read_ahead::parse_blocks() {
  std::unique_lock<std::mutex> lock(m_);
  for (;;) {
    changed_.wait(lock, [&] { return stop_ || read_all_ || taken_ < produced_; });
    if (stop_ || taken_ >= produced_) return;  // stopped, or every block parsed
    const uint64_t n = taken_++;
    block& b = blocks_[n % blocks];
    lock.unlock();
    parse(b);
    lock.lock();
    b.ready = n + 1;
    changed_.notify_all();
  }
}

void dxf_read_ahead::parse(block& b) {
  for (size_t i = 0; i < b.count; ++i) {
    group& g = b.groups[i];
    // The codes of reals and of 16- and 32-bit integers the loader reads as
    // numbers, and of the handles it reads; any other group's value is
    // parsed when asked for.
    const int c = g.code;
    if ((c >= 10 && c < 60) || (c >= 110 && c < 150) || (c >= 210 && c < 240)) {
      g.kind = parsed::real;
      g.ok = dxf_numbers::parse_real(g.text, g.length, &g.value.real);
    } else if (c >= 60 && c < 100) {
      g.kind = parsed::integer;
      g.ok = dxf_numbers::parse_int(g.text, g.length, &g.value.integer);
    } else if (c == 5 || c == 330) {
      // The entity's own handle and its owner's.
      g.kind = parsed::handle;
      g.value.handle = dxf_numbers::parse_handle(g.text, g.length);
    } else {
      g.kind = parsed::none;
    }
  }
}

bool dxf_read_ahead::fill(block& b, bool* hold) {
  // Counted here, stored in b at the end: the loading thread reads the other
  // block meanwhile, whose fields may share a cache line with these.
  size_t used = 0, count = 0;
  bool more = true;
  for (;;) {
    if (!pending_ && count < most_groups_) {
      // The groups the reader has whole in its buffer, copied as found.
      bool eof = false;
      used += r_.next_copied(b.bytes + used, block_bytes - used, [&](int c, const char* text, size_t length) {
        group& g = b.groups[count++];
        g.text = text;
        g.length = static_cast<uint32_t>(length);
        g.code = static_cast<int16_t>(c);
        eof = c == 0 && dxf_numbers::trimmed(text, length) == "EOF";
        return !eof && count < most_groups_;
      });
      if (eof) {
        *hold = true;
        break;
      }
    }
    if (!pending_) {
      if (!r_.next()) {
        more = false;
        break;
      }
      pending_ = true;
    }
    const std::string_view t = r_.text();
    const bool kept = t.size() > block_bytes;  // a text left in the reader's buffer, alone in its block
    if (count == most_groups_ || (count && (kept || used + t.size() > block_bytes))) break;
    group& g = b.groups[count++];
    if (kept)
      g.text = t.data();
    else {
      if (t.size() <= dxf_group_reader::slack)
        std::memcpy(b.bytes + used, t.data(), 16);  // a short text: one fixed copy, bytes behind it too
      else if (!t.empty())
        std::memcpy(b.bytes + used, t.data(), t.size());
      g.text = b.bytes + used;
      used += t.size();
    }
    g.length = static_cast<uint32_t>(t.size());
    const int c = r_.code();
    g.code = static_cast<int16_t>(c);
    pending_ = false;
    if (kept || (c == 0 && dxf_numbers::trimmed(g.text, g.length) == "EOF")) {
      *hold = true;
      break;
    }
  }
  b.used = used;
  b.count = count;
  b.last = !more;
  b.error = more ? 0 : r_.error();
  return more;
}

bool dxf_read_ahead::next_block() {
  if (ended_) return false;
  for (;;) {
    if (started_) {
      if (next_ < count_) {
        g_ = &groups_[next_++];
        return true;
      }
      const block& b = blocks_[current_ % blocks];
      if (b.last) {
        ended_ = true;
        error_ = b.error;
        g_ = &no_group;
        return false;
      }
    }
    // The block read is done with (its texts are no longer promised): on to
    // the next, once filled.
    const uint64_t want = started_ ? current_ + 1 : 0;
    g_ = &no_group;
    if (!running_) {
      bool hold;
      fill(blocks_[want % blocks], &hold);
      parse(blocks_[want % blocks]);
    } else {
      if (want == 1) start_parsers();
      std::unique_lock<std::mutex> lock(m_);
      released_ = want;
      changed_.notify_all();
      changed_.wait(lock, [&] { return blocks_[want % blocks].ready == want + 1; });
    }
    current_ = want;
    next_ = 0;
    groups_ = blocks_[want % blocks].groups;
    count_ = blocks_[want % blocks].count;
    started_ = true;
  }
}

}  // namespace drawingkit
