// The URL schemes the application's web views serve themselves ("ipc",
// "shell"). Pages on them count as local callers. Fixed when made, so any
// thread reads it without a lock.
#pragma once

#include <initializer_list>
#include <set>
#include <string>
#include <string_view>

namespace pivlo::access {

class CustomSchemeRegistry {
 public:
  CustomSchemeRegistry() = default;
  CustomSchemeRegistry(std::initializer_list<std::string> schemes) : schemes_(schemes) {}

  bool contains(std::string_view scheme) const { return schemes_.find(scheme) != schemes_.end(); }

 private:
  std::set<std::string, std::less<>> schemes_;
};

}  // namespace pivlo::access
