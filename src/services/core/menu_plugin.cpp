// The "menu" core plugin: menus and menu items as resources the page builds
// and edits. On this desktop the menu bar is the shell's own (installed at
// start); page menus stay an in-memory model: `popup` and the `set_as_*`
// commands record the request and answer as described, but show nothing.
#include <algorithm>
#include <atomic>
#include <span>

#include <nlohmann/json.hpp>

#include "command/invocation.h"
#include "platform/window.h"
#include "services/core/args.h"
#include "services/core/command_support.h"
#include "services/core/menu_model.h"
#include "services/core/plugins.h"

namespace pivlo::services::core {

namespace {

using NodePtr = std::shared_ptr<MenuNode>;
using Error = std::unexpected<std::string>;

// What the page asked menus to stand for; lock order: resource table first, then this.
struct MenuRecords {
  // The Menu last passed to set_as_app_menu; null until the first call.
  NodePtr app_menu;
  // Each window label gets a slot on its first set_as_window_menu; the map is keyed by string with
  // a transparent comparator.
  std::map<std::string, NodePtr, std::less<>> window_menus;  // by window label
  NodePtr windows_menu;
  NodePtr help_menu;
};

// Shared by every command handler of the plugin, which keep it alive through shared_ptr captures.
struct MenuService {
  command::Host* host = nullptr;
  platform::MenuBar default_menu;  // the shell's default menu bar, as it is installed
  std::shared_ptr<ResourceTable> resources;
  Guarded<MenuRecords> records;
  // Counter behind ids(); fetch_add gives each call a distinct number, so generated ids read
  // "shell-menu-1", "shell-menu-2", and so on.
  std::atomic<std::uint64_t> next_id{1};

