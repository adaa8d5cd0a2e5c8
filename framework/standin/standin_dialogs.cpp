// Modal dialogs without a person: the template's controls are built, the
// procedure gets WM_INITDIALOG, then the steps scripted for the dialog are
// played as real messages until the procedure ends it. Enter follows while
// it stays open; a step cap ends a dialog that never closes.
#include "standin_internal.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

using namespace standin;

namespace {

// Text that is all white space gives an empty string. The casts matter because isspace is
// undefined for negative char values.
std::string trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Reads a decimal id (signed, 32 bits) at the start of s; the rest goes to `rest`.
bool read_int(const std::string& s, std::int32_t* out, std::string* rest) {
  const char* p = s.c_str();
  char* end = nullptr;
  // strtoll sets errno only on failure, so an old value would look like an overflow.
  errno = 0;
  long long v = std::strtoll(p, &end, 10);
  if (end == p || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  // The number must end at white space or the end of the text: "12abc" is refused, "12 abc" gives
  // 12 and "abc". The outputs are written only on success.
  if (*end && !std::isspace(static_cast<unsigned char>(*end))) return false;
  *out = std::int32_t(v);
  *rest = trim(end);
  return true;
}

// Turns one step into its record: "Check 7 1" becomes CHECK with id 7 and value 1. The keyword may
// be in any case, while the arguments keep theirs. On false the step may be half filled and must
// be thrown away.
bool parse_step(const std::string& raw, script_step* step) {
  std::string s = trim(raw);
  std::size_t sp = 0;
  while (sp < s.size() && !std::isspace(static_cast<unsigned char>(s[sp]))) ++sp;
  std::string word = s.substr(0, sp);
  for (char& c : word) c = char(std::tolower(static_cast<unsigned char>(c)));
  std::string args = trim(s.substr(sp));
  std::string rest;
  // Extra words after "escape" or "enter" match no branch, so the step is refused.
  if (word == "escape" && args.empty()) {
    step->op = script_step::ESCAPE;
    return true;
  }
  if (word == "enter" && args.empty()) {
    step->op = script_step::ENTER;
    return true;
  }
  if (word == "click") {
    step->op = script_step::CLICK;
    return read_int(args, &step->id, &rest) && rest.empty();
  }
  if (word == "check") {
    step->op = script_step::CHECK;
    if (!read_int(args, &step->id, &rest)) return false;
    if (rest != "0" && rest != "1") return false;
    step->value = rest == "1";
    return true;
  }
  if (word == "set") {
    step->op = script_step::SET;
    if (!read_int(args, &step->id, &rest)) return false;
    // "set 5" alone is valid and empties the control. The text has lost its outer white space and
    // can't hold a semicolon, which separates steps.
    step->text = rest;
    return true;
  }
  return false;
}

const standin_dialog* find_template(const standin_module* m, std::int32_t id) {
  const standin_resources* r = m->resources;
  if (!r || !r->dialogs) return nullptr;
  for (std::size_t i = 0; i < r->ndialogs; ++i)
    if (r->dialogs[i].id == id) return &r->dialogs[i];
  return nullptr;
}

// Looks at direct children in order and takes the first live control with the id, so a later
// duplicate can't be reached. A NULL dialog is accepted, which lets callers pass the result of
// live_window unchecked.
standin_window* control_of(standin_window* dialog, std::int32_t id) {
  if (!dialog) return nullptr;
  for (standin_window* c : dialog->children)
    if (c->alive && c->control && c->ctrl_id == id) return c;
  return nullptr;
}

standin_window* live_dialog(HWND w) {
  standin_window* d = live_window(w);
  return d && d->dialog ? d : nullptr;
}

std::string control_text(const standin_window* c) {
  // A checkbox is recorded by its state, not its caption.
  if (c->ctrl_kind == STANDIN_CHECKBOX) return (c->check & BST_CHECKED) ? "1" : "0";
  return c->title;
}

// Where ids repeat, the first control's text is kept, in line with control_of.
void snapshot(standin_window* dialog, std::map<std::int32_t, std::string>* out) {
  out->clear();
  for (standin_window* c : dialog->children)
    if (c->control && !out->count(c->ctrl_id)) (*out)[c->ctrl_id] = control_text(c);
}

// Calls the procedure directly instead of using the queue, so its effects are complete on return.
// The message goes out even if no control has the id; lparam is then NULL.
void command(standin_window* dialog, std::int32_t id, WPARAM code) {
  standin_window* c = control_of(dialog, id);
  if (!dialog->dlgproc) return;
  dialog->dlgproc(dialog, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(c));
}

// The first live default button answers Enter; without one IDOK is sent, whether or not such a
// control exists.
std::int32_t enter_id(standin_window* dialog) {
  for (standin_window* c : dialog->children)
    if (c->alive && c->control && c->ctrl_kind == STANDIN_DEFBUTTON) return c->ctrl_id;
  return IDOK;
}

void play(standin_window* dialog, const script_step& s) {
  switch (s.op) {
    case script_step::SET:
      // A missing control makes this step do nothing, but it still counts as played.
      if (standin_window* c = control_of(dialog, s.id)) {
        // Changed before the notification, so a procedure that reads the text in response sees the
        // new one.
        c->title = s.text;
        command(dialog, s.id, EN_CHANGE);
      }
      break;
    case script_step::CHECK:
      if (standin_window* c = control_of(dialog, s.id)) {
        UINT want = s.value ? BST_CHECKED : BST_UNCHECKED;
        // Only a real change is reported: checking a box that is already checked sends nothing.
        if (c->check != want) {
          c->check = want;
          command(dialog, s.id, BN_CLICKED);
        }
      }
      break;
    case script_step::CLICK:
      // A checkbox flips before the procedure hears of the click, so the handler reads the new
      // state. Other controls, and ids with no control, just get the message.
      if (standin_window* c = control_of(dialog, s.id))
        if (c->ctrl_kind == STANDIN_CHECKBOX) c->check = (c->check & BST_CHECKED) ? BST_UNCHECKED : BST_CHECKED;
      command(dialog, s.id, BN_CLICKED);
      break;
    case script_step::ESCAPE:
      command(dialog, IDCANCEL, BN_CLICKED);
      break;
    case script_step::ENTER:
      command(dialog, enter_id(dialog), BN_CLICKED);
      break;
  }
}

}  // namespace

STANDIN_API int standin_script_dialog(std::int32_t dialog_id, const char* script) {
  if (!script) return -1;
  // Steps are gathered here first, so one bad step returns -1 and leaves the dialog's earlier
  // script in force.
  std::vector<script_step> steps;
  std::string all = script;
  std::size_t start = 0;
  // The last part has no semicolon, so its end is the text's end and start then passes it, which
  // stops the loop. Empty parts are skipped, so "enter;;" is one step.
  while (start <= all.size()) {
    std::size_t semi = all.find(';', start);
    if (semi == std::string::npos) semi = all.size();
    std::string part = trim(all.substr(start, semi - start));
    if (!part.empty()) {
      script_step step;
      if (!parse_step(part, &step)) return -1;
      steps.push_back(step);
    }
    start = semi + 1;
  }
  // Replaces the earlier script. An empty script is stored as well, and then hides the fallback
  // under id 0.
  st().scripts[dialog_id] = std::move(steps);
  return 0;
}

STANDIN_API void standin_clear_dialog_scripts(void) { st().scripts.clear(); }

STANDIN_API INT_PTR DialogBoxParamA(HINSTANCE instance, const char* template_id, HWND owner, DLGPROC proc,
                                    LPARAM param) {
  standin_module* m = instance ? valid_module(instance) : program_module();
  // The template is named by a small number carried in the pointer, so it must not be read as a
  // string.
  std::uintptr_t raw_id = reinterpret_cast<std::uintptr_t>(template_id);
  if (!m || raw_id > 0xFFFF) {  // only numeric templates exist here
    SetLastError(m ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_INVALID_HANDLE);
    return -1;
  }
  std::int32_t id = std::int32_t(raw_id & 0xFFFF);
  const standin_dialog* t = find_template(m, id);
  if (!t) {
    log_event("dialog " + std::to_string(id) + " missing");
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return -1;
  }
  // Tested after the template is found, so a missing template is still reported as missing. A
  // failure here isn't counted as a dialog run.
  if (failing(STANDIN_FAIL_CREATE_WINDOW)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return -1;
  }
  state& s = st();
  ++s.dialogs_run;
  standin_window* d = new_child_window(nullptr);
  d->dialog = true;
  d->dialog_id = id;
  d->title = t->caption ? t->caption : "";
  d->instance = instance;
  d->dlgproc = proc;
  d->visible = true;
  d->parent = nullptr;
  (void)owner;  // the owner is only disabled while a real dialog runs
  d->window_rect = RECT{0, 0, 320, 240};
  // With the default insets the client area is 320 - 4 - 4 = 312 by 240 - 24 - 4 = 212.
  d->client_w = 320 - s.inset_l - s.inset_r;
  d->client_h = 240 - s.inset_t - s.inset_b;
  make_canvas(d, GetSysColor(15));
  // The controls are built before WM_INITDIALOG so that the procedure can fill them through
  // GetDlgItem and its kin.
  for (std::size_t i = 0; t->items && i < t->nitems; ++i) {
    const standin_dialog_item& it = t->items[i];
    standin_window* c = new_child_window(d);
    c->control = true;
    c->ctrl_kind = it.kind;
    c->ctrl_id = it.id;
    c->title = it.text ? it.text : "";
    c->instance = instance;
    c->visible = true;
  }

  // The return value isn't used. The procedure may already call EndDialog here; both loops below
  // then play nothing.
  if (proc) proc(d, WM_INITDIALOG, 0, param);
  log_event("dialog " + std::to_string(id) + " init");
  std::map<std::int32_t, std::string> at_init;
  // Taken after the procedure has run, so the record shows what it filled in, not the bare
  // template.
  if (d->alive) snapshot(d, &at_init);

  std::vector<script_step> steps;
  // Looked up after WM_INITDIALOG, so a script set by the procedure applies to this very run. The
  // script isn't used up and plays again next time. Id 0 holds the fallback for dialogs without
  // their own.
  auto sc = s.scripts.find(id);
  if (sc == s.scripts.end()) sc = s.scripts.find(0);
  if (sc != s.scripts.end()) steps = sc->second;  // a copy: nested dialogs may rescript

  int played = 0;
  for (const script_step& step : steps) {
    // Tested before each step, because the one before may have ended or destroyed the dialog.
    // Steps left over are dropped.
    if (d->ended || !d->alive || played >= STANDIN_DIALOG_STEP_CAP) break;
    play(d, step);
    ++played;
  }
  while (!d->ended && d->alive && played < STANDIN_DIALOG_STEP_CAP) {
    // A default step is ENTER. These share the count with the scripted steps, so the cap covers
    // both together.
    play(d, script_step{});
    ++played;
  }
  bool by_cap = false;
  if (!d->ended) {
    // The loops stop when the dialog has ended, is dead or has reached the cap, so alive and not
    // ended can only mean the cap. A window destroyed without EndDialog gets the value 0 but isn't
    // marked as capped.
    by_cap = d->alive;
    d->ended = true;
    d->end_value = 0;
  }
  std::map<std::int32_t, std::string> at_end;
  // Must come before destroy, while the controls can still be read.
  if (d->alive) snapshot(d, &at_end);
  INT_PTR value = d->end_value;
  if (by_cap) log_event("dialog " + std::to_string(id) + " step cap");
  log_event("dialog " + std::to_string(id) + " end " + std::to_string(value));
  if (d->alive) destroy(d);

  // Written only now, from locals, because a nested dialog fills the same report while this one
  // runs. The report thus describes the dialog that finished last, which is the outer one.
  s.have_report = true;
  s.report.dialog_id = id;
  s.report.ended_by_cap = by_cap ? 1 : 0;
  s.report.end_value = value;
  s.report.steps = played;
  s.report_init = std::move(at_init);
  s.report_end = std::move(at_end);
  return value;
}

STANDIN_API BOOL EndDialog(HWND dialog, INT_PTR result) {
  standin_window* d = live_dialog(dialog);
  if (!d) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The first result stands; a later call returns TRUE but changes nothing. The window isn't
  // destroyed here: DialogBoxParamA does that once the procedure has returned.
  if (!d->ended) {
    d->ended = true;
    d->end_value = result;
    log_event("end_dialog " + std::to_string(d->dialog_id) + " " + std::to_string(result));
  }
  return TRUE;
}

STANDIN_API HWND GetDlgItem(HWND dialog, int id) {
  // Works on a live window of any sort that has controls, not just on a dialog.
  standin_window* c = control_of(live_window(dialog), id);
  if (!c) SetLastError(ERROR_INVALID_HANDLE);
  return c;
}

STANDIN_API UINT GetDlgItemTextA(HWND dialog, int id, char* out, int size) {
  if (!out || size <= 0) return 0;
  // Cleared first, so a missing control leaves an empty string.
  out[0] = '\0';
  standin_window* c = control_of(live_window(dialog), id);
  if (!c) return 0;
  return UINT(GetWindowTextA(c, out, size));
}

STANDIN_API BOOL SetDlgItemTextA(HWND dialog, int id, const char* text) {
  standin_window* c = control_of(live_window(dialog), id);
  if (!c) return FALSE;
  // NULL empties the text. No EN_CHANGE is sent, unlike for a scripted "set".
  c->title = text ? text : "";
  return TRUE;
}

STANDIN_API LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam) {
  standin_window* c = control_of(live_window(dialog), id);
  if (!c) return 0;
  return SendMessageA(c, message, wparam, lparam);
}

