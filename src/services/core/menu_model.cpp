/*
 * Turns the page's JSON menu descriptions into trees of MenuNode kept in the shared ResourceMap,
 * and turns a platform menu bar back into such a tree. The page names an existing node with a
 * [rid, kind] pair or describes a new one with an options object. create_menu_node and
 * resolve_items call each other, so a submenu's `items` can nest to any depth. resource_id_of
 * gives each node one resource id that stays the same for as long as the map still holds that
 * node.
 */
#include "services/core/menu_model.h"

#include <cctype>

#include <nlohmann/json.hpp>

#include "command/invocation.h"
#include "services/core/args.h"

namespace pivlo::services::core {

namespace {

// Used in both directions: parse_menu_kind goes from name to kind, and menu_kind_name goes from
// kind to name, each by a linear scan.
struct KindName {
  MenuKind kind;
  const char* name;
};
constexpr KindName kKindNames[] = {
    {MenuKind::Menu, "Menu"},
    {MenuKind::MenuItem, "MenuItem"},
    {MenuKind::Predefined, "Predefined"},
    {MenuKind::Submenu, "Submenu"},
    {MenuKind::Check, "Check"},
    {MenuKind::Icon, "Icon"},
};

// The standard items the page can ask for, with the text they get when none is given.
struct PredefinedItem {
  // The name the page uses in `item`.
  const char* name;
  // The text an item gets when the options give none; Separator's is empty.
  const char* text;
  // The platform action that menu_from_bar maps back to this entry.
  platform::MenuAction action;
};
// The page name "Maximize" maps to Zoom. ShowAll and BringAllToFront have the action None, so
// predefined_by_action never chooses them for a platform item.
constexpr PredefinedItem kPredefinedItems[] = {
    {"Separator", "", platform::MenuAction::Separator},
    {"Copy", "Copy", platform::MenuAction::Copy},
    {"Cut", "Cut", platform::MenuAction::Cut},
    {"Paste", "Paste", platform::MenuAction::Paste},
    {"SelectAll", "Select All", platform::MenuAction::SelectAll},
    {"Undo", "Undo", platform::MenuAction::Undo},
    {"Redo", "Redo", platform::MenuAction::Redo},
    {"Minimize", "Minimize", platform::MenuAction::Minimize},
    {"Maximize", "Zoom", platform::MenuAction::Zoom},
    {"Fullscreen", "Toggle Full Screen", platform::MenuAction::ToggleFullScreen},
    {"Hide", "Hide", platform::MenuAction::Hide},
    {"HideOthers", "Hide Others", platform::MenuAction::HideOthers},
    {"ShowAll", "Show All", platform::MenuAction::None},
    {"CloseWindow", "Close Window", platform::MenuAction::CloseWindow},
    {"Quit", "Quit", platform::MenuAction::Quit},
    {"Services", "Services", platform::MenuAction::Services},
    {"BringAllToFront", "Bring All to Front", platform::MenuAction::None},
    {"About", "About", platform::MenuAction::About},
};

// Exact, case-sensitive match, for example "SelectAll" but not "selectall". Returns nullptr for
// any unknown name.
const PredefinedItem* predefined_by_name(std::string_view name) {
  for (const auto& item : kPredefinedItems)
    if (name == item.name) return &item;
  return nullptr;
}

// The first matching entry wins. For None that would be ShowAll, which is why menu_from_bar never
// asks about None.
const PredefinedItem* predefined_by_action(platform::MenuAction action) {
  for (const auto& item : kPredefinedItems)
    if (item.action == action) return &item;
  return nullptr;
}

using Error = std::unexpected<std::string>;

// Reads one optional member of the options object with the right JSON type.
template <class T>
std::expected<std::optional<T>, std::string> member(const nlohmann::json& options, const char* name,
                                                    std::string_view command) {
  // A missing or null member counts as not given. A value of the wrong JSON type, such as
  // "enabled": "yes", makes get<T> throw, and the exception is turned into an invalid-options
  // error that names the member.
  auto it = options.find(name);
  if (it == options.end() || it->is_null()) return std::optional<T>{};
  try {
    return std::optional<T>(it->get<T>());
  } catch (const nlohmann::json::exception& e) {
    return Error(command::invalid_args_error(command, "options",
                                             std::string("member `") + name + "`: " + e.what()));
  }
}

// `item` of a Predefined item: "Copy", or an object with one key ({"About": {...}}).
std::expected<const PredefinedItem*, std::string> predefined_member(const nlohmann::json& options,
                                                                    std::string_view command) {
  // Any other shape, such as an object with two keys or a number, leaves name empty. No table
  // entry has an empty name, so this ends in the unknown-item error.
  auto it = options.find("item");
  if (it == options.end())
    return Error(command::invalid_args_error(command, "options", "missing field `item`"));
  std::string name;
  if (it->is_string())
    name = it->get<std::string>();
  else if (it->is_object() && it->size() == 1)
    name = it->begin().key();
  const PredefinedItem* item = predefined_by_name(name);
  if (item == nullptr)
    return Error(command::invalid_args_error(command, "options",
                                             "unknown predefined menu item " + it->dump()));
  return item;
}

std::expected<std::shared_ptr<const Image>, std::string> icon_member(ResourceMap& resources,
                                                                     const nlohmann::json& options,
                                                                     std::string_view command) {
  // A missing or null icon gives no icon. A uint32 must name a stored Image. A string or array
  // would need decoding, so it gets kImageDecodingUnavailable. Anything else is a type error.
  auto it = options.find("icon");
  if (it == options.end() || it->is_null()) return nullptr;
  if (auto rid = as_uint32(*it)) {
    auto image = resources.get_as<Image>(*rid);
    if (!image) return Error(invalid_resource_error(*rid));
    return image;
  }
  // Paths and encoded bytes would need an image decoder.
  if (it->is_string() || it->is_array()) return Error(kImageDecodingUnavailable);
  return Error(command::invalid_args_error(command, "options",
                                           "member `icon`: expected an image resource id"));
}

// Used only when an object gives no explicit `kind`. Precedence runs item, then items, then
// checked, then icon; for example, {"items": [], "checked": true} becomes a Submenu.
MenuKind inferred_kind(const nlohmann::json& options) {
  if (options.contains("item")) return MenuKind::Predefined;
  if (options.contains("items")) return MenuKind::Submenu;
  if (options.contains("checked")) return MenuKind::Check;
  if (options.contains("icon")) return MenuKind::Icon;
  return MenuKind::MenuItem;
}

}  // namespace

// Exact, case-sensitive match against kKindNames; any other text gives nullopt.
std::optional<MenuKind> parse_menu_kind(std::string_view text) {
  for (const auto& entry : kKindNames)
    if (text == entry.name) return entry.kind;
  return std::nullopt;
}

// Returns an empty string for a kind that is not in kKindNames.
const char* menu_kind_name(MenuKind kind) {
  for (const auto& entry : kKindNames)
    if (entry.kind == kind) return entry.name;
  return "";
}

// Depth-first search that counts the node itself, so it answers whether `node` is this node or
// sits anywhere below it.
bool MenuNode::contains(const MenuNode* node) const {
  if (node == this) return true;
  for (const auto& child : children)
    if (child->contains(node)) return true;
  return false;
}

// Searches descendants only, never this node, in depth-first preorder. With duplicate ids, the
// first one met in that order is returned.
std::shared_ptr<MenuNode> MenuNode::find(std::string_view wanted) const {
  for (const auto& child : children) {
    if (child->id == wanted) return child;
    if (auto below = child->find(wanted)) return below;
  }
  return nullptr;
}

ResourceId resource_id_of(ResourceMap& resources, const std::shared_ptr<MenuNode>& node) {
  // A new id is issued when the node has none (0) or when the map now holds something else under
  // its old id. Repeated calls return the same id for as long as the node stays registered.
  if (node->rid == 0 || resources.get(node->rid) != node) node->rid = resources.add(node);
  return node->rid;
}

// The page receives a triple of [rid, id, kind name]. It refers back to a node with just the rid
// and the kind name, as resolve_reference expects.
nlohmann::json item_json(ResourceMap& resources, const std::shared_ptr<MenuNode>& node) {
  return nlohmann::json::array(
      {resource_id_of(resources, node), node->id, menu_kind_name(node->kind)});
}

std::expected<std::shared_ptr<MenuNode>, std::string> create_menu_node(
    ResourceMap& resources, MenuKind kind, const nlohmann::json& options, const MenuIdSource& ids,
    std::string_view command) {
  // The static empty object lets null options work as {} without a dangling reference.
  static const nlohmann::json kNoOptions = nlohmann::json::object();
  const nlohmann::json& opts = options.is_null() ? kNoOptions : options;
  if (!opts.is_object())
    return Error(command::invalid_args_error(command, "options", "expected an object"));

  auto node = std::make_shared<MenuNode>();
  node->kind = kind;
  auto id = member<std::string>(opts, "id", command);
  if (!id) return Error(id.error());
  // When the options give no id, one is drawn from the id source.
  node->id = id->has_value() ? **id : ids();
  auto text = member<std::string>(opts, "text", command);
  if (!text) return Error(text.error());
  auto enabled = member<bool>(opts, "enabled", command);
  if (!enabled) return Error(enabled.error());
  // Items are enabled unless `enabled` is set to false.
  node->enabled = enabled->value_or(true);
  auto accelerator = member<std::string>(opts, "accelerator", command);
  if (!accelerator) return Error(accelerator.error());
  node->accelerator = *accelerator;

  switch (kind) {
    case MenuKind::Predefined: {
      auto item = predefined_member(opts, command);
      if (!item) return Error(item.error());
      node->predefined = (*item)->name;
      // A predefined item without `text` takes the table text; for example, {"item": "SelectAll"}
      // gets "Select All".
      node->text = text->value_or((*item)->text);
      break;
    }
    case MenuKind::Check: {
      auto checked = member<bool>(opts, "checked", command);
      if (!checked) return Error(checked.error());
      node->checked = checked->value_or(false);
      break;
    }
    case MenuKind::Icon: {
      auto icon = icon_member(resources, opts, command);
      if (!icon) return Error(icon.error());
      node->icon = *icon;
      break;
    }
    default:
      break;
  }
  // Kinds other than Predefined default to empty text.
  if (kind != MenuKind::Predefined) node->text = text->value_or("");

  // Only container nodes read `items`; other kinds ignore it. Nested children are resolved through
  // resolve_items, which also registers each new child.
  if (node->is_container()) {
    auto items = opts.find("items");
    if (items != opts.end() && !items->is_null()) {
      auto children = resolve_items(resources, *items, ids, command, "options");
      if (!children) return Error(children.error());
      node->children = std::move(*children);
    }
  }
  return node;
}

std::expected<std::shared_ptr<MenuNode>, std::string> resolve_reference(
    ResourceMap& resources, const nlohmann::json& reference, std::string_view command,
    std::string_view key) {
  std::optional<ResourceId> rid;
  // The reference must be exactly two elements, a uint32 rid followed by a kind string, for
  // example [5, "Check"]. Any other shape leaves rid empty and gives the pair error.
  if (reference.is_array() && reference.size() == 2 && reference[1].is_string())
    rid = as_uint32(reference[0]);
  if (!rid)
    return Error(command::invalid_args_error(
        command, key, "expected a [rid, kind] pair, got " + reference.dump()));
  auto kind = parse_menu_kind(reference[1].get<std::string>());
  if (!kind)
    return Error(
        command::invalid_args_error(command, key, "unknown menu item kind " + reference[1].dump()));
  auto resource = resources.get(*rid);
  if (!resource) return Error(invalid_resource_error(*rid));
  auto node = std::dynamic_pointer_cast<MenuNode>(resource);
  // The resource must be a MenuNode whose kind matches the one the page named. A non-menu resource
  // or a mismatched kind gives kUnexpectedMenuKind.
  if (!node || node->kind != *kind) return Error(kUnexpectedMenuKind);
  return node;
}

std::expected<std::vector<std::shared_ptr<MenuNode>>, std::string> resolve_items(
    ResourceMap& resources, const nlohmann::json& items, const MenuIdSource& ids,
    std::string_view command, std::string_view key) {
  // A lone [rid, kind] pair or options object stands for a list of one.
  bool single = items.is_object() || (items.is_array() && !items.empty() && !items[0].is_array() &&
                                      !items[0].is_object());
  // A bare scalar such as 5 or "x" is neither an item nor a list.
  if (!single && !items.is_array())
    return Error(
        command::invalid_args_error(command, key, "expected an item or an array of items"));
  std::vector<std::shared_ptr<MenuNode>> out;
  auto add = [&](const nlohmann::json& entry) -> std::optional<std::string> {
    std::shared_ptr<MenuNode> node;
    if (entry.is_object()) {
      // An explicit `kind` overrides the inferred one. A `kind` that is not a string, or is not a
      // known name, is an error.
      MenuKind kind = inferred_kind(entry);
      if (auto named = entry.find("kind"); named != entry.end()) {
        auto parsed =
            named->is_string() ? parse_menu_kind(named->get<std::string>()) : std::nullopt;
        if (!parsed)
          return command::invalid_args_error(command, key,
                                             "unknown menu item kind " + named->dump());
        kind = *parsed;
      }
      if (kind == MenuKind::Menu) return std::string(kUnexpectedMenuKind);
      auto created = create_menu_node(resources, kind, entry, ids, command);
      if (!created) return created.error();
      node = std::move(*created);
      // Newly created nodes get a resource id right away, so the caller can report them back to
      // the page.
      resource_id_of(resources, node);
    } else {
      auto found = resolve_reference(resources, entry, command, key);
      if (!found) return found.error();
      // A whole menu never sits inside another; submenus do.
      if ((*found)->kind == MenuKind::Menu) return std::string(kUnexpectedMenuKind);
      node = std::move(*found);
    }
    out.push_back(std::move(node));
    return std::nullopt;
  };
  // The first entry that fails stops the whole call, and only its error is returned.
  if (single) {
    if (auto failed = add(items)) return Error(*failed);
  } else {
    for (const auto& entry : items)
      if (auto failed = add(entry)) return Error(*failed);
  }
  return out;
}

// Rewrites a platform accelerator into the page's form by peeling known <Modifier> tokens off the
// front; for example, "<Primary><Shift>s" becomes "CmdOrCtrl+Shift+S".
std::string accelerator_from_platform(std::string_view accelerator) {
  struct Modifier {
    const char* platform;
    const char* page;
  };
  static constexpr Modifier kModifiers[] = {
      {"<Primary>", "CmdOrCtrl"}, {"<Control>", "Ctrl"}, {"<Ctrl>", "Ctrl"}, {"<Shift>", "Shift"},
      {"<Alt>", "Alt"},           {"<Super>", "Super"},  {"<Meta>", "Meta"},
  };
  std::string out;
  bool progressed = true;
  // progressed stops the loop at the first unrecognised token, so "<Hyper>a" is kept whole as the
  // key.
  while (progressed && accelerator.starts_with('<')) {
    progressed = false;
    for (const auto& modifier : kModifiers) {
      if (accelerator.starts_with(modifier.platform)) {
        out += modifier.page;
        out += '+';
        accelerator.remove_prefix(std::string_view(modifier.platform).size());
        progressed = true;
        break;
      }
    }
  }
  std::string key(accelerator);
  // Only a single-character key is uppercased; longer key names such as "F5" keep their case.
  if (key.size() == 1) key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
  return out + key;
}

// The menu and every item get fresh ids from the source, while a submenu keeps the id the bar
// gives it, if it gives one. Items whose action has a predefined entry become Predefined; all
// others become MenuItem.
std::shared_ptr<MenuNode> menu_from_bar(const platform::MenuBar& bar, const MenuIdSource& ids) {
  auto menu = std::make_shared<MenuNode>();
  menu->kind = MenuKind::Menu;
  menu->id = ids();
  for (const auto& submenu : bar.submenus) {
    auto sub = std::make_shared<MenuNode>();
    sub->kind = MenuKind::Submenu;
    sub->id = submenu.id.value_or(ids());
    sub->text = submenu.title;
    sub->enabled = submenu.enabled;
    for (const auto& item : submenu.items) {
      auto node = std::make_shared<MenuNode>();
      node->id = ids();
      node->text = item.label;
      node->enabled = item.enabled;
      if (!item.accelerator.empty())
        node->accelerator = accelerator_from_platform(item.accelerator);
      const PredefinedItem* predefined =
          item.action == platform::MenuAction::None ? nullptr : predefined_by_action(item.action);
      if (predefined != nullptr) {
        node->kind = MenuKind::Predefined;
        node->predefined = predefined->name;
      } else {
        node->kind = MenuKind::MenuItem;
      }
      sub->children.push_back(std::move(node));
    }
    menu->children.push_back(std::move(sub));
  }
  return menu;
}

}  // namespace pivlo::services::core
