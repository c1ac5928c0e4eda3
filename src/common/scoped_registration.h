// A registration that lasts as long as the object that holds it.
#pragma once

#include <utility>

namespace tillora {

// A registration (the operator in charge, a test's pause or clock hook) for as long as this
// object lives; then the value it replaced is registered again, so that registrations nest: a
// test's operator inside a fixture's, a front-end made while another one is up. Register puts a
// value in place and returns the one it replaced.
template <typename TValue, TValue (*Register)(TValue)>
class TScopedRegistration {
 public:
  explicit TScopedRegistration(TValue value) : FPrevious(Register(std::move(value))) {}
  ~TScopedRegistration() { Register(std::move(FPrevious)); }
  TScopedRegistration(const TScopedRegistration&) = delete;
  TScopedRegistration& operator=(const TScopedRegistration&) = delete;

 private:
  TValue FPrevious;
};

}  // namespace tillora
