// Strings and dialogs of the DXF plug-in, by country block.
#include "dxf_plug.h"

namespace {

struct dialog_texts {
  const char* caption;
  const char* ok;
  const char* defaults;
  const char* scale;
  const char* segments;
  const char* close;
  const char* layers;
  const char* lines;
  const char* shaders;
};

void add_dialog(resource_table& t, int block, const dialog_texts& d) {
  t.dialog(block, 128, d.caption,
           {
               {STANDIN_DEFBUTTON, dxf_ok, d.ok},
               {STANDIN_BUTTON, dxf_default_values, d.defaults},
               {STANDIN_STATIC, -1, d.scale},
               {STANDIN_EDIT, dxf_scale_edit, ""},
               {STANDIN_STATIC, -1, d.segments},
               {STANDIN_EDIT, dxf_segments_edit, ""},
               {STANDIN_CHECKBOX, dxf_close_check, d.close},
               {STANDIN_CHECKBOX, dxf_layers_check, d.layers},
               {STANDIN_CHECKBOX, dxf_lines_check, d.lines},
               {STANDIN_CHECKBOX, dxf_shaders_check, d.shaders},
           });
}

const char identity_text[] = "Autodesk DXF 12 import plug-in for Quilan";

const standin_resources* build_resources() {
  static resource_table t;
  add_dialog(t, 0,
             {"Conversion Options", "OK", "Default values", "Scale factor :", "# segments/curve :",
              "Close polylines :", "Layers by blocks :", "Read line entities :", "Shaders by layers :"});
  add_dialog(t, 1,
             {"Options de Conversion", "OK", "Valeurs par défaut", "Facteur d'échelle :", "nb seg/courbe :",
              "Fermer les polylignes :", "Calques par blocs :", "Lecture des lignes :",
              "Matières par calques :"});
  add_dialog(t, 2,
             {"ＤＸＦを開く", "OK", "デフォルト設定", "変換スケール：", "円弧の分割数：", "ポリラインを閉じる",
              "ブロック内のレイヤーを参照", "線図形も変換する", "同名レイヤは同じ図形グループに"});
  add_dialog(t, 3,
             {"Konvertierungoptionen", "OK", "Vorgabewerte", "Skalierung", "# Segmente/Kurve :",
              "Polynien schlißen", "Layerverwaltung nach Blöken", "Linien einlesen", "Shaders by layers"});
  add_dialog(t, 8,
             {"Opciones de Conversión", "OK", "Valor por defecto", "Factor de escala :", "Nº de seg/curvas :",
              "Cerrar polilíneas :", "Layers por bloques :", "Lectura de líneas :", "Shaders by layers :"});
  add_dialog(t, 9,
             {"Επιλογές μετατροπής", "OK", "Προεπιλογές", "Συντελεστής κλίμακας :", "Τμήματα/καμπύλη :",
              "Κλείσιμο πολυγραμμών :", "Επίπεδα ανά μπλοκ :", "Ανάγνωση γραμμών :",
              "Σκιάσεις ανά επίπεδο :"});
  for (int block = 0; block < resource_table::blocks; ++block) {
    t.common_error_texts(block);
    t.string(block, 101, block == 2 ? "DXF (R.12)" : "Autodesk DXF 12");
    t.string(block, 102, identity_text);
  }
  return t.finish();
}

}  // namespace

STANDIN_EXPORT_RESOURCES_PTR(build_resources());
