/*
 * Turns a static table of submenus and items into the platform's menu bar. `default_menu_bar`
 * walks the table in order, titles the untitled first submenu with the package name, strips
 * mnemonic markers from every label, appends the running name to About, Hide and Quit, and copies
 * each accelerator and its alternates into the platform item. The About panel gets the package
 * name and version.
 */
#include "menu/default_menu.h"

#include <optional>

namespace pivlo::menu {

namespace {

using platform::MenuAction;

struct ItemRow {
  MenuAction action;
  std::string_view label;        // defined text, with mnemonic markers
  std::string_view accelerator;  // Ctrl where macOS uses Command
  // Further accelerators for the same action, such as the keypad keys under View.
  std::vector<std::string_view> alternates = {};
};

struct SubmenuRow {
  std::string_view title;  // empty: the application menu, titled with the package name
  // Set only for Window and Help, so the shell can find those submenus by identifier rather than
  // by title.
  std::optional<std::string_view> id;
  std::vector<ItemRow> items;
};

// Empty label and accelerator: it passes through mnemonic stripping unchanged and never gets the
// application name.
const ItemRow kSeparator{MenuAction::Separator, "", ""};

// The menu bar as data. About, Hide and Quit get the running application's name appended.
const std::vector<SubmenuRow>& menu_table() {
  // A function-local static, so the table is built once, on the first call, and every later call
  // shares it.
  static const std::vector<SubmenuRow> table = {
      {"",
       std::nullopt,
       {{MenuAction::About, "About", ""},
        kSeparator,
        {MenuAction::Services, "Services", ""},
        kSeparator,
        {MenuAction::Hide, "Hide", "<Primary>h"},
        {MenuAction::HideOthers, "Hide Others", "<Primary><Alt>h"},
        kSeparator,
        {MenuAction::Quit, "Quit", "<Primary>q"}}},
      {"File", std::nullopt, {{MenuAction::CloseWindow, "C&lose Window", "<Primary>w"}}},
      {"Edit",
       std::nullopt,
       {{MenuAction::Undo, "Undo", "<Primary>z"},
        {MenuAction::Redo, "Redo", "<Primary><Shift>z"},
        kSeparator,
        {MenuAction::Cut, "Cu&t", "<Primary>x"},
        {MenuAction::Copy, "&Copy", "<Primary>c"},
        {MenuAction::Paste, "&Paste", "<Primary>v"},
        {MenuAction::SelectAll, "Select &All", "<Primary>a"}}},
      // Reload and page zoom are what a browser tab offered; Linux users reach for them here.
      {"View",
       std::nullopt,
       {{MenuAction::Reload, "Reload", "<Primary>r"},
        kSeparator,
        {MenuAction::ActualSize, "Actual Size", "<Primary>0", {"<Primary>KP_0"}},
        {MenuAction::ZoomIn, "Zoom In", "<Primary>plus", {"<Primary>equal", "<Primary>KP_Add"}},
        {MenuAction::ZoomOut, "Zoom Out", "<Primary>minus", {"<Primary>KP_Subtract"}},
        kSeparator,
        {MenuAction::ToggleFullScreen, "Toggle Full Screen", "F11"}}},
      {"Window",
       kWindowMenuId,
       {{MenuAction::Minimize, "&Minimize", "<Primary>m"},
        {MenuAction::Zoom, "Zoom", ""},
        kSeparator,
        {MenuAction::CloseWindow, "C&lose Window", "<Primary>w"}}},
      {"Help", kHelpMenuId, {}},
  };
  return table;
}

// Whitespace-only or empty input gives an empty string.
std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\n\r\f\v");
  return std::string(text.substr(first, last - first + 1));
}

bool named_after_app(MenuAction action) {
  return action == MenuAction::About || action == MenuAction::Hide || action == MenuAction::Quit;
}

}  // namespace

// A lone "&" is dropped, including a trailing one, and "&&" becomes "&". For example, "C&lose
// Window" gives "Close Window" and "A&&B" gives "A&B".
std::string strip_mnemonics(std::string_view label) {
  std::string shown;
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] != '&') {
      shown += label[i];
    } else if (i + 1 < label.size() && label[i + 1] == '&') {
      shown += '&';
      ++i;
    }
  }
  return shown;
}

platform::MenuBar default_menu_bar(const config::PackageInformation& package,
                                   std::string_view running_name) {
  platform::MenuBar bar;
  bar.about.name = package.name;
  bar.about.version = package.version.to_string();
  // No copyright or publisher is set in the packaging settings, so none is shown.
  for (const SubmenuRow& row : menu_table()) {
    platform::Submenu submenu;
    submenu.title = row.title.empty() ? package.name : std::string(row.title);
    if (row.id) submenu.id = std::string(*row.id);
    for (const ItemRow& item : row.items) {
      std::string label = strip_mnemonics(item.label);
      // The trim covers an empty `running_name`: "Quit" + " " + "" gives "Quit " and trims back to
      // "Quit".
      if (named_after_app(item.action)) label = trim(label + " " + std::string(running_name));
      std::vector<std::string> alternates(item.alternates.begin(), item.alternates.end());
      submenu.items.push_back(
          {item.action, label, std::string(item.accelerator), true, std::move(alternates)});
    }
    bar.submenus.push_back(std::move(submenu));
  }
  return bar;
}

}  // namespace pivlo::menu
