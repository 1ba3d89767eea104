// The URL schemes the application's web views serve themselves ("ipc",
// "shell"). Pages on them count as local callers. Safe from any thread.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "base/guarded.h"

namespace pivlo::access {

class CustomSchemeRegistry {
 public:
  void register_scheme(std::string scheme) { schemes_.lock()->insert(std::move(scheme)); }

  bool contains(std::string_view scheme) const {
    return schemes_.with([&](const Schemes& s) { return s.find(scheme) != s.end(); });
  }

 private:
  using Schemes = std::set<std::string, std::less<>>;
  mutable Guarded<Schemes> schemes_;
};

}  // namespace pivlo::access
