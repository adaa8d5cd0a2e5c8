// The IGES plug-in: asks for a scale factor (dialog 128), reads the file, and
// after an import whose file closed shows the ten texts of the file's Global
// section (dialog 129).
#include "iges_import.h"

#include "import_support.h"
#include "plug_skeleton.h"
#include "settings_dialogs.h"

// TIGES_dlog: the record of the options dialog 128 (the scale factor).
typedef scale_record_v1 TIGES_dlog;

// TIGES_File_Info_Dialog: the record of the file-information dialog 129.
struct TIGES_File_Info_Dialog {
  platform_dlogobj head;
  char* info;  // iges_info_buffer: ten slots of 100 characters
};

// Drives one import: init asks for the scale and opens the file, action reads it and sends its
// contents, and terminate closes it and then shows the information dialog. The class adds no data
// members of its own: the open file, the entry table and the information texts are globals of
// namespace iges. Two plug objects would therefore share one import, and copying an object does
// not duplicate an open file.
class PLUGBASE_API IGES_plug : public plug_skeleton {
 public:
  IGES_plug(HINSTANCE instance, quilan_callback* host) : plug_skeleton(instance, host) {}
  IGES_plug(const IGES_plug& other) = default;
  IGES_plug& operator=(const IGES_plug& other) = default;

  qlong init(std::uintptr_t record) override;
  qlong action(qulong unused) override;
  qlong terminate() override;
  qulong get_competence() override { return four_cc(".igs"); }
  // Either pointer may be null; that code is then left unwritten.
  void get_filter_type(qulong* type, qulong* extension) override {
    if (type) *type = four_cc("TEXT");
    if (extension) *extension = four_cc(".igs");
  }

 private:
  qlong control_dialog(qlong* ok, TIGES_dlog* dialog);
  qlong file_info_dialog(qlong* ok, TIGES_File_Info_Dialog* dialog);
};

namespace {

// Control of each info slot in dialog 129.
const int info_controls[iges::info_slots] = {1010, 1002, 1001, 1003, 1004, 1005, 1007, 1006, 1008, 1009};

// WM_INITDIALOG brings the record in lparam and WM_COMMAND does not, so it is kept here in
// between. One pointer serves one information dialog at a time.
TIGES_File_Info_Dialog* running_info = nullptr;

// Shows the ten texts; OK ends the dialog, every other command leaves it open.
INT_PTR file_info_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    running_info = reinterpret_cast<TIGES_File_Info_Dialog*>(lparam);
    // Without texts the controls keep their empty resource text. Slot n starts n * info_slot_size
    // characters into the flat buffer: with slots of 100, slot 3 starts at 300 and fills control
    // 1003.
    if (running_info && running_info->info)
      for (int slot = 0; slot < iges::info_slots; ++slot)
        SetDlgItemTextA(dialog, info_controls[slot], running_info->info + slot * iges::info_slot_size);
  } else if (message == WM_COMMAND && running_info && (wparam & 0xFFFF) == IDOK) {
    // The low word of wparam is the control id and the high word a notification code, hence the
    // mask in the test. The answer travels in head.result, not in the 0 given to EndDialog; the
    // record belongs to the caller, so it can still be written after that call.
    EndDialog(dialog, 0);
    running_info->head.result = 1;
  }
  return 0;
}

// The file-information form: parent, dialog id and procedure; the result
// starts unconfirmed.
TIGES_File_Info_Dialog* init_dialog_record(TIGES_File_Info_Dialog* record, HWND parent, qlong dialog_id) {
  record->head.parent = parent;
  record->head.dialog_id = dialog_id;
  record->head.proc = file_info_dialog_proc;
  record->head.result = 0;
  // Cleared here, so the caller has to set it after this call and before the dialog is shown.
  record->info = nullptr;
  return record;
}

}  // namespace

// Returns 0 for OK and Cancel alike; the caller tells them apart by *ok, and finds the scale in
// the dialog record.
qlong IGES_plug::control_dialog(qlong* ok, TIGES_dlog* dialog) {
  init_dialog_record(dialog, get_info_window(), 128);
  show_intl_dialog(&dialog->head);
  *ok = dialog->head.result;
  return 0;
}

