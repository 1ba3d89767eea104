// Where the running instance listens: one fixed Unix socket under /tmp, named
// after the application identifier so that every build of the app meets there.
#pragma once

#include <string>
#include <string_view>

namespace pivlo::services::single_instance {

// "/tmp/" + identifier with '.' and '-' written as '_' + "_si.sock".
std::string socket_path_for(std::string_view identifier);

}  // namespace pivlo::services::single_instance
