// The test host and the quilan_host program driving the framework's
// fixture plug-in.
#include "testhost.h"

#include "standin_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Two routes lead to the same import here: run() starts the command-line program through a shell
// and checks its exit status and output, while other tests call testhost::run_import in this
// process and check the returned result. Both feed the fixture plug-in small scripts that write()
// puts into a temporary folder, created before each test and removed after it. Expected
// transcripts therefore depend on the fixture's dialog, on its default spacing and on the statuses
// it passes back from the host.
const std::string fixture_dir = FIXTURE_PLUGIN_DIR;
const std::string fixture = fixture_dir + "/fixture.plg";

class TesthostEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here leaves dir_ empty, which TearDown relies on, since it still runs after a skipped
    // SetUp.
    if (access(fixture.c_str(), R_OK) != 0) GTEST_SKIP() << "no fixture plug-in at " << fixture;
    // A writable array, because mkdtemp replaces the six X characters in place.
    char templ[] = "/tmp/testhost_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
  }
  void TearDown() override {
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is handed to an import.
    std::ofstream(path) << text;
    return path;
  }
  // Runs the program; returns its exit status and fills out with its output.
  int run(const std::string& args, std::string* out, bool with_stderr = false) {
    // The order of redirections matters: stderr is first pointed at the pipe, then stdout is
    // discarded; swapped, both would vanish. The arguments pass through the shell as they are, so
    // callers must quote special characters themselves.
    const std::string cmd = std::string(QUILAN_HOST_PROGRAM) + " " + args + (with_stderr ? " 2>&1 >/dev/null" : " 2>/dev/null");
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    std::size_t n;
    out->clear();
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
    // Reached only after the pipe is drained, so the program cannot block on a full pipe while
    // pclose waits for it. Ending by a signal gives -1, which no expected status equals.
    const int st = pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  std::string dir_;
};

TEST_F(TesthostEndToEnd, ProgramPrintsTheWholeTranscript) {
  const std::string file = write("a.fix", "shad\nplgn 3\nprogress 40\nplgn 1\n");
  std::string out;
  EXPECT_EQ(run("--plugin " + fixture + " --country 0 --set 1000=2.5 " + file, &out), 0);
  // The spacing of 2.5 set in control 1000 yields x = 0, 2.5, 5. The dialog line comes before
  // "shad" because the host looks for finished dialogs before each event, and the three status
  // lines come last because run_import adds them once the import is over.
  EXPECT_EQ(out,
            "plugin fixture.plg\n"
            "name \"Fixture (.fix)\"\n"
            "kind \"inpf\"\n"
            "competence \".fix\"\n"
            "filter type=\"TEXT\" extension=\".fix\"\n"
            "dialog 128 end=0\n"
            "shad rgb=[(255,0,0),(0,0,0),(0,0,0),(0,0,0),(0,0,0)] param=[0,0,0]\n"
            "plgn npoints=3 points=[(0,0,0),(2.5,0,0),(5,0,0)] shader=-1\n"
            "progress 40\n"
            "plgn npoints=1 points=[(0,0,0)] shader=-1\n"
            "init 0\n"
            "action 0\n"
            "terminate 0\n");
}

TEST_F(TesthostEndToEnd, ProgramPicksThePluginByExtensionAndReportsFailure) {
  const std::string file = write("B.FIX", "plgn 3\nplgn 4\n");
  std::string out;
  // Only the second "plgn" is answered 5; that becomes the action status and exit status 1, while
  // terminate still runs. Exit status 2 below stands for runs that never reach an import.
  EXPECT_EQ(run("--plugins " + fixture_dir + " --answer plgn#2=5 " + file, &out), 1);
  EXPECT_NE(out.find("plugin fixture.plg\n"), std::string::npos) << out;
  EXPECT_NE(out.find("plgn npoints=4 points=[(0,0,0),(1,0,0),(2,0,0),(3,0,0)] shader=-1 answer=5\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\naction 5\nterminate 0\nerror_text \""), std::string::npos) << out;
  EXPECT_EQ(run("--plugins " + fixture_dir + " " + write("c.none", ""), &out), 2);
  EXPECT_EQ(run("--no-such-option x.fix", &out), 2);
  EXPECT_EQ(run("--answer toolong=1 x.fix", &out), 2);
}

