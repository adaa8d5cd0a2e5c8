// The ElectricImage plug-in: no settings dialog; reads the FACT file named by
// the import record and sends one polyhedron per ELEM chunk.
#include "fact_reader.h"

#include "import_support.h"
#include "plug_skeleton.h"

class PLUGBASE_API FACT_plug : public plug_skeleton {
 public:
  FACT_plug(HINSTANCE instance, quilan_callback* host) : plug_skeleton(instance, host) {}
  FACT_plug(const FACT_plug& other) = default;
  FACT_plug& operator=(const FACT_plug& other) = default;

  qlong init(std::uintptr_t record) override;
  qlong action(qulong unused) override;
  qlong terminate() override;
  qulong get_competence() override { return four_cc("FACT"); }
  void get_filter_type(qulong* type, qulong* extension) override {
    if (type) *type = four_cc("FACT");
    if (extension) *extension = four_cc(".FAC");
  }
};

qlong FACT_plug::init(std::uintptr_t record) {
  qlong r = base_init(record);
  if (r != 0) return r;
  if (!take_path(record)) return 2;
  return fact_open(path, host_request(), host_object());
}

qlong FACT_plug::action(qulong) {
  const qlong status = fact_read_chunks();
  // The host's own answer is the status; its text says the host stopped the import.
  if (status != 0 && fact_host_refused()) note_host_refusal(status);
  return status;
}

qlong FACT_plug::terminate() {
  quilan_plug::terminate();
  return fact_close();
}

PLUG_MAIN_ENTRY(FACT_plug)

namespace {

const standin_resources* fact_resources() {
  static resource_table t;
  const char* const identity =
      "ElectricImage import plug-in\nReads ElectricImage FACT files (.FAC)";
  for (int block = 0; block < resource_table::blocks; ++block) {
    const char* error = "Keyword excepted";
    const char* name = "ElectricImage (.FAC)";
    switch (block) {
      case 1: error = "Mot clef attendu"; break;
      case 2: error = "キーワードが見つかりません。", name = "FAS (ElectricImage)"; break;
      case 3: name = "ElectricImage"; break;
      case 8: error = "Falta palabra clave"; break;
      default: break;
    }
    t.string(block, 1, error);
    t.string(block, 101, name);
    t.string(block, 102, identity);
  }
  // Every status the import can end with has a text of its own (the host's
  // own answers, passed on, have the host's).
  t.common_status_texts(0)
      .common_status_texts(1)
      .status_text(0, 3,
                   "The file is not a valid ElectricImage FACT file: its header or group structure is wrong, a "
                   "chunk that must hold data is empty, or the file ends before its header is complete.")
      .status_text(1, 3,
                   "Le fichier n'est pas un fichier FACT d'ElectricImage valide : son en-tête ou la structure de "
                   "ses groupes est incorrecte, un bloc qui doit contenir des données est vide, ou le fichier s'arrête "
                   "avant la fin de son en-tête.")
      .status_text(0, import_support::read_error_status, import_support::read_error_text_english)
      .status_text(1, import_support::read_error_status, import_support::read_error_text_french)
      .status_text(0, -1, "The file could not be read: moving to a place in it failed.")
      .status_text(1, -1, "Le fichier n'a pas pu être lu : le déplacement à un endroit du fichier a échoué.");
  return t.finish();
}

}  // namespace

STANDIN_EXPORT_RESOURCES_PTR(fact_resources());
