// A home of its own for the program one test starts: HOME and the XDG data, config and cache
// folders under a fresh folder named after the test, so website data and settings start empty
// and no test sees another's.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pivlo::test_support {

struct PrivateHome {
  std::string path;
  std::vector<std::string> env;  // "NAME=value" entries for the program's environment
};

// Empties and makes <temp>/<prefix>_<pid>_<test name>.
inline PrivateHome make_private_home(std::string_view prefix) {
  PrivateHome home;
  home.path = std::filesystem::temp_directory_path() /
              (std::string(prefix) + "_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(home.path);
  std::filesystem::create_directories(home.path);
  home.env = {"HOME=" + home.path, "XDG_DATA_HOME=" + home.path + "/share",
              "XDG_CONFIG_HOME=" + home.path + "/config", "XDG_CACHE_HOME=" + home.path + "/cache"};
  return home;
}

}  // namespace pivlo::test_support
