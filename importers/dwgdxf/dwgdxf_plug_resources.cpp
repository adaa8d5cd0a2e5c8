/*
 * Builds the resources of the two plug-ins: the settings dialog, the name strings and the status
 * texts, in English in block 0 and in French in block 1, and the version record. One flag picks
 * the captions, names and version of dxfreader14 or dwgreader; the dialog's fields and the status
 * texts are common to both. The helpers add their entries to a table that dwg_plug_resources owns
 * and finishes last. The order of adding matters, since the first text given for a status is the
 * one shown.
 */
#include "dwgdxf_plug_resources.h"

#include "dwgdxf_status.h"

#include "kit.h"
#include "plug_skeleton.h"

namespace {

// The dialog texts that change with the language. The OK button reads the same in both blocks and
// is written in add_dialog itself.
struct dialog_texts {
  const char* cancel;
  const char* scale;
  const char* facet;
};

void add_dialog(resource_table& t, int block, const char* caption, const dialog_texts& d) {
  // 128 is the dialog number that control_dialog of the plug-in asks for, so the two must change
  // together. The edit fields start empty here; write_settings fills them through their
  // identifiers when the dialog opens, and read_settings reads them back the same way.
  t.dialog(block, 128, caption,
           {
               {STANDIN_DEFBUTTON, dwg_ok, "OK"},
               {STANDIN_BUTTON, dwg_cancel, d.cancel},
               {STANDIN_STATIC, -1, d.scale},
               {STANDIN_EDIT, dwg_scale_edit, ""},
               {STANDIN_STATIC, -1, d.facet},
               {STANDIN_EDIT, dwg_facet_edit, ""},
           });
}

// The texts of the load statuses -1 .. -KIT_ERR_LAST (the kit's error numbers),
// in country blocks 0 and 1.
void add_kit_error_texts(resource_table& t) {
  // The kit's number is kept as the kit defines it; the sign is turned when the text is added.
  struct text {
    short error;
    const char* english;
    const char* french;
  };
  static const text texts[] = {
      {KIT_ERR_NOT_STARTED, "The drawing reader was not started.", "Le lecteur de dessins n'a pas été démarré."},
      {KIT_ERR_INIT_FILE, "The drawing reader's initialisation file adinit.dat is missing, unreadable or not its own.",
       "Le fichier d'initialisation adinit.dat du lecteur de dessins est absent, illisible ou n'est pas le sien."},
      {KIT_ERR_NOT_OPENED, "The drawing could not be opened.", "Le dessin n'a pas pu être ouvert."},
      {KIT_ERR_READ, "Reading the drawing failed.", "La lecture du dessin a échoué."},
      {KIT_ERR_NOT_DRAWING, "The file is neither a DWG nor a DXF drawing.",
       "Le fichier n'est ni un dessin DWG ni un dessin DXF."},
      {KIT_ERR_RELEASE, "The drawing is of a release this reader does not read (DWG R13 to 2000, DXF R12 to 2000).",
       "Le dessin est d'une version que ce lecteur ne lit pas (DWG R13 à 2000, DXF R12 à 2000)."},
      {KIT_ERR_DAMAGED, "The drawing is damaged: its structure does not hold.",
       "Le dessin est endommagé : sa structure est incohérente."},
      {KIT_ERR_TRUNCATED, "The drawing is cut short: the file ends inside a section or an object.",
       "Le dessin est tronqué : le fichier se termine au milieu d'une section ou d'un objet."},
      {KIT_ERR_NO_MEMORY, "Not enough memory to load the drawing.", "Mémoire insuffisante pour charger le dessin."},
      {KIT_ERR_TOO_LARGE, "The drawing holds more than the reader can keep.",
       "Le dessin contient plus que le lecteur ne peut en garder."},
      {KIT_ERR_ARGUMENT, "The drawing reader was called wrongly.", "Le lecteur de dessins a été mal appelé."},
      {KIT_ERR_CRITICAL, "A critical failure ended the loading of the drawing.",
       "Une erreur critique a interrompu le chargement du dessin."},
  };
  for (const text& s : texts) {
    // A load status is the negated kit error, so error 3 would be found under status -3. One row
    // serves both blocks, which keeps the two languages in step.
    t.status_text(0, -s.error, s.english);
    t.status_text(1, -s.error, s.french);
  }
}

// Texts of the importer's own statuses, English (block 0) and French (block 1).
void add_status_texts(resource_table& t) {
  // Unlike the kit's table, this one holds the status itself, which is added without a change of
  // sign.
  struct text {
    qlong status;
    const char* english;
    const char* french;
  };
  static const text texts[] = {
      {dwgdxf::status_no_memory, "Not enough memory to read or convert the drawing.",
       "Mémoire insuffisante pour lire ou convertir le dessin."},
      {dwgdxf::status_kit_not_started,
       "The drawing reader did not start: its initialisation file adinit.dat is missing or unreadable beside "
       "the plug-in.",
       "Le lecteur de dessins n'a pas démarré : son fichier d'initialisation adinit.dat est absent ou illisible "
       "à côté du plug-in."},
      {dwgdxf::status_cancelled, "The import was cancelled in the settings dialog.",
       "L'import a été annulé dans la boîte de réglages."},
      {dwgdxf::status_failed, "The drawing could not be converted: an unexpected failure ended the import.",
       "Le dessin n'a pas pu être converti : une erreur inattendue a interrompu l'import."},
      {dwgdxf::status_expansion_cut,
       "The drawing was cut: its blocks, inserted within one another, expand to more than 2,000,000 entities, "
       "more than any real drawing holds. What came before the cut was sent.",
       "Le dessin a été coupé : ses blocs, insérés les uns dans les autres, produisent plus de 2 000 000 "
       "d'entités, plus qu'aucun dessin réel n'en contient. Ce qui précédait la coupure a été envoyé."},
      {dwgdxf::status_load_failed, "The drawing could not be loaded: the file is damaged or of an unknown kind.",
       "Le dessin n'a pas pu être chargé : le fichier est endommagé ou d'un type inconnu."},
  };
  for (const text& s : texts) {
    t.status_text(0, s.status, s.english);
    t.status_text(1, s.status, s.french);
  }
  // The kit's texts come after the importer's own, so a number present in both tables would show
  // the importer's text.
  add_kit_error_texts(t);
}

// The identity texts become string 102. There is one for each pairing of plug-in and language, and
// the line breaks are part of the text.
const char* const identity_dxf =
    "Quilan import plug-ins\nDXF plug-in dxfreader14: AutoCAD DWG and DXF files of releases 12 to 2000\n"
    "Author: the Quilan import team";
const char* const identity_dxf_fr =
    "Quilan import plug-ins\nPlug-in DXF dxfreader14 : fichiers DWG et DXF d'AutoCAD, versions 12 à 2000\n"
    "Auteur : l'équipe d'import Quilan";
const char* const identity_dwg =
    "Quilan import plug-ins\nDWG plug-in dwgreader: AutoCAD DWG and DXF files of releases 12 to 2000\n"
    "Author: the Quilan import team";
const char* const identity_dwg_fr =
    "Quilan import plug-ins\nPlug-in DWG dwgreader : fichiers DWG et DXF d'AutoCAD, versions 12 à 2000\n"
    "Auteur : l'équipe d'import Quilan";

}  // namespace

