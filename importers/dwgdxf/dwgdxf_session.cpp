#include "dwgdxf_session.h"

#include "dwgdxf_converter.h"
#include "plug_skeleton.h"

#include <new>

namespace dwgdxf {

dwg_settings& library_settings() {
  static dwg_settings settings;
  return settings;
}

qlong create_converter(const dwg_settings& settings, const char* path, HMODULE module, request_function request,
                       quilan_callback* callback, dwg_converter** out) {
  *out = nullptr;
  dwg_converter* c = new (std::nothrow) dwg_converter;
  if (!c) return status_no_memory;
  qlong status = status_failed;
  try {
    status = c->open(path, module);
  } catch (const std::bad_alloc&) {
    status = status_no_memory;
  } catch (...) {
    status = status_failed;
  }
  if (status != 0) {
    delete c;  // unloads the drawing and shuts the kit down
    return status;
  }
  c->request = request;
  c->callback = callback;
  c->scale_factor = settings.scale_factor;
  // Four points per quarter turn at the least; 16 bits at the most.
  qlong facets = settings.facet_count;
  if (facets < 4) facets = 4;
  if (facets > max_facet_count) facets = max_facet_count;
  c->facet_count = std::int16_t(facets);
  *out = c;
  return 0;
}

qlong run_converter(dwg_converter* converter) {
  if (!converter) return status_failed;
  try {
    const qlong status = converter->run_conversion();
    if (converter->ended_by_host) note_host_refusal(status);
    return status;
  } catch (const std::bad_alloc&) {
    return status_no_memory;
  } catch (...) {
    return status_failed;
  }
}

void destroy_converter(dwg_converter** converter) {
  if (!converter || !*converter) return;
  delete *converter;
  *converter = nullptr;
}

void add_kit_error_texts(resource_table& t) {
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
    t.status_text(0, -s.error, s.english);
    t.status_text(1, -s.error, s.french);
  }
}

}  // namespace dwgdxf
