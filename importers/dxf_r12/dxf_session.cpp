// The road of one DXF import: init_session, import_dxf, end_session.
#include "dxf_session.h"

#include "dxf_entities.h"
#include "dxf_layers.h"
#include "dxf_math.h"
#include "dxf_reader.h"
#include "dxf_sections.h"

#include "import_support.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

namespace dxf {

namespace {
const char binary_signature[] = "AutoCAD Binary DXF";
constexpr int binary_signature_length = 18;
}  // namespace

qlong init_session(const dxf_settings* chosen, const char* path, request_function request,
                   quilan_callback* host) {
  host_callback = host;
  import_failure = failure_none;
  delete import_settings;
  import_settings = new (std::nothrow) dxf_settings;
  qlong status = 0;
  if (!import_settings) {
    status = 9;
  } else {
    *import_settings = chosen ? *chosen : default_dxf_settings();
    clamp_dxf_settings(import_settings);
  }
  int opened = open_dxf_source(path);
  host_request = request;
  return opened ? status : 2;
}

int open_dxf_source(const char* path) {
  reset_layer_selection();
  build_rsqrt_table();
  source_path = path ? path : "";
  // One open: anything but a regular file (a folder, a FIFO, a device) is
  // refused here, before a byte is read.
  std::FILE* file = nullptr;
  if (import_support::open_import_file(source_path.c_str(), &file) != import_support::open_result::ok) return 0;
  const long long size = import_support::open_file_size(file);
  file_size = size > 0 ? long(size) : 0;
  if (!reader_open_file(file)) return 0;
  percent_done = 0.0f;
  reset_layer_selection();
  return 1;
}

void close_dxf_source() { reader_close(); }

int import_dxf() {
  reset_layer_table();
  char first[pair_text_size];
  reader_read_raw_line(first, sizeof first);
  first[binary_signature_length] = 0;
  if (std::strlen(first) == std::size_t(binary_signature_length) &&
      compare_nocase(first, binary_signature) == 0) {
    note_failure(failure_binary);
    return 0;
  }
  reader_rewind();
  return parse_sections();
}

qlong run_import() { return import_dxf() ? 0 : 3; }

qlong run_import_guarded() {
  qlong result;
  try {
    result = run_import();
  } catch (const plug_exception& stop) {
    delete import_settings;
    import_settings = nullptr;
    note_failure(failure_cancelled);
    result = stop.code;
  } catch (const std::bad_alloc&) {
    note_failure(failure_memory);
    result = 3;
  } catch (const std::length_error&) {
    // Block insertions would produce more entities than an import admits.
    note_failure(failure_memory);
    result = 3;
  } catch (...) {
    result = 3;
  }
  // A failed read ends the import as a failure whatever the parse made of
  // what came before it, and is its reason (but for a stop by the host).
  if (result == 0 && !reader_read_failed()) return 0;
  if (reader_read_failed() && import_failure != failure_cancelled) import_failure = failure_read_error;
  note_failure(failure_damaged);
  // A parse left by an exception still holds its state.
  end_parse();
  error_record er{};
  er.code = 6;
  send_request(&er, req::err_);
  return 6;
}

qlong end_session() {
  delete import_settings;
  import_settings = nullptr;
  close_dxf_source();
  return 0;
}

}  // namespace dxf
