// Internal to URL Pattern: the standard's TypeError. The algorithms throw it
// where the standard throws, so that they read like their definitions; the
// public entry points of UrlPattern catch it and nothing else sees it.
#pragma once

#include <string>
#include <utility>

namespace pivlo::url::pattern {

struct PatternError {
  std::string message;
};

[[noreturn]] inline void type_error(std::string message) { throw PatternError{std::move(message)}; }

}  // namespace pivlo::url::pattern
