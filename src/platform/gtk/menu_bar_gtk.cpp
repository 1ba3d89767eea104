/*
 * Builds a GTK menu bar from the platform's menu model and shows the About window. build_menu_bar
 * makes one title and submenu per Submenu, with the items that visible_items keeps; build_item
 * registers each item's accelerators in the given group and connects its activate signal to one
 * perform function shared by the whole bar. show_about_dialog keeps at most one About window open
 * at a time and presents the existing one when asked again.
 */
#include "platform/gtk/menu_bar_gtk.h"

#include <gtk/gtk.h>

#include <memory>
#include <vector>

namespace pivlo::platform::gtk {

namespace {

using Perform = std::function<void(MenuAction)>;

// Heap data of one item's activate handler, deleted by the handler's destroy notifier; the shared
// pointer keeps perform alive while any item of the bar exists.
struct ItemAction {
  std::shared_ptr<Perform> perform;
  MenuAction action;
};

bool shown_on_linux(MenuAction action) {
  // Services and HideOthers are never shown; every other action is.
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

// A visible accelerator is the one shown beside the label; the others act without being shown.
void add_accelerator(GtkWidget* widget, GtkAccelGroup* accelerators, const std::string& text,
                     GtkAccelFlags flags) {
  if (text.empty()) return;
  guint key = 0;
  GdkModifierType modifiers = static_cast<GdkModifierType>(0);
  gtk_accelerator_parse(text.c_str(), &key, &modifiers);
  // gtk_accelerator_parse leaves key at 0 for text it cannot parse, and then nothing is added.
  if (key != 0) gtk_widget_add_accelerator(widget, "activate", accelerators, key, modifiers, flags);
}

GtkWidget* build_item(const MenuItem& item, GtkAccelGroup* accelerators,
                      const std::shared_ptr<Perform>& perform) {
  // Separators get no label, accelerator or action.
  if (item.action == MenuAction::Separator) return gtk_separator_menu_item_new();
  GtkWidget* widget = gtk_menu_item_new_with_label(item.label.c_str());
  gtk_widget_set_sensitive(widget, item.enabled);
  // The item's label shows its first accelerator: the alternates come after it.
  add_accelerator(widget, accelerators, item.accelerator, GTK_ACCEL_VISIBLE);
  for (const std::string& alternate : item.alternate_accelerators) {
    add_accelerator(widget, accelerators, alternate, static_cast<GtkAccelFlags>(0));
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
  // One shared perform for all items of this bar.
  auto shared = std::make_shared<Perform>(std::move(perform));
  GtkWidget* bar = gtk_menu_bar_new();
  for (const Submenu& submenu : model.submenus) {
    GtkWidget* title = gtk_menu_item_new_with_label(submenu.title.c_str());
    gtk_widget_set_sensitive(title, submenu.enabled);
    GtkWidget* menu = gtk_menu_new();
    // The accelerator group is set on every submenu; build_item adds the accelerators to the same
    // group.
    gtk_menu_set_accel_group(GTK_MENU(menu), accelerators);
    for (const MenuItem* item : visible_items(submenu.items)) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_item(*item, accelerators, shared));
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(title), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), title);
  }
  return bar;
}

namespace {

// The open About window; there is one at a time for the whole application.
GtkWidget* open_about_dialog = nullptr;

// The largest of the window's icons (or of the application's default icons).
GdkPixbuf* largest_icon(GtkWidget* parent) {
  // The default icon list is used when there is no parent or the parent has no icons of its own.
  GList* icons = parent ? gtk_window_get_icon_list(GTK_WINDOW(parent)) : nullptr;
  if (!icons) icons = gtk_window_get_default_icon_list();
  GdkPixbuf* largest = nullptr;
  for (GList* i = icons; i; i = i->next) {
    auto* icon = GDK_PIXBUF(i->data);
    // The widest icon wins; on a tie the first one is kept.
    if (!largest || gdk_pixbuf_get_width(icon) > gdk_pixbuf_get_width(largest)) largest = icon;
  }
  // The list holds no references of its own, so one is taken before it is freed; the caller
  // releases it.
  if (largest) g_object_ref(largest);
  g_list_free(icons);
  return largest;
}

}  // namespace

void show_about_dialog(GtkWidget* parent, const AboutMetadata& about) {
  // A second request presents the open About window instead of making another.
  if (open_about_dialog) {
    gtk_window_present(GTK_WINDOW(open_about_dialog));
    return;
  }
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
  // Without an icon of our own GTK shows a broken-image glyph; with none at all, show nothing.
  if (GdkPixbuf* icon = largest_icon(parent)) {
    gtk_about_dialog_set_logo(about_dialog, icon);
    g_object_unref(icon);
  } else {
    // An empty icon name makes GTK show no logo rather than a missing-image one.
    gtk_about_dialog_set_logo_icon_name(about_dialog, "");
  }
  if (parent) {
    gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(parent));
    // With its parent gone the dialog goes too, and its destroy signal clears open_about_dialog.
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  }
  open_about_dialog = dialog;
  // gtk_widget_destroyed sets open_about_dialog back to nullptr when the dialog is destroyed, so
  // the next request builds a new one.
  g_signal_connect(dialog, "destroy", G_CALLBACK(gtk_widget_destroyed), &open_about_dialog);
  // Any response, closing included, destroys the dialog.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace pivlo::platform::gtk
