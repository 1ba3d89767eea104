#include "config/icon.h"

namespace pivlo::config {

// Generated at build time from the PNG files.
Icon application_icon_128();
Icon application_icon_256();

std::vector<Icon> larger_application_icons() {
  return {application_icon_128(), application_icon_256()};
}

}  // namespace pivlo::config
