// The requests of DXF routines called directly, received by a unit host of
// the test kit (which copies every record and checks the sending rules), and
// read back by code from the last clear() on.
#pragma once

#include "dxf_math.h"
#include "dxf_state.h"
#include "testkit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace dxf_test {

using testhost::received;

class unit_requests {
 public:
  explicit unit_requests(const testhost::options& opts = {}) { reset(opts); }
  ~unit_requests() {
    dxf::host_request = nullptr;
    dxf::host_callback = nullptr;
  }
  unit_requests(const unit_requests&) = delete;
  unit_requests& operator=(const unit_requests&) = delete;

  // A new host that answers as `opts` says; what was received is forgotten.
  void reset(const testhost::options& opts = {}) {
    host_.reset();
    host_.reset(new testkit::unit_host(opts));
    dxf::host_callback = host_.get();
    dxf::host_request = host_->request_fn();
    from_ = progress_from_ = 0;
  }
  // Forgets what was received so far (the next scenario starts).
  void clear() {
    from_ = all().size();
    progress_from_ = host_->result().progress.size();
  }

  std::vector<const received*> of(const std::string& code) const {
    std::vector<const received*> out;
    for (std::size_t i = from_; i < all().size(); ++i)
      if (all()[i].code == code) out.push_back(&all()[i]);
    return out;
  }
  std::vector<std::string> codes() const {
    std::vector<std::string> out;
    for (std::size_t i = from_; i < all().size(); ++i) out.push_back(all()[i].code);
    return out;
  }
  // The progress reports received.
  std::vector<qlong> reports() const {
    const auto& p = host_->result().progress;
    return std::vector<qlong>(p.begin() + long(progress_from_), p.end());
  }
  std::size_t size() const { return all().size() - from_; }
  bool empty() const { return size() == 0; }
  const received& operator[](std::size_t i) const { return all()[from_ + i]; }
  const received& back() const { return all().back(); }
  const std::vector<std::string>& breaches() const { return host_->breaches(); }
  // The host itself, to hand to the importer's entry points.
  testkit::unit_host& host() { return *host_; }

 private:
  const std::vector<received>& all() const { return host_->result().requests; }
  std::unique_ptr<testkit::unit_host> host_;
  std::size_t from_ = 0, progress_from_ = 0;
};

// Fields of the records kept as sent.
inline const std::uint8_t* layer_rgb(const received* r) { return r->as<layer_record>().rgb; }
inline const zul_shader& shader_of(const received* r) { return r->as<zul_shader>(); }
inline qlong face_count(const received* r) { return qlong(r->rings_per_face.size()); }

inline void expect_point(const dxf::vec3& p, double x, double y, double z, double tol = 1e-9) {
  EXPECT_NEAR(p.x, x, tol);
  EXPECT_NEAR(p.y, y, tol);
  EXPECT_NEAR(p.z, z, tol);
}
inline void expect_point(const testhost::point3& p, double x, double y, double z, double tol = 1e-9) {
  expect_point(dxf::vec3{p.x, p.y, p.z}, x, y, z, tol);
}

}  // namespace dxf_test