// dxf is true for dxfreader14 and false for dwgreader; the plug-in passes it from DWG_PLUG_DXF.
// The table is static, so it outlives the call, and what is added to it stays there from one call
// to the next.
const standin_resources* dwg_plug_resources(bool dxf) {
  static resource_table t;
  const char* caption = dxf ? "DWG/DXF Plugin" : "DWG Plugin";
  // The three texts are matched by position: cancel, scale, facet. All are plain strings, so the
  // compiler would accept a swapped pair.
  add_dialog(t, 0, caption, {"Cancel", "Scale Factor:", "Arc Facet:"});
  add_dialog(t, 1, caption, {"Annuler", "Facteur d'échelle :", "Segments par arc :"});
  const char* name = dxf ? "AutoCAD DXF 14 (.dxf)" : "AutoCAD Drawing (.dwg)";
  // String 101 holds the file type's name, which is the same in both languages, so one loop serves
  // both blocks.
  for (int block = 0; block < 2; ++block) {
    t.common_error_texts(block);
    t.string(block, 101, name);
  }
  t.string(0, 102, dxf ? identity_dxf : identity_dwg);
  t.string(1, 102, dxf ? identity_dxf_fr : identity_dwg_fr);
  add_status_texts(t);
  // The statuses every importer shares, after the importer's own texts: the
  // first text of a status is the one shown, so 9, 13 and 14 keep the texts
  // above, and 2 (file not opened) and a refusal by the host get the shared ones.
  t.common_status_texts(0).common_status_texts(1);
  // Finishing comes last, once every dialog, string and status text is in the table.
  return t.finish();
}

const dwg_version_resource* dwg_plug_version(bool dxf) {
  static const dwg_version_resource dxf_version = {
      {2, 2, 1, 1}, {2, 2, 1, 1}, "Development version", "dxfreader14", "dxfreader14", "dxfreader14.plg"};
  static const dwg_version_resource dwg_version = {
      {2, 2, 0, 1}, {2, 2, 0, 1}, "Development version", "dwgreader", "dwgreader", "dwgreader.plg"};
  return dxf ? &dxf_version : &dwg_version;
}
