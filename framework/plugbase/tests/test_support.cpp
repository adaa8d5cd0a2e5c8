#include "test_support.h"

#include <cstring>
#include <new>

namespace plugtest {

host_log& log() {
  static host_log l;
  return l;
}

// The code is unpacked high byte first into four characters. Points are copied, so the log does
// not depend on the caller's record.
static qlong record_request(void* record, qulong code) {
  sent_request r;
  char c[5] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code), 0};
  r.code = c;
  if (code == req::plgn || code == req::plin) {
    auto* p = static_cast<polygon_record*>(record);
    r.npoints = p->npoints;
    r.points.assign(p->points, p->points + p->npoints);
  }
  host_log& l = log();
  // Taken before the push, so the first request gets answer 0.
  const std::size_t n = l.requests.size();
  l.requests.push_back(r);
  return n < l.request_answers.size() ? l.request_answers[n] : 0;
}

test_host::test_host() { request = record_request; }

qlong test_host::progress(qlong percent) {
  log().progress.push_back(percent);
  return log().progress_answer;
}

HMODULE test_host::error_module() {
  ++log().error_module_calls;
  return module_for_errors;
}

qlong test_host::cancel() {
  ++log().cancels;
  return 0;
}

void* test_host::allocate(qlong size) { return size > 0 ? ::operator new(std::size_t(size), std::nothrow) : nullptr; }

static const standin_dialog_item error_items[] = {
    {STANDIN_STATIC, 1000, ""},
    {STANDIN_STATIC, 1001, ""},
    {STANDIN_STATIC, 1002, ""},
    {STANDIN_DEFBUTTON, 1, "OK"},
};
// The counts 4 and 1 are written by hand and must follow the arrays.
static const standin_dialog host_dialogs[] = {{103, "Error", error_items, 4}};
static const standin_resources host_resources = {nullptr, 0, host_dialogs, 1};

void reset_world() {
  standin_reset();
  standin_set_module_resources(GetModuleHandleA(nullptr), &host_resources);
  log() = host_log{};
}

HMODULE make_module(const standin_resources* resources) {
  static int serial = 0;
  std::string path = "/tmp/plugbase_test_module_" + std::to_string(++serial) + ".plg";
  return standin_create_module(path.c_str(), resources);
}

std::vector<std::string> events_starting(const std::string& prefix) {
  std::vector<std::string> out;
  for (int i = 0; i < standin_event_count(); ++i) {
    const char* e = standin_event(i);
    if (e && std::strncmp(e, prefix.c_str(), prefix.size()) == 0) out.push_back(e);
  }
  return out;
}

int dialog_runs(int id) {
  // The trailing " init" keeps id 10 from also matching dialog 103.
  return int(events_starting("dialog " + std::to_string(id) + " init").size());
}

}  // namespace plugtest
