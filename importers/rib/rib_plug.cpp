// The RIB plug-in: no settings dialog; reads the RenderMan RIB file named by
// the import record and sends its scene through a host_export.
#include "rib_export.h"
#include "rib_session.h"
#include "rib_status.h"

#include "plug_skeleton.h"

#include <cstring>
#include <new>

// The dialog record the plug-in would show: the head, then the exporter's
// settings block of four words (all zero: the importer has no settings).
struct Trib_dlog {
  platform_dlogobj head;
  std::uint32_t settings[4];
};

// quilan_fich: the RIB plug-in object, the one main_entry makes.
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
  // Notes why a session call ended with `status`, for get_error_text.
  static qlong noted(qlong status);

  rib::ql_export* exporter = nullptr;
};

qlong quilan_fich::noted(qlong status) {
  const qlong reason = rib::rib_failure_reason();
  if (status == 0 || reason == rib::reason_none) return status;
  if (reason == rib::reason_host_refusal) {
    note_host_refusal(status);
  } else {
    note_failure_reason(status, reason);
  }
  return status;
}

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
  const qlong s = noted(rib::rib_session_init(path, exporter));
  return s < 0 ? s : 0;
}

qlong quilan_fich::action(qulong) { return noted(rib::rib_session_run()); }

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

// Why an import failed, in English and French: the texts of the reasons
// noted with their statuses.
struct reason_text {
  qlong reason;
  const char* english;
  const char* french;
};

const reason_text reason_texts[] = {
    {rib::reason_not_regular,
     "The file could not be opened: it is not a regular file (it is a folder, a pipe, a device or a socket).",
     "Le fichier n'a pas pu être ouvert : ce n'est pas un fichier ordinaire (c'est un dossier, un tube, un "
     "périphérique ou une socket)."},
    {rib::reason_no_permission, "The file could not be opened: you are not allowed to read it.",
     "Le fichier n'a pas pu être ouvert : vous n'avez pas le droit de le lire."},
    {rib::reason_open_failed, "The file could not be opened (too many open files, or an input/output error).",
     "Le fichier n'a pas pu être ouvert (trop de fichiers ouverts, ou erreur d'entrée-sortie)."},
    {rib::reason_read_error,
     "The file could not be read: reading it failed (an input/output error, or a file whose contents cannot be "
     "read, as some system files). What was read before the error was imported.",
     "Le fichier n'a pas pu être lu : sa lecture a échoué (erreur d'entrée-sortie, ou fichier dont le contenu ne "
     "peut pas être lu, comme certains fichiers du système). Ce qui a été lu avant l'erreur a été importé."},
    {rib::reason_too_deep,
     "The scene's blocks nest more than 500 deep (AttributeBegin, TransformBegin, FrameBegin, WorldBegin, or "
     "objects instanced inside objects): the file is damaged.",
     "Les blocs de la scène sont imbriqués sur plus de 500 niveaux (AttributeBegin, TransformBegin, FrameBegin, "
     "WorldBegin, ou objets instanciés dans des objets) : le fichier est endommagé."},
    {rib::reason_number_range, "A number in the file is beyond the range of double-precision numbers.",
     "Un nombre du fichier dépasse l'étendue des nombres en double précision."},
    {rib::reason_instance_budget,
     "The object instances multiply past what the importer will read (256 MiB plus 256 times the size of the "
     "file): objects instance other objects too many times. What was read before was imported.",
     "Les instances d'objets se multiplient au-delà de ce que l'importateur accepte de lire (256 Mo plus 256 fois "
     "la taille du fichier) : des objets instancient d'autres objets trop de fois. Ce qui a été lu avant a été "
     "importé."},
    {rib::reason_not_rib,
     "No RIB request was found in the file: it is not a RenderMan RIB scene (in its ASCII form), or it is empty.",
     "Aucune requête RIB n'a été trouvée dans le fichier : ce n'est pas une scène RenderMan RIB (sous sa forme "
     "ASCII), ou il est vide."},
};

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
  for (int block : {0, 1}) {
    for (const reason_text& r : reason_texts) t.status_text(block, r.reason, block == 0 ? r.english : r.french);
    // After the importer's own: the first text of an id is the one found, so
    // the shared texts (the host's refusal among them) fill only what is left.
    t.common_status_texts(block);
  }
  return t.finish();
}

}  // namespace

STANDIN_EXPORT_RESOURCES_PTR(rib_resources());