qlong IGES_plug::file_info_dialog(qlong* ok, TIGES_File_Info_Dialog* dialog) {
  init_dialog_record(dialog, get_info_window(), 129);
  // Must follow init_dialog_record, which sets info to null; in the other order the ten controls
  // would stay empty. The pointer leads to the global buffer itself, not to a copy.
  dialog->info = &iges::iges_info_buffer[0][0];
  show_intl_dialog(&dialog->head);
  *ok = dialog->head.result;
  return 0;
}

// Stops at the first step that fails. The dialog comes before the path is taken, so a cancel (13)
// leaves without opening a file. Status 2 covers both a path that could not be taken and a file
// that could not be opened; 9 means that memory ran out during the set-up.
qlong IGES_plug::init(std::uintptr_t record) {
  qlong r = base_init(record);
  if (r != 0) return r;
  TIGES_dlog dialog;
  qlong ok = 0;
  r = control_dialog(&ok, &dialog);
  if (r != 0) return r;
  if (!ok) return 13;
  if (!take_path(record)) return 2;
  // The scale is passed by value, so the local dialog record may end with this method.
  return iges::iges_open(dialog.scale, path, host_request(), host_object());
}

qlong IGES_plug::action(qulong) {
  // Structure faults are negative codes of the form -2000 + k, so a 2 cannot be mistaken for one
  // of them.
  const qlong status = iges::iges_import();
  // 2 from the import itself: the file could not be read.
  if (status == 2) note_failure_reason(status, import_support::read_error_status);
  return status;
}

// Also works after an init that was cancelled or failed to open: iges_close then finds no file and
// sets was_open to false, so no dialog appears. When closing fails, 7 is returned before the texts
// are shown.
qlong IGES_plug::terminate() {
  quilan_plug::terminate();
  bool was_open = false;
  if (iges::iges_close(&was_open) != 0) return 7;
  // Only an import that opened its file has texts to show.
  if (was_open) {
    // The texts are still there after iges_close, because iges_reset leaves iges_info_buffer
    // alone; begin_import clears it for the next import.
    TIGES_File_Info_Dialog dialog;
    qlong ok = 0;
    // The answer in ok is not used: the dialog only informs, and the status is 0 however it ends.
    file_info_dialog(&ok, &dialog);
  }
  return 0;
}

PLUG_MAIN_ENTRY(IGES_plug)

