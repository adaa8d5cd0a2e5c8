// plugbase: the base class of every plug-in object and the growable array.
// The host talks to a plug-in only through the 26 virtual operations below,
// in this order.
#pragma once

#include "host_records.h"
#include "portlayer.h"
#include "quilan_callback.h"

#if defined(__GNUC__)
#define PLUGBASE_API __attribute__((visibility("default")))
#else
#define PLUGBASE_API
#endif

typedef qlong control_country;

class progress_bar;

// Where a plug-in keeps the text of one of its own import statuses, as a base
// id of its country blocks: 200 + status for statuses 0 to 199, 400 - status
// for -1 to -99; -1 when the status has no such place (the codes -2000 + k
// keep their texts in entries k + 1).
inline int status_text_base_id(std::int64_t status) {
  if (status >= 0 && status <= 199) return int(200 + status);
  if (status <= -1 && status >= -99) return int(400 - status);
  return -1;
}

class PLUGBASE_API quilan_plug {
 public:
  quilan_plug(HINSTANCE instance, quilan_callback* host);
  quilan_plug(const quilan_plug& other);
  quilan_plug& operator=(const quilan_plug& other);
  ~quilan_plug();  // releases nothing: terminate does

  virtual HINSTANCE get_instance();                                     // 0
  virtual void erreur(qlong code);                                      // 1
  virtual void set_interf_hook(qlong hook);                             // 2
  virtual qlong get_interf_hook();                                      // 3
  virtual void get_data(void** data, qulong* tag);                      // 4
  virtual void set_data(void* data, qlong tag);                         // 5
  virtual void get_name(char* name);                                    // 6: name holds >= 260 bytes
  virtual qlong get_kind();                                             // 7
  virtual qlong init(std::uintptr_t record);                            // 8
  virtual qlong action(qulong unused);                                  // 9
  virtual qlong terminate();                                            // 10
  virtual qulong get_competence();                                      // 11
  virtual void get_filter_type(qulong* type, qulong* extension);        // 12
  virtual void get_error_text(qlong status, char* text);                // 13: text holds 512 bytes
  virtual HWND get_info_window();                                       // 14
  virtual qlong show_info();                                            // 15
  virtual void hide_info();                                             // 16
  virtual void show_identity();                                         // 17
  virtual void show_plug_identity();                                    // 18
  virtual void show_plug_identity(const char* text);                    // 19
  virtual qlong show_progress(qlong percent);                           // 20
  virtual void set_host_country(control_country country);               // 21
  virtual void get_intl_string(qlong id, qlong index, char* text);      // 22: text holds 512 bytes
  virtual void show_intl_dialog(platform_dlogobj* d);                   // 23
  virtual void show_intl_alert(platform_dlogobj* d);                    // 24
  virtual int map_country(int id);                                      // 25

  static qlong get_version();  // 0x20000
  static void copy_str(char* destination, const char* source);
  // The same copy into a buffer of `room` bytes: at most room - 1 characters
  // and a NUL; nothing at all when room is 0.
  static void copy_str(char* destination, const char* source, std::size_t room);

 protected:
  qlong interf_hook;
  quilan_callback* host;
  void* data;
  qulong data_tag;
  control_country country;
  HINSTANCE instance;
  HWND info_window;
  RECT info_rect;
  class progress_bar* progress_bar;  // owned; NULL until the first show_progress
  char identity_text[512];
  qlong cancel_requested;

 private:
  friend struct quilan_plug_access;  // the info window's procedure
};

// Growable array of fixed-size elements. An adopted buffer must come from
// malloc (the destructor frees it). Copies and assignment copy the buffer.
class PLUGBASE_API tableau_dyn {
 public:
  tableau_dyn(void* buffer = nullptr, qlong size = 0, qlong elem_size = 4);
  tableau_dyn(const tableau_dyn& other);
  ~tableau_dyn();
  tableau_dyn& operator=(const tableau_dyn& other);

  short add_info(const void* element, qulong length);
  short add_info(const void* element);
  void get_info(qulong i, void* out);
  void* get_adresse_elem(qulong i);
  void delete_info(qulong i);
  qulong get_count();
  qulong get_taille_prise();
  char* get_tab();
  void clear_all_info();

 private:
  qlong resize(qulong n);

  char* tab;
  qulong alloc;
  qulong used;
  qulong count;
  qulong elem_size;
};

// Every plug-in exports this factory (plugbase's makes a plain quilan_plug).
extern "C" PLUGBASE_API quilan_plug* main_entry(HINSTANCE module, quilan_callback* host);
typedef quilan_plug* (*main_entry_function)(HINSTANCE module, quilan_callback* host);
