// Strings and dialogs of the DXF plug-in, by country block.
#include "dxf_plug.h"
#include "import_support.h"

using namespace dxf;

namespace {

// Labels of the options dialog in one language. build_resources fills the members by position and
// add_dialog reads them by name, so their order must match the braced lists there. All are plain
// strings, so two swapped entries still compile and only show as a label on the wrong control.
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

// Gives each block the same ten controls with the same ids, so code that finds a control by id
// works in any language; only the texts differ.
void add_dialog(resource_table& t, int block, const dialog_texts& d) {
  // The dialog is number 128 in each block. Both static labels share the id -1, so they cannot be
  // told apart by id, and the edit fields start empty.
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

// The text of every status the plug-in returns but 2 (the shared text), and
// of every reason a status 6 can have (statuses 160 and above, never
// returned: the plug-in answers get_error_text(6) with the reason's text), in
// English and French.
struct status_texts {
  // Either a returned status (6, 9, 13) or 160 plus a dxf_failure value: failure_cut_short is 4,
  // so its row has status 164.
  long status;
  const char* english;
  const char* french;
};

// Three returned statuses, then one row for each dxf_failure except failure_none. The compiler
// does not notice a missing row, so a new reason needs its text added here. Long texts are
// adjacent literals joined without a separator, hence the space that ends each piece.
const status_texts import_status_texts[] = {
    {6, "The drawing could not be read: the file is damaged or is not a DXF drawing of release 12 or earlier.",
     "Le dessin n'a pas pu être lu : le fichier est endommagé ou n'est pas un dessin DXF de version 12 ou "
     "antérieure."},
    {9, "Not enough memory to start the import.", "Pas assez de mémoire pour commencer l'importation."},
    {13, "The import was cancelled in the conversion options.",
     "L'importation a été annulée dans les options de conversion."},
    {failure_text_status(failure_damaged),
     "The drawing could not be read: a section or table of the file is damaged, or the file is not a DXF "
     "drawing of release 12 or earlier.",
     "Le dessin n'a pas pu être lu : une section ou une table du fichier est endommagée, ou le fichier n'est "
     "pas un dessin DXF de version 12 ou antérieure."},
    {failure_text_status(failure_binary),
     "The file is binary DXF, which this importer does not read: save the drawing as ASCII DXF.",
     "Le fichier est en DXF binaire, que cet importateur ne lit pas : enregistrez le dessin en DXF ASCII."},
    {failure_text_status(failure_later_release),
     "The drawing is of a later release than DXF R12: use the DXF 2000 importer (dxfreader14.plg).",
     "Le dessin est d'une version postérieure à DXF R12 : utilisez l'importateur DXF 2000 (dxfreader14.plg)."},
    {failure_text_status(failure_cut_short),
     "The file ends in the middle of a section: it was cut short. What was read before the end was imported.",
     "Le fichier s'arrête au milieu d'une section : il est tronqué. Ce qui a été lu avant la fin a été "
     "importé."},
    {failure_text_status(failure_bad_code_line),
     "A group code line of the file holds no number: the file is damaged or is not a DXF drawing.",
     "Une ligne de code de groupe du fichier ne contient pas de nombre : le fichier est endommagé ou n'est pas "
     "un dessin DXF."},
    {failure_text_status(failure_memory),
     "The drawing needs more memory than the import may take (too many layers, or blocks nested to produce "
     "too many entities).",
     "Le dessin demande plus de mémoire que l'importation ne peut en prendre (trop de calques, ou des blocs "
     "imbriqués qui produisent trop d'entités)."},
    {failure_text_status(failure_cancelled), "The import was stopped.", "L'importation a été interrompue."},
    {failure_text_status(failure_read_error), import_support::read_error_text_english,
     import_support::read_error_text_french},
};

// Fills the table and hands out the result of finish(). The table is static so that it outlives
// the call; only its construction happens once, while the filling below runs on each call.
const standin_resources* build_resources() {
  static resource_table t;
  // Block 0 holds the English texts, block 1 the French ones; the status texts further down rely
  // on the same numbers. Dialogs go to blocks 0 to 3, 8 and 9 only.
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
  // Runs over all blocks, including those without a dialog above, so the error texts and strings
  // 101 and 102 exist in each.
  for (int block = 0; block < resource_table::blocks; ++block) {
    t.common_error_texts(block);
    // Block 2, whose dialog is Japanese, gets a shorter name.
    t.string(block, 101, block == 2 ? "DXF (R.12)" : "Autodesk DXF 12");
    t.string(block, 102, identity_text);
  }
  // One pass fills both languages: the row for status 9 puts its English text in block 0 and its
  // French text in block 1.
  for (const status_texts& e : import_status_texts) {
    t.status_text(0, e.status, e.english);
    t.status_text(1, e.status, e.french);
  }
  // The shared texts after the plug-in's own: the first text of a status wins.
  t.common_status_texts(0).common_status_texts(1);
  // Comes last, once all dialogs, strings and status texts are in the table.
  return t.finish();
}

}  // namespace

// build_resources is local to this file, so the export has to stand here too.
STANDIN_EXPORT_RESOURCES_PTR(build_resources());
