// The ElectricImage plug-in: no settings dialog; reads the FACT file named by
// the import record and sends one polyhedron per ELEM chunk.
#include "fact_reader.h"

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

qlong FACT_plug::action(qulong) { return fact_read_chunks(); }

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
  return t.finish();
}

}  // namespace

STANDIN_EXPORT_RESOURCES_PTR(fact_resources());
