// The application's identity as the `app` and `path` commands report and use it.
#pragma once

#include <string>

namespace pivlo::services::core {

struct AppInfo {
  std::string name;
  std::string version;
  std::string identifier;
};

}  // namespace pivlo::services::core
