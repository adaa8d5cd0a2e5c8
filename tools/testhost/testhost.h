// The test host: finds plug-ins in a folder, loads one, drives one import
// (init, action, terminate, and get_error_text for a non-zero status) with a
// scriptable callback object, records every request with a deep copy of its
// record, checks the sending rules, and writes a line-oriented transcript.
#pragma once

#include "host_records.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testhost {

// Folder where the build puts every .plg and .qlb (set at build time;
// the environment variable QUILAN_PLUGIN_DIR overrides it).
std::string plugin_dir();

// Plug-in files of a folder, found through os_folder_browser, sorted.
std::vector<std::string> find_plugins(const std::string& folder);

struct options {
  qlong country = -1;  // -1: do not call set_host_country (the plug-in keeps 1)
  // Answers to requests: by code ("plgn") and 1-based call number of that
  // code (0 = every call of it); default 0 (accepted).
  std::map<std::string, std::map<int, qlong>> request_answers;
  // Answers to progress reports by 1-based call number (0 = every call).
  std::map<int, qlong> progress_answers;
  bool allocate_fails = false;
  // Dialog scripts (see standin_script_dialog), by resource id (0 = any).
  std::map<std::int32_t, std::string> dialog_scripts;
  // Post Escape to the info window before progress report number N (0 = never).
  int escape_before_progress = 0;
  bool call_terminate_after_failed_init = true;
};

struct point3 {
  double x, y, z;
};

// One request as received, with everything its record pointed to.
struct received {
  std::string code;                 // four characters, e.g. "plgn"
  std::string line;                 // its transcript line
  std::vector<unsigned char> raw;   // the record's bytes as sent
  std::vector<point3> points;       // plgn, plin, gpgn, plyd
  std::vector<qlong> counts;        // gpgn contour_sizes; plyd points_per_ring
  std::vector<qlong> rings_per_face;   // plyd
  std::vector<qlong> indices;          // plyd
  std::vector<qlong> face_shaders;     // plyd (empty when NULL)
  std::vector<double> doubles;         // nurb control points, then knots
  std::string name;                 // laye, shan, came, ligh, mate texture name
  qlong shader = 0;                 // shader word where the record has one
  qlong index = 0;                  // crla, crsh, shan
  // The record as its type (only for codes whose record matches T).
  template <class T>
  const T& as() const { return *reinterpret_cast<const T*>(raw.data()); }
};

struct import_result {
  bool loaded = false;        // the .plg was loaded and main_entry found
  qlong load_status = 0;      // os_get_dll's status
  bool created = false;       // main_entry returned an object
  qlong init_status = -1, action_status = -1, terminate_status = -1;  // -1: not called
  std::string error_text;     // get_error_text of the first non-zero status
  std::vector<received> requests;
  std::vector<qlong> progress;     // every percent reported
  int cancels = 0;
  std::vector<std::string> breaches;   // sending rules broken
  std::vector<std::string> transcript;  // every line, as the program prints it
  bool ok() const { return init_status == 0 && action_status == 0 && terminate_status == 0; }
  // Requests of one code.
  std::vector<const received*> of(const std::string& code) const;
};

// Loads the plug-in file and imports `file` with it.
import_result run_import(const std::string& plugin_path, const std::string& file, const options& opts = {});
// The plug-in whose get_filter_type extension matches the file's (case-insensitive).
std::string plugin_for(const std::string& file, const std::string& folder = plugin_dir());

}  // namespace testhost