TEST_F(TesthostEndToEnd, ProgramOptionsReachTheImport) {
  const std::string file = write("p.fix", "progress 10\nprogress 20\nshow_progress 30\nplgn 3\n");
  const std::string plug = "--plugin " + fixture + " ";
  // An answer without a call number applies to every call, so "4" already stops at progress 10,
  // whereas "2=3" lets the first report pass. Dialog id 0 matches any dialog; escaping it fails
  // init, so no action line appears before terminate.
  const struct {
    std::string args;
    int status;
    const char* expect;  // a run of whole lines the transcript must hold
  } cases[] = {
      {"--progress-answer 2=3", 1, "progress 10\nprogress 20 answer=3\n"},
      {"--progress-answer 2=3", 1, "\naction 3\n"},
      {"--progress-answer 4", 1, "progress 10 answer=4\n"},
      {"--escape-at 2", 1, "progress 10\nescape\nprogress 20\ncancel\n"},
      {"--dialog 0=escape", 1, "init 13\nterminate 0\nerror_text "},
      {"--set 1000=3", 0, "plgn npoints=3 points=[(0,0,0),(3,0,0),(6,0,0)] shader=-1\ninit 0\naction 0\n"},
      {"--answer plgn=2", 1, "shader=-1 answer=2\n"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(run(plug + c.args + " " + file, &out), c.status) << c.args << "\n" << out;
    EXPECT_NE(out.find(c.expect), std::string::npos) << c.args << "\n" << out;
  }
  std::string out;
  EXPECT_EQ(run(plug, &out), 2) << "no FILE";
  // Call number 0 is refused on the command line, although the options maps use it for every call.
  // The inner quotes keep the shell from splitting the command at the semicolon.
  const char* bad[] = {"--country x",       "--escape-at 0",     "--answer plgn#0=1",
                       "--answer plgn=x",   "--dialog 5",        "--check 1000=2",
                       "--progress-answer 0=1", "--set '1000=a;b'", "--unknown"};
  for (const char* b : bad) EXPECT_EQ(run(plug + b + " " + file, &out), 2) << b;
}

TEST_F(TesthostEndToEnd, PluginForMatchesExtensionsCaseInsensitively) {
  // The model paths need not exist: only the extension of the last path component is compared, in
  // lower case.
  EXPECT_EQ(testhost::plugin_for("/x/y/Model.FiX", fixture_dir), fixture);
  EXPECT_EQ(testhost::plugin_for("/x/y/model.dxf", fixture_dir), "");
  EXPECT_EQ(testhost::plugin_for("noextension", fixture_dir), "");
  const auto all = testhost::find_plugins(fixture_dir);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0], fixture);
}

TEST_F(TesthostEndToEnd, DialogCancelledEndsInitWithItsErrorText) {
  testhost::options o;
  o.dialog_scripts[0] = "escape";
  const auto r = testhost::run_import(fixture, write("d.fix", "plgn 3\n"), o);
  EXPECT_EQ(r.init_status, 13);
  // Still the initial -1, since action is skipped after a failed init; terminate is called because
  // the options ask for it by default.
  EXPECT_EQ(r.action_status, -1);
  EXPECT_EQ(r.terminate_status, 0);
  EXPECT_TRUE(r.requests.empty());
  EXPECT_FALSE(r.error_text.empty());
  EXPECT_EQ(r.transcript.back(), "error_text " + testhost::quote_text(r.error_text));
}

