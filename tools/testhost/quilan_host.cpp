// quilan_host: imports one file with the plug-in that handles its extension
// and prints the transcript of everything the plug-in sent.
#include "testhost.h"
#include "transcript_writer.h"

#include <algorithm>
#include <cerrno>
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

// Returns the exit code 2 so that main can end with the message in one statement; an empty why
// prints the usage text alone.
int usage(const std::string& why) {
  if (!why.empty()) std::fprintf(stderr, "quilan_host: %s\n", why.c_str());
  std::fputs(usage_text, stderr);
  return 2;
}

// Accepts a decimal number only if it fills the whole string and fits 32 bits, whatever the width
// of long. "12x" fails because strtol stops at the x; on failure *out keeps its old value.
bool parse_long(const std::string& s, long* out) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  *out = v;
  return true;
}

// A dialog script that matched no dialog usually names the dialog's base id
// (128) where the plug-in ran it in its country's block (628 for country 1,
// the plug-ins' own until --country sets another).
void warn_unmatched_scripts(const testhost::options& opts, const testhost::import_result& r) {
  if (!r.created) return;
  std::string ran;
  for (std::int32_t id : r.dialogs_run) ran += (ran.empty() ? "" : ", ") + std::to_string(id);
  if (ran.empty()) ran = "none";
  for (const auto& [id, script] : opts.dialog_scripts) {
    // ID 0 stands for any dialog, so it counts as matched once at least one dialog ran; other IDs
    // need an exact match.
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

// Collects the options first, then settles the dialog script and the plug-in path, which makes the
// order of the options on the command line irrelevant to both. The exit code is 0 for an import
// that went well, 1 for one that did not, and 2 for wrong usage or a plug-in that was not found,
// loaded or created.
int main(int argc, char** argv) {
  testhost::options opts;
  std::string folder = testhost::plugin_dir(), plugin, file;
  std::vector<std::string> next_dialog_steps;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument and moves i past it, so the loop does not see it again as an option
    // or FILE. The value is not examined: one that starts with '-' is taken as well.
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
      // A missing value also gives npos, so one test covers both mistakes. The split is at the
      // first '=', which lets the script hold more of them: 128=a=b is ID 128 with the script a=b.
      const std::size_t eq = value(&v) ? v.find('=') : std::string::npos;
      if (eq == std::string::npos || !parse_long(v.substr(0, eq), &n)) return usage("--dialog needs ID=SCRIPT");
      opts.dialog_scripts[std::int32_t(n)] = v.substr(eq + 1);
    } else if (a == "--set" || a == "--check") {
      const std::size_t eq = value(&v) ? v.find('=') : std::string::npos;
      if (eq == std::string::npos || !parse_long(v.substr(0, eq), &n)) return usage(a + " needs ID=VALUE");
      const std::string text = v.substr(eq + 1);
      if (a == "--check" && text != "0" && text != "1") return usage("--check needs ID=0 or ID=1");
      // The steps are joined with ';' after the loop, so one inside the text would look like the
      // end of its step.
      if (text.find(';') != std::string::npos) return usage(a + ": the text may not hold ';'");
      // For example, --set 1000=2.5 becomes the step "set 1000 2.5".
      next_dialog_steps.push_back((a == "--set" ? "set " : "check ") + std::to_string(n) + " " + text);
    } else if (a == "--answer") {
      // Splits at the last '=', because the value is a number and cannot hold one, while the
      // request code may.
      const std::size_t eq = value(&v) ? v.rfind('=') : std::string::npos;
      if (eq == std::string::npos) return usage("--answer needs CODE[#N]=VALUE");
      std::string code = v.substr(0, eq);
      long call = 0, answer = 0;
      // The search starts behind the four characters of the code, which may include '#'
      // themselves. A#CD#2=5 gives code A#CD, call 2 and answer 5; without a call number, call
      // stays 0, the key for every call.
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
      // 3=1 answers report 3 with 1. A plain 1 leaves call at 0, the key for every report, which
      // is why a written 0 is refused.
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
      // A lone "-" arrives here too and is taken as the file name.
      file = a;
    } else {
      return usage("only one FILE");
    }
  }
  if (file.empty()) return usage("no FILE");
  // The --set and --check steps become one script for any dialog, replacing one given with
  // --dialog 0=. With --set 1000=2 --check 5=1 it reads "set 1000 2;check 5 1;enter".
  if (!next_dialog_steps.empty()) {
    std::string script;
    for (const std::string& s : next_dialog_steps) script += s + ";";
    opts.dialog_scripts[0] = script + "enter";
  }
  // A bare file name names a plug-in of the plug-in folder.
  if (!plugin.empty() && plugin.find('/') == std::string::npos) plugin = folder + "/" + plugin;
  // The file's extension matters only when --plugin was not given.
  if (plugin.empty()) {
    plugin = testhost::plugin_for(file, folder);
    if (plugin.empty()) {
      std::fprintf(stderr, "quilan_host: no plug-in in %s for %s\n", folder.c_str(), file.c_str());
      return 2;
    }
  }
  // The transcript goes out line by line as the import runs, in blocks of
  // 256 KB formatted on a few threads of their own and written straight to
  // standard output; nothing of it is kept.
  std::fflush(stdout);
  opts.keep_records = false;
  opts.keep_transcript = false;
  testhost::transcript_writer writer(testhost::transcript_writer::config{});
  // opts keeps only the writer's address, so the writer has to live until run_import has returned.
  opts.sink = &writer;
  opts.packed_numbers = true;
  const testhost::import_result r = testhost::run_import(plugin, file, opts);
  // Has to come before the check below, since blocks may still be waiting to be formatted or
  // written when the import returns.
  writer.finish();
  if (!writer.ok()) std::fprintf(stderr, "quilan_host: writing the transcript failed: %s\n", std::strerror(writer.error()));
  warn_unmatched_scripts(opts, r);
  if (!r.loaded || !r.created) return 2;
  return r.ok() ? 0 : 1;
}
