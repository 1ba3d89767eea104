#include "platform/gtk/menu_bar_gtk.h"

#include <gtk/gtk.h>

#include <memory>
#include <vector>

namespace pivlo::platform::gtk {

namespace {

using Perform = std::function<void(MenuAction)>;

struct ItemAction {
  std::shared_ptr<Perform> perform;
  MenuAction action;
};

bool shown_on_linux(MenuAction action) {
  return action != MenuAction::Services && action != MenuAction::HideOthers;
}

// Items as shown: unsupported ones removed, then separators tidied.
std::vector<const MenuItem*> visible_items(const std::vector<MenuItem>& items) {
  std::vector<const MenuItem*> out;
  for (const MenuItem& item : items) {
    if (!shown_on_linux(item.action)) continue;
    const bool separator = item.action == MenuAction::Separator;
    if (separator && (out.empty() || out.back()->action == MenuAction::Separator)) continue;
    out.push_back(&item);
  }
  while (!out.empty() && out.back()->action == MenuAction::Separator) out.pop_back();
  return out;
}

GtkWidget* build_item(const MenuItem& item, GtkAccelGroup* accelerators,
                      const std::shared_ptr<Perform>& perform) {
  if (item.action == MenuAction::Separator) return gtk_separator_menu_item_new();
  GtkWidget* widget = gtk_menu_item_new_with_label(item.label.c_str());
  gtk_widget_set_sensitive(widget, item.enabled);
  if (!item.accelerator.empty()) {
    guint key = 0;
    GdkModifierType modifiers = static_cast<GdkModifierType>(0);
    gtk_accelerator_parse(item.accelerator.c_str(), &key, &modifiers);
    if (key != 0) {
      gtk_widget_add_accelerator(widget, "activate", accelerators, key, modifiers,
                                 GTK_ACCEL_VISIBLE);
    }
  }
  g_signal_connect_data(
      widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
        auto* bound = static_cast<ItemAction*>(data);
        // Copy first: the action may tear down the menu (and this closure) with its window.
        auto perform = bound->perform;
        (*perform)(bound->action);
      }),
      new ItemAction{perform, item.action},
      [](gpointer data, GClosure*) { delete static_cast<ItemAction*>(data); },
      static_cast<GConnectFlags>(0));
  return widget;
}

}  // namespace

GtkWidget* build_menu_bar(const MenuBar& model, GtkAccelGroup* accelerators,
                          std::function<void(MenuAction)> perform) {
  auto shared = std::make_shared<Perform>(std::move(perform));
  GtkWidget* bar = gtk_menu_bar_new();
  for (const Submenu& submenu : model.submenus) {
    GtkWidget* title = gtk_menu_item_new_with_label(submenu.title.c_str());
    gtk_widget_set_sensitive(title, submenu.enabled);
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), accelerators);
    for (const MenuItem* item : visible_items(submenu.items)) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_item(*item, accelerators, shared));
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(title), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), title);
  }
  return bar;
}

void show_about_dialog(GtkWidget* parent, const AboutMetadata& about) {
  GtkWidget* dialog = gtk_about_dialog_new();
  GtkAboutDialog* about_dialog = GTK_ABOUT_DIALOG(dialog);
  gtk_about_dialog_set_program_name(about_dialog, about.name.c_str());
  gtk_about_dialog_set_version(about_dialog, about.version.c_str());
  if (about.copyright) gtk_about_dialog_set_copyright(about_dialog, about.copyright->c_str());
  if (!about.authors.empty()) {
    std::vector<const gchar*> authors;
    for (const std::string& author : about.authors) authors.push_back(author.c_str());
    authors.push_back(nullptr);
    gtk_about_dialog_set_authors(about_dialog, authors.data());
  }
  if (parent) {
    gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(parent));
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  }
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace pivlo::platform::gtk