  // The returned function captures `this` and must not be kept past the service.
  MenuIdSource ids() {
    return [this] { return "shell-menu-" + std::to_string(next_id.fetch_add(1)); };
  }
};

// Which kinds each command works on.
using Kinds = std::span<const MenuKind>;
// Each array lists the kinds one group of commands accepts. For example, set_accelerator works on
// MenuItem, Check and Icon, but not on Predefined or Submenu.
constexpr MenuKind kContainers[] = {MenuKind::Menu, MenuKind::Submenu};
constexpr MenuKind kTextual[] = {MenuKind::MenuItem, MenuKind::Predefined, MenuKind::Submenu,
                                 MenuKind::Check, MenuKind::Icon};
constexpr MenuKind kEnableable[] = {MenuKind::MenuItem, MenuKind::Submenu, MenuKind::Check,
                                    MenuKind::Icon};
constexpr MenuKind kWithAccelerator[] = {MenuKind::MenuItem, MenuKind::Check, MenuKind::Icon};
constexpr MenuKind kCheckable[] = {MenuKind::Check};
constexpr MenuKind kWithIcon[] = {MenuKind::Icon};
constexpr MenuKind kMenuOnly[] = {MenuKind::Menu};
constexpr MenuKind kSubmenuOnly[] = {MenuKind::Submenu};

// The `rid` and `kind` arguments, read before the table is locked.
struct Target {
  ResourceId rid;
  MenuKind kind;
};

// Reads `kind` as a string; a name parse_menu_kind does not know becomes an invalid-argument error
// that quotes it.
std::expected<MenuKind, std::string> kind_arg(const command::Invocation& inv) {
  auto text = inv.arg<std::string>("kind");
  if (!text) return Error(text.error());
  auto kind = parse_menu_kind(*text);
  if (!kind)
    return Error(
        command::invalid_args_error(inv.command, "kind", "unknown menu item kind `" + *text + "`"));
  return *kind;
}

// Both arguments are checked before any lock is taken, so bad input is rejected without touching
// the table.
std::expected<Target, std::string> target_arg(const command::Invocation& inv) {
  auto rid = uint_arg(inv, "rid");
  if (!rid) return Error(rid.error());
  auto kind = kind_arg(inv);
  if (!kind) return Error(kind.error());
  return Target{*rid, *kind};
}

// The node `target` names, when it is of the named kind and the command fits that kind.
std::expected<NodePtr, std::string> lookup(ResourceMap& map, Target target, Kinds allowed) {
  // Unlike lookup_rid, the stored node's kind must also equal the kind the page claimed, so [rid,
  // "Check"] naming a MenuItem fails even for a command that accepts both.
  auto resource = map.get(target.rid);
  if (!resource) return Error(invalid_resource_error(target.rid));
  // A rid naming a resource of another type, such as an image, fails the cast and gives the same
  // kind error.
  auto node = std::dynamic_pointer_cast<MenuNode>(resource);
  if (!node || node->kind != target.kind) return Error(kUnexpectedMenuKind);
  for (MenuKind kind : allowed)
    if (kind == node->kind) return node;
  return Error(kUnexpectedMenuKind);
}

// A menu object named by `rid` alone, of one of `allowed` kinds.
std::expected<NodePtr, std::string> lookup_rid(ResourceMap& map, ResourceId rid, Kinds allowed) {
  auto resource = map.get(rid);
  if (!resource) return Error(invalid_resource_error(rid));
  auto node = std::dynamic_pointer_cast<MenuNode>(resource);
  if (!node) return Error(kUnexpectedMenuKind);
  for (MenuKind kind : allowed)
    if (kind == node->kind) return node;
  return Error(kUnexpectedMenuKind);
}

using NodeOp = std::function<JsonResult(ResourceMap&, const NodePtr&)>;

// Reads rid and kind, then runs `op` on the node under the table's lock.
void on_target(MenuService& service, const command::Invocation& inv, Kinds allowed, NodeOp op) {
  // Argument errors reject at once; lookup and `op` run inside `with`, and their result or error
  // becomes the answer.
  auto target = target_arg(inv);
  if (!target) return inv.responder.reject(target.error());
  answer(inv, service.resources->with([&](ResourceMap& map) -> JsonResult {
    auto node = lookup(map, *target, allowed);
    if (!node) return Error(node.error());
    return op(map, *node);
  }));
}

// Answers [rid, id]; resource_id_of registers the node again when its old id was closed, so the
// rid sent back is always usable.
JsonResult menu_pair(ResourceMap& map, const NodePtr& node) {
  return nlohmann::json::array({resource_id_of(map, node), node->id});
}

// Null when no node was recorded before.
JsonResult optional_menu_pair(ResourceMap& map, const NodePtr& node) {
  return node ? menu_pair(map, node) : JsonResult(nullptr);
}

// A window argument must name a window, looked up on the main thread.
std::optional<std::string> missing_window(MenuService& service, const std::string& label) {
  command::Host* host = service.host;
  // Window lookups happen on the main thread; the answer is kWindowNotFound when no window has the
  // label.
  auto found = on_main(*host, [&](platform::MainThread main) -> JsonResult {
    if (host->window(main, label) == nullptr) return Error(kWindowNotFound);
    return nullptr;
  });
  if (!found) return found.error();
  return std::nullopt;
}

void new_object(MenuService& service, const command::Invocation& inv) {
  auto kind = kind_arg(inv);
  if (!kind) return inv.responder.reject(kind.error());
  // With no options given, create_menu_node receives a null JSON value (kNone) rather than a
  // missing pointer.
  const nlohmann::json* options = inv.raw_arg("options");
  static const nlohmann::json kNone;
  answer(inv, service.resources->with([&](ResourceMap& map) -> JsonResult {
    auto node =
        create_menu_node(map, *kind, options ? *options : kNone, service.ids(), inv.command);
    if (!node) return Error(node.error());
    return menu_pair(map, *node);
  }));
}

void create_default(MenuService& service, const command::Invocation& inv) {
  const platform::MenuBar& bar = service.default_menu;
  answer(inv, service.resources->with([&](ResourceMap& map) -> JsonResult {
    // Each call builds a new tree from the stored bar, taking new ids from the counter.
    return menu_pair(map, menu_from_bar(bar, service.ids()));
  }));
}

enum class Placement { Append, Prepend, Insert };

// The argument shared by append, prepend and insert; only insert reads `position`.
void add_items(MenuService& service, const command::Invocation& inv, Placement placement) {
  auto target = target_arg(inv);
  if (!target) return inv.responder.reject(target.error());
  const nlohmann::json* items = inv.raw_arg("items");
  if (items == nullptr)
    return inv.responder.reject(command::missing_key_error(inv.command, "items"));
  std::uint32_t position = 0;
  if (placement == Placement::Insert) {
    auto read = uint_arg(inv, "position");
    if (!read) return inv.responder.reject(read.error());
    position = *read;
  }
  answer(inv, service.resources->with([&](ResourceMap& map) -> JsonResult {
    auto node = lookup(map, *target, kContainers);
    if (!node) return Error(node.error());
    auto& children = (*node)->children;
    // The position is checked before resolve_items, so a bad position fails before any option
    // objects become nodes. A position equal to the count appends, so inserting at 2 into two
    // items adds them at the end.
    if (placement == Placement::Insert && position > children.size())
      return Error("position " + std::to_string(position) + " is past the end of the menu (" +
                   std::to_string(children.size()) + " items)");
    auto added = resolve_items(map, *items, service.ids(), inv.command, "items");
    if (!added) return Error(added.error());
    // An added item that is the target, or holds it anywhere below, would make the tree loop:
    // appending menu A to a submenu that lies under A is refused.
    for (const auto& item : *added)
      if (item->contains(node->get())) return Error("a menu cannot contain itself");
    // Items keep their given order: inserting [x, y] at 1 into [a, b] gives [a, x, y, b].
    auto at = placement == Placement::Append    ? children.end()
              : placement == Placement::Prepend ? children.begin()
                                                : children.begin() + position;
    children.insert(at, added->begin(), added->end());
    return nullptr;
  }));
}

void remove_item(MenuService& service, const command::Invocation& inv) {
  const nlohmann::json* item = inv.raw_arg("item");
  if (item == nullptr && !inv.has_bytes_payload())
    return inv.responder.reject(command::missing_key_error(inv.command, "item"));
  // The item must be a direct child; an item deeper down, or not in this menu, gives an error.
  on_target(service, inv, kContainers, [&](ResourceMap& map, const NodePtr& node) -> JsonResult {
    auto removed = resolve_reference(map, *item, inv.command, "item");
    if (!removed) return Error(removed.error());
    auto& children = node->children;
    // Matched by node identity, so only the shared node the reference names is removed; if the
    // same node appears more than once, only its first entry goes.
    auto it = std::find(children.begin(), children.end(), *removed);
    if (it == children.end()) return Error("the item is not in this menu");
    children.erase(it);
    return nullptr;
  });
}

void remove_at(MenuService& service, const command::Invocation& inv) {
  auto position = uint_arg(inv, "position");
  if (!position) return inv.responder.reject(position.error());
  on_target(service, inv, kContainers, [&](ResourceMap& map, const NodePtr& node) -> JsonResult {
    auto& children = node->children;
    // An out-of-range position is not an error: with two children, position 2 answers null and
    // changes nothing.
    if (*position >= children.size()) return nullptr;
    NodePtr removed = children[*position];
    children.erase(children.begin() + *position);
    // Answers [rid, id, kind] of the removed item, which stays a live resource.
    return item_json(map, removed);
  });
}

void set_as_window_menu(MenuService& service, const command::Invocation& inv) {
  auto rid = uint_arg(inv, "rid");
  if (!rid) return inv.responder.reject(rid.error());
  auto window = inv.optional_arg<std::string>("window");
  if (!window) return inv.responder.reject(window.error());
  // Without `window`, the menu is recorded for the window that sent the command.
  std::string label = window->value_or(inv.window_label);
  // The window check finishes before the table is locked, so the main-thread round trip never runs
  // under the lock.
  if (auto missing = missing_window(service, label)) return inv.responder.reject(*missing);
  answer(inv, service.resources->with([&](ResourceMap& map) -> JsonResult {
    auto node = lookup_rid(map, *rid, kMenuOnly);
    if (!node) return Error(node.error());
    // Taken while the table's lock is held, as the stated lock order requires.
    auto records = service.records.lock();
    // operator[] creates an empty slot on first use, so the first menu set for a window answers
    // null and later ones answer the previous [rid, id].
    NodePtr previous = std::exchange(records->window_menus[label], *node);
    return optional_menu_pair(map, previous);
  }));
}

void set_as_app_menu(MenuService& service, const command::Invocation& inv) {
  auto rid = uint_arg(inv, "rid");
  if (!rid) return inv.responder.reject(rid.error());
  answer(inv, service.resources->with([&](ResourceMap& map) -> JsonResult {
    auto node = lookup_rid(map, *rid, kMenuOnly);
    if (!node) return Error(node.error());
    // Answers the previously recorded app menu, or null.
    NodePtr previous = std::exchange(service.records.lock()->app_menu, *node);
    return optional_menu_pair(map, previous);
  }));
}

// The macOS Window and Help menus: recorded only.
void set_special_submenu(MenuService& service, const command::Invocation& inv,
                         NodePtr MenuRecords::*slot) {
  // Accepts only a Submenu and overwrites the chosen slot through the member pointer; unlike the
  // other set_as_* commands it answers null, not the previous menu.
  auto rid = uint_arg(inv, "rid");
  if (!rid) return inv.responder.reject(rid.error());
  answer(inv, service.resources->with([&](ResourceMap& map) -> JsonResult {
    auto node = lookup_rid(map, *rid, kSubmenuOnly);
    if (!node) return Error(node.error());
    auto records = service.records.lock();
    (*records).*slot = *node;
    return nullptr;
  }));
}

void popup(MenuService& service, const command::Invocation& inv) {
  auto target = target_arg(inv);
  if (!target) return inv.responder.reject(target.error());
  auto window = inv.optional_arg<std::string>("window");
  if (!window) return inv.responder.reject(window.error());
  // The menu and window are validated exactly as if shown, and the answer is null.
  if (auto missing = missing_window(service, window->value_or(inv.window_label)))
    return inv.responder.reject(*missing);
  answer(inv, service.resources->with([&](ResourceMap& map) -> JsonResult {
    auto node = lookup(map, *target, kContainers);
    if (!node) return Error(node.error());
    return nullptr;
  }));
}

template <class T>
std::expected<T, std::string> value_arg(const command::Invocation& inv, const char* key) {
  return inv.arg<T>(key);
}

// `icon`: an image resource id, or null to remove the icon.
std::expected<std::optional<ResourceId>, std::string> icon_arg(const command::Invocation& inv) {
  // An absent or null icon means remove it. A string or array is rejected with
  // kImageDecodingUnavailable; anything else must be an image resource id.
  const nlohmann::json* icon = inv.raw_arg("icon");
  if (icon == nullptr || icon->is_null()) return std::nullopt;
  if (icon->is_string() || icon->is_array()) return Error(kImageDecodingUnavailable);
  auto rid = uint_arg(inv, "icon");
  if (!rid) return Error(rid.error());
  return *rid;
}

}  // namespace

command::Plugin make_menu_plugin(command::Host& host, platform::MenuBar default_menu,
                                 std::shared_ptr<ResourceTable> resources) {
  // One service per plugin instance; every handler below captures the same shared_ptr.
  auto service = std::make_shared<MenuService>();
  service->host = &host;
  service->default_menu = std::move(default_menu);
  service->resources = std::move(resources);
  using Fn = void (*)(MenuService&, const command::Invocation&);
  // bind adapts the free command functions; `on` wraps a NodeOp with on_target for commands that
  // need nothing beyond rid and kind.
  auto bind = [service](Fn fn) {
    return [service, fn](command::Invocation inv) { fn(*service, inv); };
  };
  auto on = [service](Kinds allowed, NodeOp op) {
    return
        [service, allowed, op](command::Invocation inv) { on_target(*service, inv, allowed, op); };
  };

  command::PluginBuilder builder("menu");
  builder.command("new", bind(new_object));
  builder.command("create_default", bind(create_default));
  builder.command("append", [service](command::Invocation inv) {
    add_items(*service, inv, Placement::Append);
  });
  builder.command("prepend", [service](command::Invocation inv) {
    add_items(*service, inv, Placement::Prepend);
  });
  builder.command("insert", [service](command::Invocation inv) {
    add_items(*service, inv, Placement::Insert);
  });
  builder.command("remove", bind(remove_item));
  builder.command("remove_at", bind(remove_at));
  // Answers [rid, id, kind] for each direct child, in order; deeper items are not listed.
  builder.command("items", on(kContainers, [](ResourceMap& map, const NodePtr& node) -> JsonResult {
                    nlohmann::json all = nlohmann::json::array();
                    for (const auto& child : node->children) all.push_back(item_json(map, child));
                    return all;
                  }));
  builder.command("get", [service](command::Invocation inv) {
    auto id = inv.arg<std::string>("id");
    if (!id) return inv.responder.reject(id.error());
    // find searches depth first below the target and returns the first match; no match answers
    // null rather than an error.
    on_target(*service, inv, kContainers, [&](ResourceMap& map, const NodePtr& node) -> JsonResult {
      auto found = node->find(*id);
      return found ? item_json(map, found) : nlohmann::json(nullptr);
    });
  });
  builder.command("popup", bind(popup));
  builder.command("set_as_app_menu", bind(set_as_app_menu));
  builder.command("set_as_window_menu", bind(set_as_window_menu));
  builder.command("set_as_windows_menu_for_nsapp", [service](command::Invocation inv) {
    set_special_submenu(*service, inv, &MenuRecords::windows_menu);
  });
  builder.command("set_as_help_menu_for_nsapp", [service](command::Invocation inv) {
    set_special_submenu(*service, inv, &MenuRecords::help_menu);
  });
  builder.command("text", on(kTextual, [](ResourceMap&, const NodePtr& node) -> JsonResult {
                    return node->text;
                  }));
  // The new value is read before on_target so a bad argument rejects without locking; the NodeOp
  // captures it by reference, which holds because on_target finishes the lookup within this call.
  builder.command("set_text", [service](command::Invocation inv) {
    auto text = value_arg<std::string>(inv, "text");
    if (!text) return inv.responder.reject(text.error());
    on_target(*service, inv, kTextual, [&](ResourceMap&, const NodePtr& node) -> JsonResult {
      node->text = *text;
      return nullptr;
    });
  });
  builder.command("is_enabled",
                  on(kEnableable, [](ResourceMap&, const NodePtr& node) -> JsonResult {
                    return node->enabled;
                  }));
  builder.command("set_enabled", [service](command::Invocation inv) {
    auto enabled = value_arg<bool>(inv, "enabled");
    if (!enabled) return inv.responder.reject(enabled.error());
    on_target(*service, inv, kEnableable, [&](ResourceMap&, const NodePtr& node) -> JsonResult {
      node->enabled = *enabled;
      return nullptr;
    });
  });
  builder.command("set_accelerator", [service](command::Invocation inv) {
    auto accelerator = inv.optional_arg<std::string>("accelerator");
    if (!accelerator) return inv.responder.reject(accelerator.error());
    on_target(*service, inv, kWithAccelerator,
              [&](ResourceMap&, const NodePtr& node) -> JsonResult {
                // An absent or null accelerator clears it, since the optional is assigned as is.
                node->accelerator = *accelerator;
                return nullptr;
              });
  });
  builder.command("is_checked", on(kCheckable, [](ResourceMap&, const NodePtr& node) -> JsonResult {
                    return node->checked;
                  }));
  builder.command("set_checked", [service](command::Invocation inv) {
    auto checked = value_arg<bool>(inv, "checked");
    if (!checked) return inv.responder.reject(checked.error());
    on_target(*service, inv, kCheckable, [&](ResourceMap&, const NodePtr& node) -> JsonResult {
      node->checked = *checked;
      return nullptr;
    });
  });
  builder.command("set_icon", [service](command::Invocation inv) {
    auto icon = icon_arg(inv);
    if (!icon) return inv.responder.reject(icon.error());
    on_target(*service, inv, kWithIcon, [&](ResourceMap& map, const NodePtr& node) -> JsonResult {
      std::shared_ptr<const Image> image;
      // A given rid must name an Image resource; otherwise the answer is an invalid-resource error
      // and the old icon is kept.
      if (*icon) {
        image = map.get_as<Image>(**icon);
        if (!image) return Error(invalid_resource_error(**icon));
      }
      // Storing a null pointer removes the icon.
      node->icon = std::move(image);
      return nullptr;
    });
  });
  return finish_plugin(std::move(builder));
}

}  // namespace pivlo::services::core
