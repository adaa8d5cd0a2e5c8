// What every importer class repeats: the `path` field after the base part,
// the kind "inpf", the copy rules, the factory, and the table of its own
// strings and dialogs in country blocks of 500 ids.
#pragma once

#include "quilan_plug.h"
#include "standin_control.h"

#include <deque>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

class plug_skeleton : public quilan_plug {
 public:
  plug_skeleton(HINSTANCE instance, quilan_callback* host) : quilan_plug(instance, host) {}
  plug_skeleton(const plug_skeleton& other) = default;  // base part, then path
  plug_skeleton& operator=(const plug_skeleton& other) = default;

  qlong get_kind() override { return qlong(four_cc("inpf")); }
  // The text of `status`; when the last import noted why it ended with that
  // status (note_failure_reason), the text of that reason instead.
  void get_error_text(qlong status, char* text) override;

  char* get_path() const { return path; }

 protected:
  // The base init (info window and identity): non-zero is returned by init at
  // once. A reason noted by an earlier import is forgotten.
  qlong base_init(std::uintptr_t record);
  // Keeps the record's first word as `path`; false when there is no record or path.
  bool take_path(std::uintptr_t record);
  // The host's request function, or NULL without a host.
  request_function host_request() const { return host ? host->request : nullptr; }
  quilan_callback* host_object() const { return host; }

  char* path = nullptr;  // the host's string itself, kept for the import
};

// Why the current import ends, where its status alone cannot say: the host
// refused a request (its answer becomes the status, whatever the number), or
// one status has several causes. `text_status` is a status the plug-in never
// returns whose text (resource_table::status_text) tells the reason. Kept per
// plug-in module, as a plug-in runs one import at a time; the next init
// forgets it.
void note_failure_reason(qlong status, qlong text_status);
// The host answered a request or a progress report with `answer`, which ends
// the import as its status: get_error_text(answer) says the host stopped it.
void note_host_refusal(qlong answer);
// The status whose text says the host stopped the import
// (resource_table::common_status_texts keeps it).
constexpr qlong host_refusal_text_status = 199;

// The factory every plug-in exports: one new object, or NULL when memory is
// short or there is no host object.
#define PLUG_MAIN_ENTRY(cls)                                                             \
  extern "C" PLUGBASE_API quilan_plug* main_entry(HINSTANCE module, quilan_callback* host) { \
    if (!host) return nullptr;                                                           \
    return new (std::nothrow) cls(module, host);                                         \
  }

// A plug-in's strings and dialogs, built once at load time and exported as
// the module's resources:
//   static const standin_resources* build() { resource_table& t = ...; return t.finish(); }
//   STANDIN_EXPORT_RESOURCES_PTR(build());
class resource_table {
 public:
  static constexpr int block_ids = 500;
  static constexpr int blocks = 12;

  // Entries outside blocks 0..11 or base ids outside 0..499 are left out.
  // Texts are kept by pointer: they must outlive the module (literals).
  // String base_id of country block `block`.
  resource_table& string(int block, int base_id, const char* text);
  // The same text in each of the given blocks.
  resource_table& string(std::initializer_list<int> blocks, int base_id, const char* text);
  resource_table& string_all_blocks(int base_id, const char* text);
  // Entries 1 to 5, the error texts most plug-ins share, in the language of
  // the block (English in the blocks without texts of their own).
  resource_table& common_error_texts(int block);
  // The text get_error_text gives for `status`, one of the plug-in's import
  // statuses (0 to 199, -1 to -99), in country block `block`.
  resource_table& status_text(int block, std::int64_t status, const char* text);
  // The texts of the statuses every importer shares, in English (block 0)
  // or French (block 1; other blocks show block 0's and get nothing): 2 file
  // not opened, 7 file not closed, 9 out of memory, 13 settings dialog not
  // confirmed, 14 cancelled, and host_refusal_text_status. An importer adds
  // the texts of its own statuses.
  resource_table& common_status_texts(int block);
  // Dialog base_id of block `block`; item texts are kept by pointer.
  resource_table& dialog(int block, int base_id, const char* caption,
                         std::initializer_list<standin_dialog_item> items);
  const standin_resources* finish();

 private:
  std::vector<standin_string> strings_;
  std::deque<std::vector<standin_dialog_item>> items_;
  std::vector<standin_dialog> dialogs_;
  standin_resources table_{};
};

#define STANDIN_EXPORT_RESOURCES_PTR(expr)                                                      \
  extern "C" __attribute__((visibility("default"))) const standin_resources* standin_module_resources; \
  const standin_resources* standin_module_resources = (expr)
