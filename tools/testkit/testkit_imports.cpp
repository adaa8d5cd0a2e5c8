// The parts of the test kit that run whole imports through the test host
// (not compiled into the fuzz targets, whose sink has no host driver).
#include "import_support_testing.h"
#include "testkit.h"

namespace testkit {

std::vector<country_import> failing_read_imports(const std::string& plugin, const char* extension) {
  std::vector<country_import> runs;
  import_support_testing::failing_read_file failing(extension);
  if (!failing.usable()) return runs;
  for (qlong country : {0, 1}) {
    testhost::options o;
    o.country = country;
    runs.push_back({country, testhost::run_import(plugin, failing.path, o)});
  }
  return runs;
}

}  // namespace testkit
