// The test host's driver: finds plug-ins, loads one, creates its object with
// a scriptable callback object and runs one import through the recorder.
#include "testhost.h"

#include "portlayer.h"
#include "quilan_callback.h"
#include "quilan_plug.h"
#include "standin_control.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>

#ifndef QUILAN_DEFAULT_PLUGIN_DIR
#define QUILAN_DEFAULT_PLUGIN_DIR "plugins"
#endif

namespace testhost {

namespace {

// The recorder of the import under way: `request` is a plain function with no
// context, so there is one import at a time per process.
recorder* current = nullptr;

// Dialogs run since the last look, shown in the transcript as the last of them
// ("dialog ID end=V", with the texts of the host's error dialog).
int dialogs_seen = 0;
// The stand-in's count of dialogs run, read in place before every event.
const int* dialogs_run = standin_dialog_counter();
constexpr std::int32_t error_dialog_id = 103;

// The rare case of note_dialogs: a dialog ran since the last look.
[[gnu::noinline]] void report_dialogs(int count) {
  if (count - dialogs_seen > 1) current->add_line("dialogs_unseen " + std::to_string(count - dialogs_seen - 1));
  dialogs_seen = count;
  standin_dialog_report report{};
  if (!standin_last_dialog(&report)) return;
  std::string line = "dialog " + std::to_string(report.dialog_id) + " end=" + std::to_string(report.end_value);
  if (report.ended_by_cap) line += " step_cap";
  if (report.dialog_id == error_dialog_id) {
    const char* names[] = {"module", "message", "status"};
    for (int i = 0; i < 3; ++i) {
      const char* text = standin_last_dialog_control(1000 + i, 0);
      line += std::string(" ") + names[i] + "=" + (text ? quote_text(text) : std::string("NULL"));
    }
  }
  current->add_line(line);
}

// Before every event of the import.
inline void note_dialogs() {
  const int count = *dialogs_run;
  if (current && count != dialogs_seen) report_dialogs(count);
}

// The plug-in's dialogs that ran (the host's error dialog aside), from the
// stand-in's event log: "dialog ID init".
void collect_dialogs(import_result& res) {
  const int n = standin_event_count();
  for (int i = 0; i < n; ++i) {
    const char* e = standin_event(i);
    int id = 0, used = 0;
    if (!e || std::sscanf(e, "dialog %d init%n", &id, &used) != 1 || used == 0 || e[used] != '\0') continue;
    if (id == error_dialog_id) continue;
    if (std::find(res.dialogs_run.begin(), res.dialogs_run.end(), id) == res.dialogs_run.end())
      res.dialogs_run.push_back(id);
  }
}

[[gnu::noinline]] qlong request_after_dialogs(recorder* rec, void* record, qulong code) {
  report_dialogs(*dialogs_run);
  return rec->request(record, code);
}

qlong host_request(void* record, qulong code) {
  recorder* rec = current;
  if (!rec) return 0;
  if (*dialogs_run != dialogs_seen) return request_after_dialogs(rec, record, code);
  return rec->request(record, code);
}

class host_callback final : public quilan_callback {
 public:
  host_callback() { request = &host_request; }
  ~host_callback() = default;

  qlong progress(qlong percent) override {
    if (!current) return 0;
    note_dialogs();
    if (escape_at > 0 && current->progress_count() + 1 == escape_at) {
      HWND info = plug ? plug->get_info_window() : nullptr;
      PostMessageA(info, WM_KEYDOWN, VK_ESCAPE, 0);
      current->add_line("escape");
    }
    return current->progress(percent);
  }
  HMODULE error_module() override { return module; }
  qlong cancel() override {
    note_dialogs();
    if (current) current->cancel();
    return 0;
  }
  void* allocate(qlong size) override {
    note_dialogs();
    return current ? current->allocate(size) : nullptr;
  }

