// The GS1 plug-in: asks for a scale factor, then reads the ARC+ GS1 stream.
#include "gs1_reader.h"

#include "import_support.h"
#include "plug_skeleton.h"
#include "settings_dialogs.h"

// TGS1_Dialog: the record of the scale dialog 128.
typedef scale_record_v2 TGS1_Dialog;

// The import runs as init, action, terminate. Init opens the shared session, action reads it and
// terminate closes it, so the steps depend on that order.
class PLUGBASE_API GS1_plug : public plug_skeleton {
 public:
  GS1_plug(HINSTANCE instance, quilan_callback* host) : plug_skeleton(instance, host) {}
  GS1_plug(const GS1_plug& other) = default;
  GS1_plug& operator=(const GS1_plug& other) = default;

  qlong init(std::uintptr_t record) override;
  qlong action(qulong unused) override;
  qlong terminate() override;
  qulong get_competence() override { return four_cc(".gs1"); }
  void get_filter_type(qulong* type, qulong* extension) override {
    // Either output may be null when the caller wants only the other.
    if (type) *type = four_cc("TEXT");
    if (extension) *extension = four_cc(".gs1");
  }

 private:
  qlong data_dialog(qlong* ok, TGS1_Dialog* dialog);
};

namespace {
// One import at a time per library; what is still open goes with the library.
struct gs1_module_state {
  ~gs1_module_state() { gs1::gs1_close(session); }
  gs1::session session;
};
gs1_module_state gs1_module;
// An alias for the session inside the module object, so whatever the methods open is what that
// object's destructor closes.
gs1::session& gs1_state = gs1_module.session;
}  // namespace

// The user's answer comes back through ok, while the return value is 0 even when the dialog was
// declined. Init turns a zero answer into status 13.
qlong GS1_plug::data_dialog(qlong* ok, TGS1_Dialog* dialog) {
  init_dialog_record(dialog, get_info_window(), 128);
  show_intl_dialog(&dialog->head);
  *ok = dialog->head.result;
  return 0;
}

// The dialog comes before the path and the file, so declining it ends with 13 without opening
// anything. The previous session is closed only once settings and path are both there, since
// gs1_open reuses the same session object.
qlong GS1_plug::init(std::uintptr_t record) {
  qlong r = base_init(record);
  if (r != 0) return r;
  TGS1_Dialog dialog;
  qlong ok = 0;
  r = data_dialog(&ok, &dialog);
  if (r != 0) return r;
  if (!ok) return 13;
  if (!take_path(record)) return 2;
  gs1::gs1_close(gs1_state);  // what an import without terminate left open
  return gs1::gs1_open(gs1_state, dialog.scale, path, host_request(), host_object());
}

qlong GS1_plug::action(qulong) {
  // The raw result is kept beside the status because gs1_import_status folds bad data, a truncated
  // file and a failed read into 3. Only the raw value can still tell that the read itself failed,
  // which selects a different explanation below.
  const qlong read = gs1::gs1_read(gs1_state);
  const qlong status = gs1::gs1_import_status(read);
  if (read == gs1::read_failed) note_failure_reason(status, import_support::read_error_status);
  return status;
}

// The session is closed even when the base class reports an error, so the file is not left open.
// The base error wins; otherwise the result of closing is returned, for example 7 when closing
// fails.
qlong GS1_plug::terminate() {
  qlong r = quilan_plug::terminate();
  qlong closed = gs1::gs1_close(gs1_state);
  return r != 0 ? r : closed;
}

PLUG_MAIN_ENTRY(GS1_plug)

namespace {

// Fills one table with the strings, status texts and dialog of every language block. The table is
// static so that it outlives the call that builds it.
const standin_resources* gs1_resources() {
  static resource_table t;
  const char* const identity = "Arc+ GS1 import plug-in\nReads the GS1 files of ARC+";
  for (int block = 0; block < resource_table::blocks; ++block) {
    t.common_error_texts(block);
    t.string(block, 101, block == 2 ? "ARC+ (.GS1)" : "Arc+ (.gs1)");
    // Block 11 keeps its identity text under 5620, so it shows block 0's.
    t.string(block, block == 11 ? 120 : 102, identity);
  }
  // Every status the import can end with has a text of its own.
  t.common_status_texts(0)
      .common_status_texts(1)
      .status_text(0, 3,
                   "The file is not a complete GS1 file: it is empty, it ends inside a record, or it holds a value "
                   "that is not a number (or a negative vertex count). The records before the fault were imported.")
      .status_text(1, 3,
                   "Le fichier n'est pas un fichier GS1 complet : il est vide, il s'arrête au milieu d'un "
                   "enregistrement, ou il contient une valeur qui n'est pas un nombre (ou un nombre de sommets "
                   "négatif). Les enregistrements avant l'erreur ont été importés.")
      // Status 3 of a read that failed.
      .status_text(0, import_support::read_error_status, import_support::read_error_text_english)
      .status_text(1, import_support::read_error_status, import_support::read_error_text_french);
  struct dialog_texts {
    const char *caption, *defaults, *convert, *label;
  };
  const dialog_texts en = {"Conversion Options", "Default values", "Convert", "Scale factor :"};
  // Differs from en only in the small "o" of "options"; block 0 uses en and the other English
  // blocks use this one.
  const dialog_texts en_other = {"Conversion options", "Default values", "Convert", "Scale factor :"};
  // Indexed by block number, so the order matters: 1 is French, 2 Japanese, 3 German, 8 Spanish
  // and 9 Greek. Were the block count raised without new rows here, the added entries would hold
  // null pointers.
  const dialog_texts texts[resource_table::blocks] = {
      en,
      {"Options de conversion", "Valeurs par défaut", "Convertir", "Facteur d'échelle :"},
      {"GS1を開く", "デフォルト設定", "OK", "変換スケール："},
      {"Konvertierungsoptionen", "Vorgabe", "OK", "skalierung"},
      en_other,
      en_other,
      en_other,
      en_other,
      {"Opciones de Conversión", "Defecto", "Convertir", "Factor de escala :"},
      {"Eισαγωγή Zulmira", "Προκαθορισμένες", "Mετατροπή", "Συντ. ΚΛΙΜΑΚΑΣ :"},
      en_other,
      en_other,
  };
  for (int block = 0; block < resource_table::blocks; ++block) {
    const dialog_texts& d = texts[block];
    // Control numbers and their order are the same in every block and only the wording changes, so
    // code that looks up a control by number works in any language. The edit field 1006 starts
    // empty here.
    t.dialog(block, 128, d.caption,
             {{STANDIN_STATIC, -1, d.label},
              {STANDIN_EDIT, 1006, ""},
              {STANDIN_DEFBUTTON, 1002, d.convert},
              {STANDIN_BUTTON, 2, d.defaults}});
  }
  return t.finish();
}

}  // namespace

STANDIN_EXPORT_RESOURCES_PTR(gs1_resources());
