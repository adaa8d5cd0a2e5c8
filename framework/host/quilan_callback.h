// The host's callback object as the plug-ins see it: `request` is the fourth
// word (after the virtual-table pointer and two words never read); the
// virtual slots used are 2 progress, 4 error_module, 6 cancel, 9 allocate.
#pragma once

#include "host_records.h"
#include "winstandin.h"

// long request(void* record, unsigned long code); 0 = accepted.
typedef qlong (*request_function)(void* record, qulong code);

class quilan_callback {
 public:
  virtual void reserved_slot0() {}
  virtual void reserved_slot1() {}
  virtual qlong progress(qlong percent) = 0;  // 0 = carry on
  virtual void reserved_slot3() {}
  virtual HMODULE error_module() = 0;  // module named in error dialogs
  virtual void reserved_slot5() {}
  virtual qlong cancel() = 0;  // result ignored
  virtual void reserved_slot7() {}
  virtual void reserved_slot8() {}
  virtual void* allocate(qlong size) = 0;  // owned by the host

  std::uintptr_t word1 = 0;  // never read by the plug-ins
  std::uintptr_t word2 = 0;
  request_function request = nullptr;

 protected:
  quilan_callback() = default;
  ~quilan_callback() = default;
  quilan_callback(const quilan_callback&) = default;
  quilan_callback& operator=(const quilan_callback&) = default;
};