STANDIN_API BOOL CheckDlgButton(HWND dialog, int id, UINT state) {
  standin_window* c = control_of(live_window(dialog), id);
  if (!c) return FALSE;
  // Stored as given, and the procedure gets no BN_CLICKED, unlike for a scripted "check".
  c->check = state;
  return TRUE;
}

STANDIN_API UINT IsDlgButtonChecked(HWND dialog, int id) {
  standin_window* c = control_of(live_window(dialog), id);
  // Other state bits are masked out, and a missing control reads as unchecked.
  return c ? (c->check & BST_CHECKED) : 0;
}

STANDIN_API int standin_last_dialog(standin_dialog_report* out) {
  // 0 means no dialog has finished since the start or the last reset. A NULL out just asks that
  // question.
  if (!st().have_report) return 0;
  if (out) *out = st().report;
  return 1;
}

STANDIN_API const char* standin_last_dialog_control(std::int32_t id, int when_ended) {
  auto& m = when_ended ? st().report_end : st().report_init;
  auto it = m.find(id);
  // NULL means the id wasn't recorded, while "" is a control with empty text. The pointer holds
  // until another dialog finishes or the state is reset.
  return it == m.end() ? nullptr : it->second.c_str();
}

STANDIN_API int standin_dialog_count(void) { return st().dialogs_run; }
// Points at the live counter, so the caller sees later runs, and a reset to 0, without asking
// again.
STANDIN_API const int* standin_dialog_counter(void) { return &st().dialogs_run; }
