// Menus and menu items the page builds, kept as resources. The model lives in
// memory; this desktop shows the shell's own menu bar, not page menus.
//
// Every function here takes the ResourceMap, i.e. runs under the resource
// table's lock, which also guards the nodes themselves.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/menu_model.h"
#include "services/core/image.h"
#include "services/core/resource_table.h"

namespace pivlo::services::core {

enum class MenuKind { Menu, MenuItem, Predefined, Submenu, Check, Icon };

std::optional<MenuKind> parse_menu_kind(std::string_view text);
const char* menu_kind_name(MenuKind kind);

inline constexpr const char* kUnexpectedMenuKind = "unexpected menu item kind";

class MenuNode final : public Resource {
 public:
  MenuKind kind = MenuKind::MenuItem;
  std::string id;
  std::string text;
  bool enabled = true;
  std::optional<std::string> accelerator;           // page form, e.g. "CmdOrCtrl+W"
  bool checked = false;                             // Check
  std::shared_ptr<const Image> icon;                // Icon; null for none
  std::string predefined;                           // Predefined: "Copy", "Separator", "About", ...
  std::vector<std::shared_ptr<MenuNode>> children;  // Menu, Submenu
  ResourceId rid = 0;                               // the id it was last registered under

  bool is_container() const { return kind == MenuKind::Menu || kind == MenuKind::Submenu; }
  // True when `node` is this node or lies anywhere below it.
  bool contains(const MenuNode* node) const;
  // The first node with `id` below this one, depth first.
  std::shared_ptr<MenuNode> find(std::string_view id) const;
};

// Hands out item ids for objects the page did not name.
using MenuIdSource = std::function<std::string()>;

// The node's resource id; a node whose id was closed while a menu still holds it is
// registered again under a fresh id, so everything the page is shown can be addressed.
ResourceId resource_id_of(ResourceMap& resources, const std::shared_ptr<MenuNode>& node);
// [rid, id, kind]: how an item reaches the page.
nlohmann::json item_json(ResourceMap& resources, const std::shared_ptr<MenuNode>& node);

// Builds a node of `kind` from the page's options; `command` names the command in argument
// errors. Items given in the options are resolved as by resolve_items.
std::expected<std::shared_ptr<MenuNode>, std::string> create_menu_node(
    ResourceMap& resources, MenuKind kind, const nlohmann::json& options, const MenuIdSource& ids,
    std::string_view command);

// The `items` argument: one item or an array of items, each either [rid, kind] naming an
// existing item or an options object (with an optional "kind"; without one it is inferred:
// "item" gives Predefined, "items" Submenu, "checked" Check, "icon" Icon, else MenuItem).
std::expected<std::vector<std::shared_ptr<MenuNode>>, std::string> resolve_items(
    ResourceMap& resources, const nlohmann::json& items, const MenuIdSource& ids,
    std::string_view command, std::string_view key);

// A [rid, kind] reference to an existing menu object of that kind.
std::expected<std::shared_ptr<MenuNode>, std::string> resolve_reference(
    ResourceMap& resources, const nlohmann::json& reference, std::string_view command,
    std::string_view key);

// The platform menu bar as a Menu of Submenus; the standard actions become Predefined items.
std::shared_ptr<MenuNode> menu_from_bar(const platform::MenuBar& bar, const MenuIdSource& ids);

// "<Primary><Shift>z" -> "CmdOrCtrl+Shift+Z".
std::string accelerator_from_platform(std::string_view accelerator);

}  // namespace pivlo::services::core
