// The pieces every importer class shares: the path taken from the import
// record and the table of its strings and dialogs.

#include "plug_skeleton.h"

namespace {
// The reason noted by the current import: the status it explains, and the
// status whose text tells it.
bool reason_noted = false;
qlong reason_status = 0;
qlong reason_text_status = 0;
}  // namespace

void note_failure_reason(qlong status, qlong text_status) {
  reason_noted = true;
  reason_status = status;
  reason_text_status = text_status;
}

// The answer may be any number, so its text is looked up under one fixed status.
void note_host_refusal(qlong answer) { note_failure_reason(answer, host_refusal_text_status); }

// Forgets the previous import's reason first; otherwise the same status in a later import would be
// explained by an old cause.
qlong plug_skeleton::base_init(std::uintptr_t record) {
  reason_noted = false;
  return quilan_plug::init(record);
}

// Uses the noted reason only for the status it was noted for. If a host answer of 5 was noted,
// status 5 gets the host refusal text and status 2 keeps its own. When that lookup leaves the text
// empty, the status's own text is used.
void plug_skeleton::get_error_text(qlong status, char* text) {
  if (reason_noted && status == reason_status && status != 0) {
    quilan_plug::get_error_text(reason_text_status, text);
    if (text && text[0]) return;
  }
  quilan_plug::get_error_text(status, text);
}

// Clears path first, so a refused record leaves no path from an earlier import. Only NULL is
// refused: an empty path passes here, and open_import_file reports it as missing.
bool plug_skeleton::take_path(std::uintptr_t record) {
  path = nullptr;
  if (!record) return false;
  path = reinterpret_cast<const import_record*>(record)->path;
  return path != nullptr;
}

namespace {
bool block_ok(int block) { return block >= 0 && block < resource_table::blocks; }
// A base id of block_ids or more would land on an id of the next block.
bool base_ok(int base_id) { return base_id >= 0 && base_id < resource_table::block_ids; }
}  // namespace

// The stored id is base_id + block_ids * block, so one base id names the same text in each block.
// An entry with a block or base id out of range, or a NULL text, is skipped without notice.
resource_table& resource_table::string(int block, int base_id, const char* text) {
  if (block_ok(block) && base_ok(base_id) && text) {
    strings_.push_back(standin_string{std::int32_t(base_id + block_ids * block), text});
  }
  return *this;
}

resource_table& resource_table::string(std::initializer_list<int> in_blocks, int base_id, const char* text) {
  for (int block : in_blocks) string(block, base_id, text);
  return *this;
}

resource_table& resource_table::string_all_blocks(int base_id, const char* text) {
  for (int block = 0; block < blocks; ++block) string(block, base_id, text);
  return *this;
}

resource_table& resource_table::common_error_texts(int block) {
  static const char* const english[5] = {"Keyword excepted", "Not enough memory", "File not found",
                                         "Unexpected token", "End of file encountered"};
  static const char* const french[5] = {"Mot clef attendu", "Mémoire Insuffisante", "Fichier non trouvé",
                                        "mot inattendu", "Fin de fichier rencontrée"};
  static const char* const japanese[5] = {"キーワードが見つかりません。", "メモリが足りません。",
                                          "ファイルが見つかりません。", "処理できない記述があります。",
                                          "ファイルが中途半端で終わっています。"};
  static const char* const german[5] = {"Schüsselwort erwartet", "Nicht genug freier Speicher",
                                        "Dokument nicht gefunden", "Unerwartetes Zeichen", "Endes des Dokuments !"};
  static const char* const spanish[5] = {"Falta palabra clave", "Mémoria Insuficiente", "No encuentro el archivo",
                                         "Palabra clave equivocada", "Archivo truncado"};
  const char* const* texts = english;
  // Blocks 1, 2, 3 and 8 have their own language; others get English.
  switch (block) {
    case 1: texts = french; break;
    case 2: texts = japanese; break;
    case 3: texts = german; break;
    case 8: texts = spanish; break;
    default: break;
  }
  // Base ids start at 1: "Not enough memory", at index 1, gets base id 2.
  for (int entry = 0; entry < 5; ++entry) string(block, entry + 1, texts[entry]);
  return *this;
}

resource_table& resource_table::status_text(int block, std::int64_t status, const char* text) {
  const int base_id = status_text_base_id(status);
  // A negative base id means the status has no place in the table, so nothing is added.
  if (base_id < 0) return *this;
  return string(block, base_id, text);
}

resource_table& resource_table::common_status_texts(int block) {
  static const char* const english[6] = {
      "The file could not be opened: it does not exist, it is not a regular file (a folder, pipe or device), or you "
      "are not allowed to read it.",
      "The file was read but could not be closed afterwards.",
      "Not enough memory to import this file (or the information window could not be created): close other "
      "programs and try again.",
      "The import was cancelled in its settings dialog.",
      "The import was cancelled (Escape was pressed).",
      "The host application stopped the import: it refused a request or a progress report of the plug-in."};
  static const char* const french[6] = {
      "Le fichier n'a pas pu être ouvert : il n'existe pas, ce n'est pas un fichier ordinaire (dossier, tube ou "
      "périphérique), ou vous n'avez pas le droit de le lire.",
      "Le fichier a été lu mais n'a pas pu être fermé ensuite.",
      "Mémoire insuffisante pour importer ce fichier (ou la fenêtre d'information n'a pas pu être créée) : fermez "
      "d'autres programmes et réessayez.",
      "L'importation a été annulée dans sa boîte de réglages.",
      "L'importation a été annulée (touche Échap).",
      "L'application hôte a interrompu l'importation : elle a refusé une requête ou un compte rendu "
      "d'avancement du module."};
  // Runs parallel to both text arrays: index 2 pairs status 9 with the memory text. Adding a
  // status means extending all three arrays and the loop's count together.
  static const qlong statuses[6] = {2, 7, 9, 13, 14, host_refusal_text_status};
  // Only English and French exist here; another block is left without these texts, not given
  // English.
  if (block != 0 && block != 1) return *this;
  for (int i = 0; i < 6; ++i) status_text(block, statuses[i], (block == 1 ? french : english)[i]);
  return *this;
}

resource_table& resource_table::dialog(int block, int base_id, const char* caption,
                                       std::initializer_list<standin_dialog_item> items) {
  if (!block_ok(block) || !base_ok(base_id)) return *this;
  items_.emplace_back(items);  // a deque keeps earlier item arrays in place
  const std::vector<standin_dialog_item>& kept = items_.back();
  // The dialog points at the kept items, not at the caller's list, which lasts only for the call.
  dialogs_.push_back(standin_dialog{std::int32_t(base_id + block_ids * block), caption, kept.data(), kept.size()});
  return *this;
}

// Call it after the last addition: the table points into the storage of the entries, which a later
// one may move. The result belongs to this object and lasts no longer than it.
const standin_resources* resource_table::finish() {
  table_.strings = strings_.data();
  table_.nstrings = strings_.size();
  table_.dialogs = dialogs_.data();
  table_.ndialogs = dialogs_.size();
  return &table_;
}