namespace {

// Position decides the meaning: entry k is registered as string k + 1, so index 11 becomes string
// 12. A text inserted in the middle would renumber those after it, and the tables of the other
// languages have to keep the same order.
const char* const english_errors[18] = {
    "Not an IGES file",
    "IGES file binary format...",
    "'Start' section missing",
    "'Global' section missing",
    "Some Data Lines are missing, an error may occured...",
    "'Terminate' section missing",
    "Missing or unused lines in the file",
    "Uncorrect Sequence Number",
    "Hollerith string has a null length",
    "Numeric constant syntax error",
    "Uncorrect Parameter or Record Delimiter",
    "Unexpected end of line in free format",
    "Incoherent lines in a record",
    "Unknown entity",
    "Memory allocation failed !",
    "Polygon Consummation failed",
    "Shader Consummation failed",
    "Unexpected end of line and truncated field (free format)",
};

// Needs as many entries as the English table, because error_text indexes it without a length
// check.
const char* const french_errors[18] = {
    "Ce n'est pas un fichier IGES",
    "Fichier IGES au format binaire...",
    "Section 'Start' manquante",
    "Section 'Global' manquante",
    "Des lignes de données manquent, une erreur a pu se produire...",
    "Section 'Terminate' manquante",
    "Lignes manquantes ou inutilisées dans le fichier",
    "Numéro de séquence incorrect",
    "Chaîne Hollerith de longueur nulle",
    "Erreur de syntaxe dans une constante numérique",
    "Délimiteur de paramètre ou d'enregistrement incorrect",
    "Fin de ligne inattendue en format libre",
    "Lignes incohérentes dans un enregistrement",
    "Entité inconnue",
    "Échec de l'allocation mémoire !",
    "Échec de la création du polygone",
    "Échec de la création du shader",
    "Fin de ligne inattendue et champ tronqué (format libre)",
};

// One entry shorter than the English table: index 17, the truncated field, has no text here and
// error_text supplies the English one.
const char* const japanese_errors[17] = {
    "IGESファイルではありません",
    "IGESファイルはバイナリ形式です...",
    "'Start'セクションがありません",
    "'Global'セクションがありません",
    "データ行が不足しています。エラーが発生した可能性があります...",
    "'Terminate'セクションがありません",
    "ファイルに不足または未使用の行があります",
    "シーケンス番号が正しくありません",
    "ホレリス文字列の長さが0です",
    "数値定数の構文エラー",
    "パラメータ区切り文字またはレコード区切り文字が正しくありません",
    "自由書式で予期しない行末です",
    "レコード内の行が矛盾しています",
    "不明なエンティティです",
    "メモリの割り当てに失敗しました！",
    "ポリゴンの作成に失敗しました",
    "シェーダの作成に失敗しました",
};

// Also 17 entries; an eighteenth would be used only once the bound in case 8 of error_text is
// raised with it.
const char* const spanish_errors[17] = {
    "No es un archivo IGES",
    "Archivo IGES en formato binario...",
    "Falta la sección 'Start'",
    "Falta la sección 'Global'",
    "Faltan líneas de datos, puede haberse producido un error...",
    "Falta la sección 'Terminate'",
    "Líneas ausentes o no utilizadas en el archivo",
    "Número de secuencia incorrecto",
    "La cadena Hollerith tiene longitud nula",
    "Error de sintaxis en una constante numérica",
    "Delimitador de parámetro o de registro incorrecto",
    "Fin de línea inesperado en formato libre",
    "Líneas incoherentes en un registro",
    "Entidad desconocida",
    "¡Fallo en la asignación de memoria!",
    "Fallo en la creación del polígono",
    "Fallo en la creación del sombreador",
};

// k must lie between 0 and 17. For block 2, k = 16 gives the last Japanese text, while k = 17
// would run past that table and so takes the English one. Blocks 3 and 9 have translated options
// in options_of, but their error texts come from the default, in English.
const char* error_text(int block, int k) {
  switch (block) {
    case 1: return french_errors[k];
    case 2: return k < 17 ? japanese_errors[k] : english_errors[k];
    case 8: return k < 17 ? spanish_errors[k] : english_errors[k];
    default: return english_errors[k];
  }
}

// second is the text of button 2 in dialog 128, and info_caption the title of dialog 129.
struct options_texts {
  const char *caption, *label, *second, *info_caption;
};

const options_texts english_options = {"Conversion Options", "Scale Factor :", "Cancel", "IGES File Informations"};

// The members point to string literals, so they stay valid after the returned copy is gone. Block
// 9 translates just the label and the second button.
options_texts options_of(int block) {
  switch (block) {
    case 1: return {"Options de Conversion", "Facteur d' échelle :", "Annuler", "Informations sur le fichier IGES"};
    case 2: return {"ＩＧＥＳを開く", "変換スケール：", "キャンセル", "ＩＧＥＳを開く"};
    case 3: return {"Konvertierungsoptionen", "Skalierung", "Vorgabe", "Dokument Info"};
    case 8: return {"Opciones de Conversión", "Factor de escala :", "Cancelar", "Información de los archivos IGES"};
    case 9: return {"Conversion Options", "Συντελεστής κλίμακας :", "Ακύρωση", "IGES File Informations"};
    default: return english_options;
  }
}

// Labels of dialog 129, by info slot.
const char* const info_labels[iges::info_slots] = {
    "Product identification from sending system :",
    "File Name :",
    "System Identification :",
    "Preprocessor version :",
    "Product identification for receiving system :",
    "Units :",
    "Date and Time of exchange file generation :",
    "Name of Author :",
    "Author's organization :",
    "Date and Time the model was created or last modified :",
};

// Each block gets the full set of strings and both dialogs, so a language without translations
// still shows English texts. The table is static and outlives the call.
const standin_resources* iges_resources() {
  static resource_table t;
  for (int block = 0; block < resource_table::blocks; ++block) {
    for (int k = 0; k < 18; ++k) t.string(block, k + 1, error_text(block, k));
    t.string(block, 101, "IGES");
    t.string(block, 102,
             block == 1 ? "Module d'importation IGES\nLit les fichiers IGES (.igs, .iges)"
                        : "IGES import plug-in\nReads IGES files (.igs, .iges)");
    const options_texts o = options_of(block);
    // Ids 1 and 2 are the IDOK and IDCANCEL of Windows.
    t.dialog(block, 128, o.caption,
             {{STANDIN_STATIC, -1, o.label},
              {STANDIN_EDIT, 1000, ""},
              {STANDIN_DEFBUTTON, 1, "OK"},
              {STANDIN_BUTTON, 2, o.second}});
    // Each label is paired with the control of the same slot through info_controls, which the
    // dialog procedure uses too, so a text lands beside its label: slot 2 goes to control 1001.
    // The procedure loops over info_slots, but this list is written out, so a new slot needs a
    // pair here as well.
    t.dialog(block, 129, o.info_caption,
             {{STANDIN_STATIC, -1, info_labels[0]}, {STANDIN_EDIT, info_controls[0], ""},
              {STANDIN_STATIC, -1, info_labels[1]}, {STANDIN_EDIT, info_controls[1], ""},
              {STANDIN_STATIC, -1, info_labels[2]}, {STANDIN_EDIT, info_controls[2], ""},
              {STANDIN_STATIC, -1, info_labels[3]}, {STANDIN_EDIT, info_controls[3], ""},
              {STANDIN_STATIC, -1, info_labels[4]}, {STANDIN_EDIT, info_controls[4], ""},
              {STANDIN_STATIC, -1, info_labels[5]}, {STANDIN_EDIT, info_controls[5], ""},
              {STANDIN_STATIC, -1, info_labels[6]}, {STANDIN_EDIT, info_controls[6], ""},
              {STANDIN_STATIC, -1, info_labels[7]}, {STANDIN_EDIT, info_controls[7], ""},
              {STANDIN_STATIC, -1, info_labels[8]}, {STANDIN_EDIT, info_controls[8], ""},
              {STANDIN_STATIC, -1, info_labels[9]}, {STANDIN_EDIT, info_controls[9], ""},
              {STANDIN_DEFBUTTON, 1, "OK"}});
  }
  // Statuses of the import other than the reader's own codes; 2 has the
  // shared text. Status 2 of a read that failed:
  t.status_text(0, import_support::read_error_status, import_support::read_error_text_english);
  t.status_text(1, import_support::read_error_status, import_support::read_error_text_french);
  // Returned by terminate when iges_close fails. The plug-in's own status texts are given for
  // blocks 0 and 1 only.
  t.status_text(0, 7, "The IGES file could not be closed: what was read may be incomplete.");
  t.status_text(1, 7, "Le fichier IGES n'a pas pu être fermé : ce qui a été lu peut être incomplet.");
  t.status_text(0, 9, "Not enough memory to import the file, or the information window could not be created.");
  t.status_text(1, 9,
                "Mémoire insuffisante pour importer le fichier, ou la fenêtre d'information n'a pas pu être créée.");
  // Returned by init when the options dialog ends without OK.
  t.status_text(0, 13, "The import was cancelled in the options dialog.");
  t.status_text(1, 13, "L'importation a été annulée dans la boîte d'options.");
  // The shared texts after the plug-in's own: the first text of a status wins.
  t.common_status_texts(0).common_status_texts(1);
  return t.finish();
}

}  // namespace

STANDIN_EXPORT_RESOURCES_PTR(iges_resources());
