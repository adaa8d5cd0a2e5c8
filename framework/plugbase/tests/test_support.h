// Shared pieces of the plugbase tests: a recording host callback object,
// the host program's error dialog 103, and modules built from a table.
#pragma once

#include "plug_skeleton.h"
#include "standin_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plugtest {

struct sent_request {
  std::string code;
  qlong npoints = 0;
  std::vector<host_point> points;
};

// Process-wide, since `request` is a plain function without context.
struct host_log {
  std::vector<sent_request> requests;
  std::vector<qlong> progress;
  std::vector<qlong> request_answers;  // by call number; missing: 0
  qlong progress_answer = 0;
  int cancels = 0;
  int error_module_calls = 0;
};
host_log& log();

class test_host : public quilan_callback {
 public:
  test_host();
  qlong progress(qlong percent) override;
  HMODULE error_module() override;
  qlong cancel() override;
  void* allocate(qlong size) override;
  HMODULE module_for_errors = nullptr;
};

// Registers dialog 103 with the host program's module (once) and resets
// the stand-in and the log.
void reset_world();

// A module with the given resources (path unique per call).
HMODULE make_module(const standin_resources* resources);

// Events of the stand-in that start with `prefix`.
std::vector<std::string> events_starting(const std::string& prefix);

// Number of times dialog `id` ran, from the event log.
int dialog_runs(int id);

}  // namespace plugtest

namespace plugtest {

// Reaches the protected state of the base class.
class probe_plug : public quilan_plug {
 public:
  using quilan_plug::quilan_plug;
  const char* identity() const { return identity_text; }
  RECT rect() const { return info_rect; }
  const void* bar() const { return progress_bar; }
  control_country current_country() const { return country; }
};

}  // namespace plugtest
