// The standard menu bar the shell installs when the application sets none:
// the application menu, File, Edit, View, Window and Help.
#pragma once

#include <string>
#include <string_view>

#include "config/built_in_configuration.h"
#include "platform/menu_model.h"

namespace pivlo::menu {

// Internal identifiers of the Window and Help submenus.
inline constexpr std::string_view kWindowMenuId = "__shell_window_menu__";
inline constexpr std::string_view kHelpMenuId = "__shell_help_menu__";

// `running_name` is the name under which the desktop knows the running application.
platform::MenuBar default_menu_bar(const config::PackageInformation& package,
                                   std::string_view running_name);

// Labels are written with mnemonic markers; shown labels drop them ("&&" is a literal "&").
std::string strip_mnemonics(std::string_view label);

}  // namespace pivlo::menu
