// The Varo plug-in: fills its scale-factor dialog record without showing it,
// then reads the model file named by the import record and sends its
// shaders, lights, cameras and objects to the host.
#include "vmd_exporter.h"
#include "vmd_reader.h"

#include "import_support.h"
#include "plug_skeleton.h"
#include "settings_dialogs.h"

#include <memory>
#include <new>

// TPlg_vmd_dlog: the scale dialog's record, filled but never shown.
typedef scale_record_v1 TPlg_vmd_dlog;

class PLUGBASE_API Plg_vmd_plug : public plug_skeleton {
 public:
  Plg_vmd_plug(HINSTANCE instance, quilan_callback* host) : plug_skeleton(instance, host) {}
  Plg_vmd_plug(const Plg_vmd_plug& other) = default;
  Plg_vmd_plug& operator=(const Plg_vmd_plug& other) = default;

  qlong init(std::uintptr_t record) override;
  qlong action(qulong unused) override;
  qlong terminate() override;
  qulong get_competence() override { return four_cc("VMDF"); }
  void get_filter_type(qulong* type, qulong* extension) override {
    if (type) *type = four_cc("VMDF");
    if (extension) *extension = four_cc(".vmd");
  }

 private:
  qlong control_dialog(qlong* ok, TPlg_vmd_dlog* record);
};

namespace {

// One import at a time per library.
struct vmd_import_state {
  quilan_callback* host = nullptr;
  std::unique_ptr<vmd::vmd_reader> reader;
  std::unique_ptr<vmd::model_exporter> exporter;
};
vmd_import_state vmd_state;

// Settings of the dialog record: kept for the import, used by nothing.
struct vmd_settings {
  qlong option;
  double scale;
};

qlong end_import() {
  vmd_state.reader.reset();    // closes the file
  vmd_state.exporter.reset();  // reports progress 100
  return 0;
}

qlong start_import(const vmd_settings&, const char* path, request_function, quilan_callback* host) {
  end_import();  // what an import without terminate left
  vmd_state.host = host;
  qlong status = 0;
  vmd_state.reader = vmd::vmd_reader::open(path, &status);
  if (!vmd_state.reader) return status;
  vmd_state.exporter.reset(new (std::nothrow) vmd::model_exporter(host));
  if (!vmd_state.exporter) {
    vmd_state.reader.reset();
    return vmd::status_no_memory;
  }
  return 0;
}

qlong run_import() {
  if (!vmd_state.reader || !vmd_state.exporter) return 0;
  const qlong status = vmd_state.reader->import_file(vmd_state.exporter.get());
  // A file that could not be read whole because a read failed says so.
  if (status == vmd::status_unreadable && vmd_state.reader->read_error())
    note_failure_reason(status, import_support::read_error_status);
  return status;
}

}  // namespace

qlong Plg_vmd_plug::control_dialog(qlong* ok, TPlg_vmd_dlog* record) {
  init_dialog_record(record, get_info_window(), 128, scale_dialog_proc_v1);
  *ok = 1;  // the dialog is never shown
  return 0;
}

qlong Plg_vmd_plug::init(std::uintptr_t record) {
  qlong r = base_init(record);
  if (r != 0) return r;
  TPlg_vmd_dlog dialog;
  qlong ok = 0;
  r = control_dialog(&ok, &dialog);
  if (r != 0) return r;
  if (!ok) return 13;
  // A missing or empty path is a file that cannot be opened.
  if (!take_path(record) || !*path) return vmd::status_not_opened;
  return start_import(vmd_settings{dialog.option, dialog.scale}, path, host_request(), host_object());
}

qlong Plg_vmd_plug::action(qulong) { return run_import(); }

qlong Plg_vmd_plug::terminate() {
  quilan_plug::terminate();
  return end_import();
}

PLUG_MAIN_ENTRY(Plg_vmd_plug)

namespace {

const standin_resources* vmd_resources() {
  static resource_table t;
  const char* const identity = "Varo 5 import plug-in\nReads the model files of the Varo modeller (.vmd)";
  for (int block = 0; block < 2; ++block) {
    t.common_error_texts(block);
    t.string(block, 101, "Varo 5");
    t.string(block, 102, identity);
  }
  t.status_text(0, vmd::status_unreadable,
                "The file could not be read whole: it is not a Varo 5 model file, it is of an older version, it "
                "holds no object, or it is damaged or cut short. What was read before the fault has been kept.");
  t.status_text(1, vmd::status_unreadable,
                "Le fichier n'a pas pu être lu en entier : ce n'est pas un modèle Varo 5, il est d'une version "
                "plus ancienne, il ne contient aucun objet, ou il est endommagé ou tronqué. Ce qui a été lu avant "
                "le défaut a été gardé.");
  // Status 3 of a read that failed.
  t.status_text(0, import_support::read_error_status, import_support::read_error_text_english);
  t.status_text(1, import_support::read_error_status, import_support::read_error_text_french);
  t.status_text(0, vmd::status_no_memory,
                "Not enough memory to import the model: close other programs and try again.");
  t.status_text(1, vmd::status_no_memory,
                "Mémoire insuffisante pour importer le modèle : fermez d'autres programmes et réessayez.");
  // The shared texts after the plug-in's own (status_not_opened among them):
  // the first text of a status wins.
  t.common_status_texts(0).common_status_texts(1);
  t.dialog(0, 128, "template Dialog",
           {{STANDIN_DEFBUTTON, 1, "OK"},
            {STANDIN_BUTTON, 2, "Cancel"},
            {STANDIN_EDIT, 1000, ""},
            {STANDIN_STATIC, -1, "Scale Factor:"}});
  t.dialog(1, 128, "template Dialogue",
           {{STANDIN_DEFBUTTON, 1, "OK"},
            {STANDIN_BUTTON, 2, "Annuler"},
            {STANDIN_EDIT, 1000, ""},
            {STANDIN_STATIC, -1, "Facteur d'échelle :"}});
  return t.finish();
}

}  // namespace

STANDIN_EXPORT_RESOURCES_PTR(vmd_resources());