  quilan_plug* plug = nullptr;
  HMODULE module = nullptr;
  int escape_at = 0;
};

// Plug-in objects and the callbacks they were given stay alive for the
// process: the objects are the host's and may keep their host pointer. The
// lists are never destroyed, so that they are still there at exit.
std::vector<std::unique_ptr<host_callback>>& callbacks() {
  static auto* all = new std::vector<std::unique_ptr<host_callback>>;
  return *all;
}
std::vector<quilan_plug*>& objects() {
  static auto* all = new std::vector<quilan_plug*>;
  return *all;
}

// The host program's own resources: the error dialog that os_err_message opens.
const standin_dialog_item error_dialog_items[] = {
    {STANDIN_STATIC, 1000, ""},
    {STANDIN_STATIC, 1001, ""},
    {STANDIN_STATIC, 1002, ""},
    {STANDIN_DEFBUTTON, 1, "OK"},
};
const standin_dialog host_dialogs[] = {{103, "Error", error_dialog_items, 4}};
const standin_resources host_resources = {nullptr, 0, host_dialogs, 1};

void register_host_resources() { standin_set_module_resources(GetModuleHandleA(nullptr), &host_resources); }

std::string base_name(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

char* heap_copy(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (p) std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// Loads a plug-in and creates its object; NULL on failure (status in *status).
quilan_plug* create_plugin(const std::string& path, qlong* status, std::string* error_text, host_callback** cb_out) {
  os_spec spec{heap_copy(path)};
  void* entry = nullptr;
  HINSTANCE module = nullptr;
  char error[OS_ERROR_TEXT_SIZE] = {0};
  *status = spec.path ? os_get_dll(&spec, &entry, &module, error) : 8;
  std::free(spec.path);
  error[sizeof error - 1] = '\0';
  if (error_text) *error_text = error;
  if (*status != 0 || !entry) {
    if (*status == 0) *status = 8;
    return nullptr;
  }
  auto cb = std::make_unique<host_callback>();
  cb->module = module;
  quilan_plug* plug = reinterpret_cast<main_entry_function>(entry)(module, cb.get());
  cb->plug = plug;
  if (cb_out) *cb_out = cb.get();
  callbacks().push_back(std::move(cb));
  if (plug) objects().push_back(plug);
  return plug;
}

// Calls a text-writing operation on a buffer with a guard zone behind it.
template <class F>
std::string guarded_text(std::size_t size, const char* what, recorder& rec, F call) {
  constexpr std::size_t guard = 512;
  std::vector<char> buf(size + guard, '\x5A');
  std::fill(buf.begin(), buf.begin() + std::ptrdiff_t(size), '\0');
  call(buf.data());
  for (std::size_t i = size; i < buf.size(); ++i)
    if (buf[i] != '\x5A') {
      rec.breach(std::string(what) + " wrote past its " + std::to_string(size) + "-byte buffer");
      break;
    }
  return std::string(buf.data(), strnlen(buf.data(), size));
}

std::string extension_of(qulong ext) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = char(ext >> shift);
    if (c == '\0') break;
    s += char(std::tolower(static_cast<unsigned char>(c)));
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::vector<std::string>* found_sink = nullptr;

void collect_plugin(os_spec* file, qlong) {
  if (!file) return;
  if (file->path && found_sink) found_sink->push_back(file->path);
  std::free(file->path);
  std::free(file);
}

}  // namespace

std::string plugin_dir() {
  const char* env = std::getenv("QUILAN_PLUGIN_DIR");
  return env && *env ? std::string(env) : std::string(QUILAN_DEFAULT_PLUGIN_DIR);
}

std::vector<std::string> find_plugins(const std::string& folder) {
  std::vector<std::string> found;
  std::string path = folder;
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  os_spec spec{heap_copy(path)};
  if (!spec.path) return found;
  found_sink = &found;
  os_folder_browser(&spec, &collect_plugin, 0);
  found_sink = nullptr;
  std::free(spec.path);
  std::sort(found.begin(), found.end());
  return found;
}

std::string error_text_of(const std::string& plugin_path, qlong status, qlong country) {
  qlong load = 0;
  quilan_plug* plug = create_plugin(plugin_path, &load, nullptr, nullptr);
  if (!plug) return std::string();
  if (country >= 0) plug->set_host_country(country);
  recorder rec;
  return guarded_text(512, "get_error_text", rec, [&](char* t) { plug->get_error_text(status, t); });
}

std::string plugin_for(const std::string& file, const std::string& folder) {
  const std::string name = base_name(file);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  std::string want = name.substr(dot);
  for (char& c : want) c = char(std::tolower(static_cast<unsigned char>(c)));
  // An extension code holds four characters: longer names users give these
  // files are found under the code of their format.
  if (want == ".iges") want = ".igs";
  for (const std::string& candidate : find_plugins(folder)) {
    qlong status = 0;
    quilan_plug* plug = create_plugin(candidate, &status, nullptr, nullptr);
    if (!plug) continue;
    qulong type = 0, ext = 0;
    plug->get_filter_type(&type, &ext);
    if (ext != 0 && extension_of(ext) == want) return candidate;
  }
  return "";
}

import_result run_import(const std::string& plugin_path, const std::string& file, const options& opts) {
  standin_reset();
  register_host_resources();
  recorder rec(opts);
  standin_script_dialog(error_dialog_id, "click 1");
  if (opts.inject_failures) standin_inject_failures(opts.inject_failures);
  for (const auto& [id, script] : opts.dialog_scripts)
    if (standin_script_dialog(id, script.c_str()) != 0)
      rec.breach("dialog script for " + std::to_string(id) + " does not parse: " + quote_text(script));

  rec.add_line("plugin " + base_name(plugin_path));
  dialogs_seen = standin_dialog_count();
  qlong status = 0;
  std::string load_error;
  host_callback* cb = nullptr;
  current = &rec;
  quilan_plug* plug = create_plugin(plugin_path, &status, &load_error, &cb);
  import_result& res = rec.result();
  res.load_status = status;
  res.loaded = status == 0;
  if (!res.loaded) {
    rec.add_line("load " + std::to_string(status) + " " + quote_text(load_error));
    current = nullptr;
    return std::move(res);
  }
  if (!plug) {
    rec.add_line("main_entry NULL");
    current = nullptr;
    return std::move(res);
  }
  res.created = true;
  cb->escape_at = opts.escape_before_progress;
  if (opts.country >= 0) plug->set_host_country(opts.country);

  rec.add_line("name " + quote_text(guarded_text(260, "get_name", rec, [&](char* t) { plug->get_name(t); })));
  note_dialogs();
  rec.add_line("kind " + four_cc_text(qulong(plug->get_kind())));
  rec.add_line("competence " + four_cc_text(plug->get_competence()));
  qulong type = 0, ext = 0;
  plug->get_filter_type(&type, &ext);
  rec.add_line("filter type=" + four_cc_text(type) + " extension=" + four_cc_text(ext));

  // The import record and its path stay alive until terminate has returned.
  std::vector<char> path(file.begin(), file.end());
  path.push_back('\0');
  import_record record{path.data()};
  bool have_error = false;
  auto note = [&](qlong s) {
    if (s != 0 && !have_error) {
      have_error = true;
      res.error_text = guarded_text(512, "get_error_text", rec, [&](char* t) { plug->get_error_text(s, t); });
    }
    note_dialogs();
  };
  res.init_status = plug->init(reinterpret_cast<std::uintptr_t>(&record));
  note(res.init_status);
  collect_dialogs(res);  // settings dialogs run in init, while the event log is short
  const bool action_called = res.init_status == 0;
  const bool terminate_called = action_called || opts.call_terminate_after_failed_init;
  if (action_called) {
    res.action_status = plug->action(0);
    note(res.action_status);
  }
  if (terminate_called) {
    res.terminate_status = plug->terminate();
    note(res.terminate_status);
  }
  rec.finish();
  current = nullptr;
  collect_dialogs(res);

  rec.add_line("init " + std::to_string(res.init_status));
  if (action_called) rec.add_line("action " + std::to_string(res.action_status));
  if (terminate_called) rec.add_line("terminate " + std::to_string(res.terminate_status));
  if (have_error) rec.add_line("error_text " + quote_text(res.error_text));
  return std::move(res);
}

}  // namespace testhost
