// quilan_host: imports one file with the plug-in that handles its extension
// and prints the transcript of everything the plug-in sent.
#include "testhost.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char usage_text[] =
    "usage: quilan_host [options] FILE\n"
    "  --plugins DIR              plug-in folder (default: the build's)\n"
    "  --plugin PATH              this plug-in, whatever FILE's extension (a bare name: in the plug-in folder)\n"
    "  --country N                set_host_country(N) before the import\n"
    "  --dialog ID=SCRIPT         dialog script for dialog ID (0 = any), repeatable\n"
    "  --set ID=TEXT              next dialog: set edit ID to TEXT\n"
    "  --check ID=0|1             next dialog: set check box ID\n"
    "  --answer CODE[#N]=VALUE    answer to request CODE (its N-th call; every call without #N)\n"
    "  --progress-answer [N=]VALUE  answer to progress report N (every report without N=)\n"
    "  --allocate-fails           allocate returns NULL\n"
    "  --escape-at N              press Escape in the info window before progress report N\n";

int usage(const std::string& why) {
  if (!why.empty()) std::fprintf(stderr, "quilan_host: %s\n", why.c_str());
  std::fputs(usage_text, stderr);
  return 2;
}

bool parse_long(const std::string& s, long* out) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  *out = v;
  return true;
}

// Writes the transcript on a thread of its own: the import's thread packs the
// coordinates of point lists (their text form is most of the work) and hands
// over blocks of lines; this thread writes the numbers out and the text to
// the stream. A few blocks at most wait, so memory stays bounded.
class threaded_writer final : public testhost::line_sink {
 public:
  explicit threaded_writer(std::FILE* out) : out_(out), thread_([this] { run(); }) { block_.reserve(block_size); }
  ~threaded_writer() override { finish(); }

  void line(const std::string& text) override {
    block_ += text;
    block_ += '\n';
    if (block_.size() >= block_size) hand_over();
  }
  // Writes what is left and ends the thread.
  void finish() {
    if (!thread_.joinable()) return;
    hand_over();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    ready_.notify_one();
    thread_.join();
  }

 private:
  static constexpr std::size_t block_size = 1 << 20, max_waiting = 4;

  void hand_over() {
    if (block_.empty()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [this] { return waiting_.size() < max_waiting; });
    waiting_.push_back(std::move(block_));
    lock.unlock();
    ready_.notify_one();
    block_ = std::string();
    block_.reserve(block_size);
  }
  void run() {
    std::string text;
    for (;;) {
      std::string block;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return done_ || !waiting_.empty(); });
        if (waiting_.empty()) return;
        block = std::move(waiting_.front());
        waiting_.pop_front();
      }
      room_.notify_one();
      text.clear();
      testhost::unpack_numbers(block.data(), block.size(), text);
      std::fwrite(text.data(), 1, text.size(), out_);
    }
  }

  std::FILE* out_;
  std::string block_;
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::deque<std::string> waiting_;
  bool done_ = false;
  std::thread thread_;
};

