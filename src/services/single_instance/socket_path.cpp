/*
 * Maps an identifier to its socket path one character at a time; "a.b-c" becomes
 * "/tmp/a_b_c_si.sock".
 */
#include "services/single_instance/socket_path.h"

namespace pivlo::services::single_instance {

std::string socket_path_for(std::string_view identifier) {
  std::string path = "/tmp/";
  for (char c : identifier) path.push_back(c == '.' || c == '-' ? '_' : c);
  path += "_si.sock";
  return path;
}

}  // namespace pivlo::services::single_instance
