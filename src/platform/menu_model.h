// A menu bar as data; the backend renders it and carries out the standard actions.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pivlo::platform {

// Standard actions the platform performs itself when the item is chosen.
enum class MenuAction {
  None,
  About,
  Services,
  Hide,
  HideOthers,
  Quit,
  CloseWindow,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  ToggleFullScreen,
  Reload,
  ZoomIn,
  ZoomOut,
  ActualSize,
  Minimize,
  Zoom,
  Separator,
};

struct MenuItem {
  MenuAction action = MenuAction::None;
  std::string label;        // as shown: mnemonic markers already removed
  std::string accelerator;  // GTK-style accelerator text, e.g. "<Primary>w"; empty for none
  bool enabled = true;
  // Further keys for the same item, not shown (Ctrl+= beside Ctrl++, the keypad's keys).
  std::vector<std::string> alternate_accelerators = {};
};

struct Submenu {
  std::string title;
  std::optional<std::string> id;  // internal identifier (window and help menus)
  bool enabled = true;
  std::vector<MenuItem> items;
};

struct AboutMetadata {
  std::string name;
  std::string version;
  std::optional<std::string> copyright;
  std::vector<std::string> authors;
};

struct MenuBar {
  std::vector<Submenu> submenus;
  AboutMetadata about;
};

}  // namespace pivlo::platform
