/*
 * Runs one import from opening to closing. Opening resets the shared reader state and fills in
 * session, iges_import reads the sections in file order and then sends the groups, and closing
 * releases the file and empties the entry table.
 */
#include "iges_import.h"

#include "iges_entries.h"
#include "iges_output.h"

#include "import_support.h"

#include <cstring>
#include <new>

namespace iges {

// ---- the import -------------------------------------------------------------------

qlong iges_import() {
  iges_make_table();
  iges_begin_global();
  iges_section_reader first('F'), start('S'), glob('G'), directory('D'), skip('Z'), parameter('P'),
      terminate('T');
  iges_read_flag(first);
  iges_read_start_section(start);
  iges_read_global_section(glob);
  // begin_import clears this flag, so the Directory and Parameter sections are read only when a
  // reader has set it since.
  if (session.format_flag) {
    iges_read_directory_section(directory);
    shader_counter = 0;
    iges_read_parameter_section(parameter);
  } else {
    iges_skip_to_terminate(skip);
  }
  iges_read_terminate_section(terminate);
  if (session.host) {
    session.host->progress(100);
    session.host->progress(0);
  }
  // Groups wait until here because a boundary is chained from the points of its members, which
  // must all have been read.
  iges_send_groups(de_table.size());
  // What could be read was sent; a failed read is no structure fault.
  if (session.source.read_failed()) return 2;
  return session.status;
}

// ---- opening and closing ----------------------------------------------------------

namespace {

void begin_import(double scale, request_function request, quilan_callback* host) {
  iges_reset();
  // Needs the reset before it: iges_make_table does nothing while the table still has entries.
  iges_make_table();
  std::memset(iges_info_buffer, 0, sizeof iges_info_buffer);
  session.request = request;
  session.host = host;
  session.format_flag = false;
  session.end_reported = false;
  session.status = 0;
  iges_errors = iges_error_log{};
  iges_scale = scale;
}

}  // namespace

qlong iges_open(double scale, const char* path, request_function request, quilan_callback* host) {
  iges_close();
  try {
    begin_import(scale, request, host);
    std::FILE* file = nullptr;
    if (import_support::open_import_file(path, &file) != import_support::open_result::ok) return 2;
    // Stored before open_file is called, so that iges_close can still close the file if that call
    // runs out of memory.
    session.file = file;
    session.source.open_file(file, import_support::open_file_size(file));
  } catch (const std::bad_alloc&) {
    return 9;
  }
  return 0;
}

qlong iges_open_memory(double scale, const char* data, std::size_t size, request_function request,
                       quilan_callback* host) {
  iges_close();
  try {
    begin_import(scale, request, host);
    // session.file stays null here, so iges_close reports that no file was open.
    session.source.open_memory(data, size);
  } catch (const std::bad_alloc&) {
    return 9;
  }
  return 0;
}

qlong iges_close(bool* was_open) {
  qlong status = 0;
  if (was_open) *was_open = session.file != nullptr;
  if (session.file) {
    if (std::fclose(session.file) != 0) status = 7;
    session.file = nullptr;
  }
  session.source.close();
  iges_reset();
  return status;
}

void iges_reset() {
  // Swapping with an empty vector frees the storage, which clear() would keep.
  std::vector<de_record>().swap(de_table.entries);
  de_table.current = 0;
  session.parameter_delimiter = ',';
  session.record_delimiter = ';';
  global_parameter = 1;
}

}  // namespace iges