TEST_F(TesthostEndToEnd, EscapeBeforeAProgressReportCancels) {
  testhost::options o;
  o.escape_before_progress = 2;
  const auto r = testhost::run_import(fixture, write("e.fix", "progress 10\nprogress 20\nshow_progress 30\nplgn 3\n"), o);
  // Escape is posted when one report has been counted and the second is about to be, so 20 is
  // still recorded but 30 never arrives.
  EXPECT_EQ(r.progress, (std::vector<qlong>{10, 20}));
  EXPECT_EQ(r.cancels, 1);
  EXPECT_EQ(r.action_status, 14);
  EXPECT_TRUE(r.of("plgn").empty());
  const auto at = std::find(r.transcript.begin(), r.transcript.end(), "progress 10");
  ASSERT_LE(at + 4, r.transcript.end());
  EXPECT_EQ(std::vector<std::string>(at, at + 4),
            (std::vector<std::string>{"progress 10", "escape", "progress 20", "cancel"}));
  EXPECT_EQ(r.transcript.back(), "error_text " + testhost::quote_text(r.error_text));
}

TEST_F(TesthostEndToEnd, InjectedWindowFailureEndsInitWith9) {
  testhost::options o;
  o.inject_failures = STANDIN_FAIL_CREATE_WINDOW;
  const auto r = testhost::run_import(fixture, write("g.fix", "plgn 3\n"), o);
  EXPECT_EQ(r.init_status, 9);
  EXPECT_TRUE(r.requests.empty());
  // The next import starts from a clean stand-in.
  const auto again = testhost::run_import(fixture, write("h.fix", "plgn 3\n"));
  EXPECT_TRUE(again.ok());
  EXPECT_EQ(again.of("plgn").size(), 1u);
}

// A script for a dialog that did not run (the base id where the country's
// block ran) is warned about on stderr, naming the dialogs that ran.
TEST_F(TesthostEndToEnd, ProgramWarnsOfADialogScriptThatMatchedNothing) {
  const std::string file = write("w.fix", "plgn 3\n");
  std::string err;
  run("--plugin " + fixture + " --dialog 128=enter " + file, &err, true);
  EXPECT_NE(err.find("warning: the script for dialog 128 matched no dialog that ran (dialogs run: 628)"),
            std::string::npos)
      << err;
  // run() clears err first, so the empty text below cannot be hiding the earlier warning. Without
  // --country the fixture opens dialog 628, with country 0 it opens 128.
  run("--plugin " + fixture + " --dialog 628=enter " + file, &err, true);
  EXPECT_EQ(err, "");
  run("--plugin " + fixture + " --country 0 --dialog 128=enter " + file, &err, true);
  EXPECT_EQ(err, "");
  const auto r = testhost::run_import(fixture, file);
  EXPECT_EQ(r.dialogs_run, (std::vector<std::int32_t>{628}));
}

// Without kept records the transcript is streamed as the import runs, with
// the same lines, breaches included, and nothing of the requests is kept.
TEST_F(TesthostEndToEnd, StreamedTranscriptEqualsTheKeptOne) {
  const std::string file = write("s.fix", "shad\nplgn 3\nprogress 40\nplgn 1\nprogress 150\nplgn 2\n");
  const auto kept = testhost::run_import(fixture, file);
  // Without a breach in the input, the comparison of breaches at the end would pass on two empty
  // lists.
  ASSERT_FALSE(kept.breaches.empty());
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  testhost::options o;
  o.keep_records = false;
  o.keep_transcript = false;
  o.transcript_stream = stream;
  const auto streamed = testhost::run_import(fixture, file, o);
  std::string text, expected;
  // Goes back to the start and also allows reading after writing on the same stream.
  std::rewind(stream);
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, stream)) > 0;) text.append(buf, n);
  std::fclose(stream);
  for (const std::string& line : kept.transcript) expected += line + "\n";
  EXPECT_EQ(text, expected);
  EXPECT_TRUE(streamed.requests.empty());
  EXPECT_TRUE(streamed.transcript.empty());
  // Requests are counted even when their records are dropped.
  EXPECT_EQ(streamed.request_count, kept.requests.size());
  EXPECT_EQ(streamed.breaches, kept.breaches);
}

TEST_F(TesthostEndToEnd, MissingPluginFileIsALoadFailure) {
  const auto r = testhost::run_import(dir_ + "/none.plg", write("f.fix", ""));
  EXPECT_FALSE(r.loaded);
  EXPECT_EQ(r.load_status, 8);
  // The import returned before init, so all three statuses are still -1.
  EXPECT_FALSE(r.ok());
}

}  // namespace