// A dialog script that matched no dialog usually names the dialog's base id
// (128) where the plug-in ran it in its country's block (628 for country 1,
// the plug-ins' own until --country sets another).
void warn_unmatched_scripts(const testhost::options& opts, const testhost::import_result& r) {
  if (!r.created) return;
  std::string ran;
  for (std::int32_t id : r.dialogs_run) ran += (ran.empty() ? "" : ", ") + std::to_string(id);
  if (ran.empty()) ran = "none";
  for (const auto& [id, script] : opts.dialog_scripts) {
    const bool matched = id == 0 ? !r.dialogs_run.empty()
                                 : std::find(r.dialogs_run.begin(), r.dialogs_run.end(), id) != r.dialogs_run.end();
    if (matched) continue;
    if (id == 0)
      std::fprintf(stderr, "quilan_host: warning: the dialog steps matched no dialog: none ran\n");
    else
      std::fprintf(stderr,
                   "quilan_host: warning: the script for dialog %d matched no dialog that ran (dialogs run: %s); "
                   "a dialog's id is its base id + 500 x country (128 is 628 in country 1, the plug-ins' own "
                   "until --country sets another)\n",
                   int(id), ran.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  testhost::options opts;
  std::string folder = testhost::plugin_dir(), plugin, file;
  std::vector<std::string> next_dialog_steps;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string v;
    long n = 0;
    if (a == "--help" || a == "-h") {
      std::fputs(usage_text, stdout);
      return 0;
    } else if (a == "--plugins") {
      if (!value(&folder)) return usage("--plugins needs a folder");
    } else if (a == "--plugin") {
      if (!value(&plugin)) return usage("--plugin needs a path");
    } else if (a == "--country") {
      if (!value(&v) || !parse_long(v, &n) || n < 0) return usage("--country needs a number");
      opts.country = qlong(n);
    } else if (a == "--dialog") {
      const std::size_t eq = value(&v) ? v.find('=') : std::string::npos;
      if (eq == std::string::npos || !parse_long(v.substr(0, eq), &n)) return usage("--dialog needs ID=SCRIPT");
      opts.dialog_scripts[std::int32_t(n)] = v.substr(eq + 1);
    } else if (a == "--set" || a == "--check") {
      const std::size_t eq = value(&v) ? v.find('=') : std::string::npos;
      if (eq == std::string::npos || !parse_long(v.substr(0, eq), &n)) return usage(a + " needs ID=VALUE");
      const std::string text = v.substr(eq + 1);
      if (a == "--check" && text != "0" && text != "1") return usage("--check needs ID=0 or ID=1");
      if (text.find(';') != std::string::npos) return usage(a + ": the text may not hold ';'");
      next_dialog_steps.push_back((a == "--set" ? "set " : "check ") + std::to_string(n) + " " + text);
    } else if (a == "--answer") {
      const std::size_t eq = value(&v) ? v.rfind('=') : std::string::npos;
      if (eq == std::string::npos) return usage("--answer needs CODE[#N]=VALUE");
      std::string code = v.substr(0, eq);
      long call = 0, answer = 0;
      const std::size_t hash = code.size() > 4 ? code.find('#', 4) : std::string::npos;
      if (hash != std::string::npos) {
        if (!parse_long(code.substr(hash + 1), &call) || call < 1) return usage("--answer: bad call number");
        code = code.substr(0, hash);
      }
      if (code.size() != 4) return usage("--answer: a request code has four characters");
      if (!parse_long(v.substr(eq + 1), &answer)) return usage("--answer: bad value");
      opts.request_answers[code][int(call)] = qlong(answer);
    } else if (a == "--progress-answer") {
      if (!value(&v)) return usage("--progress-answer needs [N=]VALUE");
      const std::size_t eq = v.find('=');
      long call = 0, answer = 0;
      if (eq != std::string::npos && (!parse_long(v.substr(0, eq), &call) || call < 1))
        return usage("--progress-answer: bad report number");
      if (!parse_long(eq == std::string::npos ? v : v.substr(eq + 1), &answer))
        return usage("--progress-answer: bad value");
      opts.progress_answers[int(call)] = qlong(answer);
    } else if (a == "--allocate-fails") {
      opts.allocate_fails = true;
    } else if (a == "--escape-at") {
      if (!value(&v) || !parse_long(v, &n) || n < 1) return usage("--escape-at needs a number from 1");
      opts.escape_before_progress = int(n);
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      return usage("unknown option " + a);
    } else if (file.empty()) {
      file = a;
    } else {
      return usage("only one FILE");
    }
  }
  if (file.empty()) return usage("no FILE");
  if (!next_dialog_steps.empty()) {
    std::string script;
    for (const std::string& s : next_dialog_steps) script += s + ";";
    opts.dialog_scripts[0] = script + "enter";
  }
  // A bare file name names a plug-in of the plug-in folder.
  if (!plugin.empty() && plugin.find('/') == std::string::npos) plugin = folder + "/" + plugin;
  if (plugin.empty()) {
    plugin = testhost::plugin_for(file, folder);
    if (plugin.empty()) {
      std::fprintf(stderr, "quilan_host: no plug-in in %s for %s\n", folder.c_str(), file.c_str());
      return 2;
    }
  }
  // The transcript goes out line by line as the import runs, in blocks of a
  // megabyte written by a thread of their own; nothing of it is kept.
  static char out_buffer[1 << 20];
  std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
  opts.keep_records = false;
  opts.keep_transcript = false;
  threaded_writer writer(stdout);
  opts.sink = &writer;
  opts.packed_numbers = true;
  const testhost::import_result r = testhost::run_import(plugin, file, opts);
  writer.finish();
  std::fflush(stdout);
  warn_unmatched_scripts(opts, r);
  if (!r.loaded || !r.created) return 2;
  return r.ok() ? 0 : 1;
}
