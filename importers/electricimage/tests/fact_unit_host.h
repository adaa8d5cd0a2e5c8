// A host object for tests that call the reader directly: requests and
// progress go to a testhost::recorder, which copies every record deeply and
// checks the sending rules.
#pragma once

#include "fact_reader.h"
#include "quilan_callback.h"
#include "testhost.h"

#include <cstdlib>

namespace fact_test {

class unit_host : public quilan_callback {
 public:
  explicit unit_host(const testhost::options& opts = {}) : rec(opts) {
    request = &unit_host::on_request;
    current() = this;
    fact_set_host(request, this);
  }
  ~unit_host() {
    current() = nullptr;
    fact_set_host(nullptr, nullptr);
  }
  qlong progress(qlong percent) override { return rec.progress(percent); }
  HMODULE error_module() override { return nullptr; }
  qlong cancel() override { return 0; }
  void* allocate(qlong) override { return nullptr; }

  const testhost::import_result& result() { return rec.result(); }
  std::vector<std::string> codes() {
    std::vector<std::string> out;
    for (const auto& r : rec.result().requests) out.push_back(r.code);
    return out;
  }

  testhost::recorder rec;

 private:
  static unit_host*& current() {
    static unit_host* host = nullptr;
    return host;
  }
  static qlong on_request(void* record, qulong code) { return current()->rec.request(record, code); }
};

// Makes the n-th allocation from now on (1-based) fail; 0 = none.
inline int& failing_allocation() {
  static int n = 0;
  return n;
}
inline int& allocations_made() {
  static int n = 0;
  return n;
}
inline std::size_t& largest_allocation() {
  static std::size_t n = 0;
  return n;
}
inline void* counting_allocator(std::size_t size) {
  ++allocations_made();
  if (size > largest_allocation()) largest_allocation() = size;
  if (failing_allocation() != 0 && allocations_made() == failing_allocation()) return nullptr;
  return std::malloc(size);
}
struct allocation_failure {
  explicit allocation_failure(int n) {
    failing_allocation() = n;
    allocations_made() = 0;
    largest_allocation() = 0;
    fact_set_allocator(&counting_allocator);
  }
  ~allocation_failure() {
    fact_set_allocator(nullptr);
    failing_allocation() = 0;
  }
};

}  // namespace fact_test
