// The GSR plug-in: reads ARC+ GSR entities into polygons with materials.
// It has no settings: coordinates are always multiplied by 100.
#include "gsr_import.h"

#include "import_support.h"
#include "plug_skeleton.h"
#include "settings_dialogs.h"

#include <cstdio>
#include <new>

// TGSR_Dialog: the record of dialog 128 (kept, never shown by init).
typedef scale_record_v2 TGSR_Dialog;

class PLUGBASE_API GSR_plug : public plug_skeleton {
 public:
  GSR_plug(HINSTANCE instance, quilan_callback* host) : plug_skeleton(instance, host) {}
  GSR_plug(const GSR_plug& other) = default;
  GSR_plug& operator=(const GSR_plug& other) = default;

  qlong init(std::uintptr_t record) override;
  qlong action(qulong unused) override;
  qlong terminate() override;
  qulong get_competence() override { return four_cc(".gsr"); }
  void get_filter_type(qulong* type, qulong* extension) override {
    if (type) *type = four_cc("TEXT");
    if (extension) *extension = four_cc(".gsr");
  }

 private:
  // Kept with the class; init does not ask for settings.
  qlong data_dialog(qlong* ok, TGSR_Dialog* dialog);
};

namespace {

// Lives as long as the library: the open file and the materials, whose
// library folder is read from the registry once, when the library is loaded.
struct gsr_reader_state {
  ~gsr_reader_state() {
    if (file) std::fclose(file);
  }
  std::FILE* file = nullptr;
  gsr_material_list materials;
};
gsr_reader_state gsr_reader;

double* gsr_scale = nullptr;
quilan_callback* gsr_host = nullptr;
request_function gsr_request = nullptr;

void close_import() {
  delete gsr_scale;
  gsr_scale = nullptr;
  if (gsr_reader.file) std::fclose(gsr_reader.file);
  gsr_reader.file = nullptr;
  gsr_material_clear(gsr_reader.materials);
}

}  // namespace

qlong GSR_plug::data_dialog(qlong* ok, TGSR_Dialog* dialog) {
  init_dialog_record(dialog, get_info_window(), 128);
  show_intl_dialog(&dialog->head);
  *ok = dialog->head.result;
  return 0;
}

qlong GSR_plug::init(std::uintptr_t record) {
  qlong r = base_init(record);
  if (r != 0) return r;
  if (!take_path(record)) return 2;
  close_import();  // what an import without terminate left open
  gsr_host = host_object();
  // Opened once; anything but a regular file (a folder, pipe or device) is refused at once.
  if (import_support::open_import_file(path, &gsr_reader.file) != import_support::open_result::ok) return 2;
  gsr_scale = new (std::nothrow) double(100.0);
  if (!gsr_scale) return 9;
  gsr_request = host_request();
  return 0;
}

qlong GSR_plug::action(qulong) {
  if (!gsr_scale) return 3;
  gsr_import im;
  im.file = gsr_reader.file;
  im.scale = *gsr_scale;
  im.request = gsr_request;
  im.host = gsr_host;
  im.materials = &gsr_reader.materials;
  const bool whole = gsr_read_all(im) != 0;
  // A failed read also looks like the end of the file.
  if (import_support::read_failed(im.file)) {
    note_failure_reason(3, import_support::read_error_status);
    return 3;
  }
  return whole ? 0 : 3;
}

qlong GSR_plug::terminate() {
  qlong r = quilan_plug::terminate();
  close_import();
  return r;
}

PLUG_MAIN_ENTRY(GSR_plug)

namespace {

const standin_resources* gsr_resources() {
  static resource_table t;
  t.common_error_texts(0)
      .common_status_texts(0)
      .status_text(0, 3,
                   "The file is not a valid GSR file: a line is malformed, an entity header lacks one of its keys, "
                   "or the file holds fewer entities than its first line counts. The entities before the fault "
                   "were imported.")
      .status_text(0, import_support::read_error_status, import_support::read_error_text_english)  // status 3
      .string(0, 101, "Arc+ (.gsr)")
      .string(0, 102, "Arc+ GSR import plug-in\nReads the GSR files of ARC+");
  t.dialog(0, 128, "Conversion Options",
           {{STANDIN_STATIC, -1, "Scale factor :"},
            {STANDIN_EDIT, 1006, ""},
            {STANDIN_DEFBUTTON, 1002, "Convert"},
            {STANDIN_BUTTON, 2, "Default values"}});
  return t.finish();
}

}  // namespace

STANDIN_EXPORT_RESOURCES_PTR(gsr_resources());
