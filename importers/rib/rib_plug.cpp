// The RIB plug-in: no settings dialog; reads the RenderMan RIB file named by
// the import record and sends its scene through a host_export.
#include "rib_export.h"
#include "rib_session.h"

#include "plug_skeleton.h"

#include <cstring>
#include <new>

// The dialog record the plug-in would show: the head, then the exporter's
// settings block of four words (all zero: the importer has no settings).
struct Trib_dlog {
  platform_dlogobj head;
  std::uint32_t settings[4];
};

class PLUGBASE_API quilan_fich : public plug_skeleton {
 public:
  quilan_fich(HINSTANCE instance, quilan_callback* host) : plug_skeleton(instance, host) {}
  quilan_fich(const quilan_fich& other) = default;  // the exporter pointer, not the object
  quilan_fich& operator=(const quilan_fich& other) = default;

  qlong init(std::uintptr_t record) override;
  qlong action(qulong unused) override;
  qlong terminate() override;
  qulong get_competence() override { return four_cc(".rib"); }
  void get_filter_type(qulong* type, qulong* extension) override {
    if (type) *type = four_cc("TEXT");
    if (extension) *extension = four_cc(".rib");
  }

  qlong control_dialog(qlong* ok, Trib_dlog* record) {
    (void)record;
    *ok = 1;
    return 0;
  }

 private:
  rib::ql_export* exporter = nullptr;
};

qlong quilan_fich::init(std::uintptr_t record) {
  const qlong r = base_init(record);
  if (r != 0) return r;
  Trib_dlog dialog;
  std::memset(&dialog, 0, sizeof dialog);
  qlong ok = 0;
  const qlong shown = control_dialog(&ok, &dialog);
  if (shown != 0) return shown;
  if (!ok) return 13;
  if (!take_path(record)) return rib::status_not_opened;
  delete exporter;  // one left by an init without terminate
  exporter = new (std::nothrow) rib::host_export(host_object());
  if (!exporter) return rib::status_no_exporter;
  exporter->init(dialog.settings);
  const qlong s = rib::rib_session_init(path, exporter);
  return s < 0 ? s : 0;
}

qlong quilan_fich::action(qulong) { return rib::rib_session_run(); }

qlong quilan_fich::terminate() {
  quilan_plug::terminate();
  if (exporter) {
    exporter->end();
    delete exporter;
    exporter = nullptr;
  }
  return rib::rib_session_free();
}

PLUG_MAIN_ENTRY(quilan_fich)

namespace {

const standin_resources* rib_resources() {
  static resource_table t;
  const char* const identity = "RenderMan RIB import plug-in for Quilan\nReads ASCII RIB scenes (.rib)";
  for (int block = 0; block < resource_table::blocks; ++block) {
    t.common_error_texts(block);
    t.string(block, 101, "RIB");
    t.string(block, 102, block == 9 ? "Πρόσθετο εισαγωγής RenderMan RIB για το Quilan" : identity);
  }
  t.status_text(0, 9,
                "Not enough memory: the importer, or the host for a quadric surface, could not get the memory "
                "it needed.")
      .status_text(1, 9,
                   "Mémoire insuffisante : l'importateur, ou l'hôte pour une surface quadrique, n'a pas obtenu la "
                   "mémoire nécessaire.")
      .status_text(0, 14, "The import was cancelled.")
      .status_text(1, 14, "L'importation a été annulée.");
  return t.finish();
}

}  // namespace

STANDIN_EXPORT_RESOURCES_PTR(rib_resources());
