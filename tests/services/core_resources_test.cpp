// Images, menus and the resource ids they live under.
#include <gtest/gtest.h>

#include "core_test_host.h"
#include "menu/default_menu.h"
#include "services/core/image.h"
#include "services/core/menu_model.h"

namespace pivlo::services::core::test {
namespace {

using nlohmann::json;

// The image, resources and menu plugins share one ResourceTable. This lets an id made by the image
// plugin be closed through the resources plugin or used as a menu icon. The menu plugin is built
// with an empty default menu.
class ResourceCommands : public ::testing::Test {
 protected:
  std::shared_ptr<TestHost> host_ = std::make_shared<TestHost>();
  std::shared_ptr<ResourceTable> table_ = std::make_shared<ResourceTable>();
  command::Plugin image_ = make_image_plugin(table_);
  command::Plugin resources_ = make_resources_plugin(table_);
  command::Plugin menu_ = make_menu_plugin(*host_, {}, table_);

  // new(kind, options) -> [rid, id]
  json make(const char* kind, json options = json::object()) {
    // The menu plugin's `new` takes a kind and options and answers `[rid, id]`. A failure is
    // reported but the value is still returned, so later lines get an error string instead of
    // crashing.
    Reply reply = call(menu_, "new", json{{"kind", kind}, {"options", options}});
    EXPECT_TRUE(reply.ok) << reply.value.dump();
    return reply.value;
  }
  // Adds the object's rid (element 0) and the declared kind to the arguments. Commands check that
  // kind against the resource, which is why a mismatch fails.
  json on(const json& object, const char* kind, const char* command, json args = json::object()) {
    args["rid"] = object[0];
    args["kind"] = kind;
    return call(menu_, command, args).value;
  }
};

TEST_F(ResourceCommands, ImageLifecycle) {
  // The two pixels need 2 × 1 × 4 = 8 bytes. This `new` answers the bare rid, not a pair.
  Reply made =
      call(image_, "new", json{{"rgba", {1, 2, 3, 4, 5, 6, 7, 8}}, {"width", 2}, {"height", 1}});
  ASSERT_TRUE(made.ok) << made.value.dump();
  json rid = made.value;
  EXPECT_EQ(call(image_, "size", json{{"rid", rid}}).value, json({{"width", 2}, {"height", 1}}));
  Reply pixels = call(image_, "rgba", json{{"rid", rid}});
  EXPECT_TRUE(pixels.ok);
  // `rgba` answers with a raw bytes body, which `call` stores in `bytes` instead of parsing it as
  // JSON.
  EXPECT_EQ(pixels.bytes, (platform::Bytes{1, 2, 3, 4, 5, 6, 7, 8}));

  // Close answers null. Afterwards every use of the id fails, including a second close.
  EXPECT_EQ(call(resources_, "close", json{{"rid", rid}}).value, nullptr);
  const std::string gone = "resource id " + rid.dump() + " is invalid";
  EXPECT_EQ(call(image_, "size", json{{"rid", rid}}).value, gone);
  EXPECT_EQ(call(image_, "rgba", json{{"rid", rid}}).value, gone);
  EXPECT_EQ(call(resources_, "close", json{{"rid", rid}}).value, gone);

  // Ids are not handed out again.
  Reply next = call(image_, "new", json{{"rgba", json::array()}, {"width", 0}, {"height", 0}});
  // A 0×0 image with no data is accepted, and its id differs from the closed one.
  EXPECT_NE(next.value, rid);
}

TEST_F(ResourceCommands, ImageArgumentsAreChecked) {
  // The expected byte count is width × height × 4 and is computed without overflow. For 65536² it
  // is 17179869184, and for 2147483648² it is 2^64, beyond 64 bits, yet the message gives it
  // exactly. Bytes outside 0–255, a negative width and a missing key each have their own message.
  const std::pair<json, std::string> cases[] = {
      {{{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}},
       "the RGBA data of a 1x1 image must be 4 bytes long, got 3"},
      {{{"rgba", {1, 2, 3, 4}}, {"width", 65536}, {"height", 65536}},
       "the RGBA data of a 65536x65536 image must be 17179869184 bytes long, got 4"},
      {{{"rgba", json::array()}, {"width", 2147483648u}, {"height", 2147483648u}},
       "the RGBA data of a 2147483648x2147483648 image must be 18446744073709551616 bytes long, "
       "got 0"},
      {{{"rgba", {1, 2, 3, 256}}, {"width", 1}, {"height", 1}},
       "invalid args `rgba` for command `new`: expected a byte array, found the element 256"},
      {{{"rgba", {1, 2, 3, -1}}, {"width", 1}, {"height", 1}},
       "invalid args `rgba` for command `new`: expected a byte array, found the element -1"},
      {{{"rgba", {1, 2, 3, 4}}, {"width", -1}, {"height", 1}},
       "invalid args `width` for command `new`: expected an unsigned 32-bit integer, got -1"},
      {{{"rgba", {1, 2, 3, 4}}, {"width", 1}}, "command new missing required key height"},
  };
  for (const auto& [args, error] : cases) {
    SCOPED_TRACE(args.dump());
    Reply reply = call(image_, "new", args);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, error);
  }
  // None of the failed calls left a resource behind in the table.
  EXPECT_EQ(table_->lock()->size(), 0u);
  // Both decoding commands answer the same constant whatever arguments they get.
  for (const char* command : {"from_bytes", "from_path"})
    EXPECT_EQ(call(image_, command, json{{"bytes", {1}}, {"path", "/x.png"}}).value,
              kImageDecodingUnavailable);
}

TEST_F(ResourceCommands, MenuBuildAndEdit) {
  json menu = make("Menu", {{"id", "root"}});
  EXPECT_EQ(menu[1], "root");
  json open = make("MenuItem", {{"id", "open"}, {"text", "Open"}, {"accelerator", "CmdOrCtrl+O"}});
  json check = make("Check", {{"text", "Wrap"}, {"checked", true}});
  json sub = make("Submenu", {{"text", "More"}, {"items", {{{"text", "Inner"}, {"id", "inner"}}}}});

  // `items` is a list of `[rid, kind]` pairs.
  EXPECT_EQ(on(menu, "Menu", "append", {{"items", {{open[0], "MenuItem"}, {check[0], "Check"}}}}),
            nullptr);
  // `items` may also be one pair on its own.
  EXPECT_EQ(on(menu, "Menu", "prepend", {{"items", {sub[0], "Submenu"}}}), nullptr);  // a lone pair
  // An options object creates a new Predefined Separator in place. The final order is the submenu
  // (prepended), the separator (inserted at 1), then open and check.
  EXPECT_EQ(on(menu, "Menu", "insert",
               {{"items", {{"item", "Separator"}}}, {"position", 1}}),  // an options object
            nullptr);
  json items = on(menu, "Menu", "items");
  ASSERT_EQ(items.size(), 4u);
  // Each listed entry is `[rid, id, kind]`.
  EXPECT_EQ(items[0], json({sub[0], sub[1], "Submenu"}));
  EXPECT_EQ(items[1][2], "Predefined");
  EXPECT_EQ(items[2], json({open[0], "open", "MenuItem"}));
  EXPECT_EQ(items[3][2], "Check");
  // A separator's text is the empty string.
  EXPECT_EQ(on(items[1], "Predefined", "text"), "");

  // Getters and setters.
  EXPECT_EQ(on(open, "MenuItem", "text"), "Open");
  EXPECT_EQ(on(open, "MenuItem", "set_text", {{"text", "Open…"}}), nullptr);
  EXPECT_EQ(on(open, "MenuItem", "text"), "Open…");
  EXPECT_EQ(on(open, "MenuItem", "set_enabled", {{"enabled", false}}), nullptr);
  EXPECT_EQ(on(open, "MenuItem", "is_enabled"), false);
  // A null accelerator clears it and is accepted.
  EXPECT_EQ(on(open, "MenuItem", "set_accelerator", {{"accelerator", nullptr}}), nullptr);
  EXPECT_EQ(on(check, "Check", "is_checked"), true);
  on(check, "Check", "set_checked", {{"checked", false}});
  EXPECT_EQ(on(check, "Check", "is_checked"), false);

  // Lookup by id reaches into submenus.
  EXPECT_EQ(on(menu, "Menu", "get", {{"id", "open"}}), json({open[0], "open", "MenuItem"}));
  EXPECT_EQ(on(menu, "Menu", "get", {{"id", "inner"}})[1], "inner");
  // An id that is not found gives null, not an error.
  EXPECT_EQ(on(menu, "Menu", "get", {{"id", "none"}}), nullptr);

  // Removal.
  EXPECT_EQ(on(menu, "Menu", "remove", {{"item", {open[0], "MenuItem"}}}), nullptr);
  // Removing an item that is no longer present is an error, not a silent no-op.
  EXPECT_EQ(on(menu, "Menu", "remove", {{"item", {open[0], "MenuItem"}}}),
            "the item is not in this menu");
  // remove_at answers the removed entry. A position past the end answers null, which leaves the
  // separator and the check item.
  EXPECT_EQ(on(menu, "Menu", "remove_at", {{"position", 0}}), json({sub[0], sub[1], "Submenu"}));
  EXPECT_EQ(on(menu, "Menu", "remove_at", {{"position", 5}}), nullptr);
  EXPECT_EQ(on(menu, "Menu", "items").size(), 2u);
  // With two items, position 3 is rejected and the error reports both numbers.
  EXPECT_EQ(on(menu, "Menu", "insert", {{"items", {open[0], "MenuItem"}}, {"position", 3}}),
            "position 3 is past the end of the menu (2 items)");
}

// Every row sends a command that the declared kind or the resource cannot serve. All of them get
// the same generic error, whether the kind mismatches the resource, the command does not apply to
// the kind, or a Menu or wrongly labelled item is put inside a menu.
TEST_F(ResourceCommands, KindsMustFitTheResource) {
  json menu = make("Menu");
  json item = make("MenuItem", {{"text", "A"}});
  json predefined = make("Predefined", {{"item", "Copy"}});
  json sub = make("Submenu", {{"text", "S"}});
  struct Case {
    const json* object;
    const char* kind;
    const char* command;
    json args;
  };
  const Case cases[] = {
      {&item, "Check", "text", json::object()},           // the kind does not name the object
      {&menu, "Menu", "text", json::object()},            // menus have no text
      {&item, "MenuItem", "is_checked", json::object()},  // only check items are checked
      {&item, "MenuItem", "items", json::object()},       // items are not containers
      {&predefined, "Predefined", "set_enabled", {{"enabled", true}}},
      {&sub, "Submenu", "set_accelerator", {{"accelerator", "A"}}},
      {&item, "MenuItem", "set_icon", {{"icon", nullptr}}},
      {&menu, "Menu", "append", {{"items", {menu[0], "Menu"}}}},  // a menu in a menu
      {&menu, "Menu", "append", {{"items", {item[0], "Check"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.kind);
    EXPECT_EQ(on(*c.object, c.kind, c.command, c.args), "unexpected menu item kind");
  }
  // The role commands also check kinds: a submenu cannot become the app menu, and a menu is
  // refused by the help-menu command.
  EXPECT_EQ(call(menu_, "set_as_app_menu", json{{"rid", sub[0]}}).value,
            "unexpected menu item kind");
  EXPECT_EQ(call(menu_, "set_as_help_menu_for_nsapp", json{{"rid", menu[0]}}).value,
            "unexpected menu item kind");
  // A kind name that is not known at all fails earlier, as an argument error naming it.
  EXPECT_EQ(on(item, "Bogus", "text"),
            "invalid args `kind` for command `text`: unknown menu item kind `Bogus`");
  EXPECT_EQ(
      call(menu_, "new", json{{"kind", "Predefined"}, {"options", {{"item", "Teleport"}}}}).value,
      "invalid args `options` for command `new`: unknown predefined menu item \"Teleport\"");
  // A submenu cannot be appended to itself.
  EXPECT_EQ(on(sub, "Submenu", "append", {{"items", {sub[0], "Submenu"}}}),
            "a menu cannot contain itself");
}

// Closing a rid releases only that id and leaves the item in the menu. Listing the menu mints a
// new id for it, which then works.
TEST_F(ResourceCommands, ClosedIdsFailAndHeldItemsGetFreshOnes) {
  json menu = make("Menu");
  json item = make("MenuItem", {{"id", "a"}, {"text", "A"}});
  on(menu, "Menu", "append", {{"items", {item[0], "MenuItem"}}});
  call(resources_, "close", json{{"rid", item[0]}});
  EXPECT_EQ(on(item, "MenuItem", "text"), "resource id " + item[0].dump() + " is invalid");
  // The menu still holds the item; listing it gives the page a usable id again.
  json listed = on(menu, "Menu", "items");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_NE(listed[0][0], item[0]);
  EXPECT_EQ(on(listed[0], "MenuItem", "text"), "A");

  json image = call(image_, "new", json{{"rgba", {0, 0, 0, 0}}, {"width", 1}, {"height", 1}}).value;
  // `on` reads element 0, so the image rid is wrapped in an array. An image resource sent as a
  // Menu gets the kind error.
  EXPECT_EQ(on(json::array({image}), "Menu", "items"), "unexpected menu item kind");
  json icon = make("Icon", {{"text", "I"}, {"icon", image}});
  // Icons given as a path would need decoding, which is unavailable. An image rid works until it
  // is closed.
  EXPECT_EQ(on(icon, "Icon", "set_icon", {{"icon", "/x.png"}}), kImageDecodingUnavailable);
  EXPECT_EQ(on(icon, "Icon", "set_icon", {{"icon", image}}), nullptr);
  call(resources_, "close", json{{"rid", image}});
  EXPECT_EQ(on(icon, "Icon", "set_icon", {{"icon", image}}),
            "resource id " + image.dump() + " is invalid");
}

// Setting a role answers the menu that held it before (`[rid, id]`), or null the first time.
TEST_F(ResourceCommands, MenuRolesAreRecorded) {
  json first = make("Menu");
  json second = make("Menu");
  EXPECT_EQ(call(menu_, "set_as_app_menu", json{{"rid", first[0]}}).value, nullptr);
  EXPECT_EQ(call(menu_, "set_as_app_menu", json{{"rid", second[0]}}).value, first);
  // With no `window` argument, the caller's window (`main`) is used, so the second call replaces
  // that same window's menu.
  EXPECT_EQ(call(menu_, "set_as_window_menu", json{{"rid", first[0]}}).value, nullptr);
  EXPECT_EQ(call(menu_, "set_as_window_menu", json{{"rid", second[0]}, {"window", "main"}}).value,
            first);
  // An unknown window label is rejected for window menus and for popups.
  EXPECT_EQ(call(menu_, "set_as_window_menu", json{{"rid", second[0]}, {"window", "x"}}).value,
            "window not found");
  EXPECT_EQ(call(menu_, "popup", json{{"rid", first[0]}, {"kind", "Menu"}}).value, nullptr);
  EXPECT_EQ(call(menu_, "popup", json{{"rid", first[0]}, {"kind", "Menu"}, {"window", "x"}}).value,
            "window not found");
  json sub = make("Submenu", {{"text", "Window"}});
  EXPECT_EQ(call(menu_, "set_as_windows_menu_for_nsapp", json{{"rid", sub[0]}}).value, nullptr);
}

TEST_F(ResourceCommands, DefaultMenuBecomesAMenuResource) {
  config::PackageInformation package;
  package.name = "app";
  package.version = {1, 6, 5};
  // The plugin is given a default menu bar built from the package description and the name
  // `pivlo`. `create_default` turns it into a menu resource.
  command::Plugin menu = make_menu_plugin(*host_, menu::default_menu_bar(package, "pivlo"), table_);
  Reply made = call(menu, "create_default", json::object());
  ASSERT_TRUE(made.ok);
  json submenus = on(made.value, "Menu", "items");
  std::vector<std::string> titles;
  for (const auto& sub : submenus) {
    EXPECT_EQ(sub[2], "Submenu");
    titles.push_back(on(sub, "Submenu", "text"));
  }
  // The first title is the package name `app`, while the About item below uses `pivlo`.
  EXPECT_EQ(titles, (std::vector<std::string>{"app", "File", "Edit", "View", "Window", "Help"}));
  // The Window submenu carries the fixed window-menu id.
  EXPECT_EQ(submenus[4][1], std::string(menu::kWindowMenuId));
  json edit = on(submenus[2], "Submenu", "items");
  // The Edit submenu's entries are predefined items, checked here by index.
  ASSERT_EQ(edit.size(), 7u);
  EXPECT_EQ(edit[0][2], "Predefined");
  EXPECT_EQ(on(edit[0], "Predefined", "text"), "Undo");
  EXPECT_EQ(on(edit[3], "Predefined", "text"), "Cut");
  json app_items = on(submenus[0], "Submenu", "items");
  EXPECT_EQ(on(app_items[0], "Predefined", "text"), "About pivlo");
  // The Help submenu starts empty.
  EXPECT_TRUE(on(submenus[5], "Submenu", "items").empty());
}

TEST(MenuAccelerators, PlatformFormBecomesPageForm) {
  // `<Primary>` becomes CmdOrCtrl, `<Control>` becomes Ctrl and `<Shift>` becomes Shift. Modifiers
  // keep their order, the key is upper-cased, and a key with no modifiers passes through
  // unchanged.
  EXPECT_EQ(accelerator_from_platform("<Primary>w"), "CmdOrCtrl+W");
  EXPECT_EQ(accelerator_from_platform("<Primary><Shift>z"), "CmdOrCtrl+Shift+Z");
  EXPECT_EQ(accelerator_from_platform("<Control><Primary>f"), "Ctrl+CmdOrCtrl+F");
  EXPECT_EQ(accelerator_from_platform("F11"), "F11");
}

}  // namespace
}  // namespace pivlo::services::core::test
