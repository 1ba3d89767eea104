/*
 * Test hooks reach through the platform's Window and Backend into the GTK objects behind them.
 * Each hook takes a MainThread tag, since it touches GTK. dynamic_cast picks out WindowGtk or
 * GtkBackend, and the hooks that check the cast answer empty, false or zero for any other backend.
 * The menu hooks share walk_menu, which finds the window's menu bar and names each entry "Title"
 * or "Title/Label". The About hooks scan GTK's list of toplevel windows. The context-menu recorder
 * and the drag source own state that outlives the call that made them.
 */
#include "platform/gtk/testing.h"

#include <gtk/gtk.h>

#include <string_view>

#include "platform/gtk/window_gtk.h"
#include "platform/gtk/x11.h"

namespace pivlo::platform::gtk::testing {

namespace {

// Null when the window comes from another backend, so the hooks below can return an empty answer
// without touching an unrelated object.
GtkWidget* toplevel_of(Window& window) {
  auto* gtk_window = dynamic_cast<WindowGtk*>(&window);
  return gtk_window ? gtk_window->widget() : nullptr;
}

WindowGtk* gtk_window_of(Window& window) { return dynamic_cast<WindowGtk*>(&window); }

class DragSourceWindow final : public FileDragSource {
 public:
  DragSourceWindow(std::vector<std::string> paths, int x, int y, int size) {
    for (const std::string& path : paths) {
      if (gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr)) {
        uris_.emplace_back(uri);
        g_free(uri);
      }
    }
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window_), size, size);
    gtk_window_move(GTK_WINDOW(window_), x, y);
    GtkWidget* box = gtk_event_box_new();
    // Only text/uri-list is offered. Flags 0 puts no same-application or same-widget limit on
    // where it may be dropped.
    GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(on_data_get), this);
    gtk_container_add(GTK_CONTAINER(window_), box);
    gtk_widget_show_all(window_);
  }
  ~DragSourceWindow() override {
    // The handlers are disconnected from the event box before it is destroyed, so a late
    // drag-data-get cannot call into this object while it is being destroyed.
    g_signal_handlers_disconnect_by_data(gtk_bin_get_child(GTK_BIN(window_)), this);
    gtk_widget_destroy(window_);
  }

 private:
  static void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint,
                          gpointer self) {
    auto* source = static_cast<DragSourceWindow*>(self);
    std::vector<gchar*> uris;
    // GTK wants a null-terminated gchar* array. These pointers borrow uris_, which is filled only
    // in the constructor and therefore stays unchanged during the call.
    for (std::string& uri : source->uris_) uris.push_back(uri.data());
    uris.push_back(nullptr);
    gtk_selection_data_set_uris(data, uris.data());
  }

  GtkWidget* window_ = nullptr;
  std::vector<std::string> uris_;
};

}  // namespace

unsigned long x11_window_id(MainThread, Window& window) {
  return gtk::x11_window_id(toplevel_of(window));
}

void move_window(MainThread, Window& window, int x, int y) {
  if (GtkWidget* widget = toplevel_of(window)) gtk_window_move(GTK_WINDOW(widget), x, y);
}

namespace {

// Depth-first in child order. The first menu bar found wins, so a window with two bars is read
// only through its first.
GtkWidget* find_menu_bar(GtkWidget* widget) {
  if (GTK_IS_MENU_BAR(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* c = children; c && !found; c = c->next) found = find_menu_bar(GTK_WIDGET(c->data));
  g_list_free(children);
  return found;
}

// A separator becomes "-" and an item without a label becomes "", so paths such as "Edit/-" can
// repeat.
std::string item_label(GtkWidget* item) {
  if (GTK_IS_SEPARATOR_MENU_ITEM(item)) return "-";
  const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
  return label ? label : "";
}

// Calls `visit(path, item)` for every submenu title and item of the window's menu bar.
template <class Visit>
void walk_menu(Window& window, Visit visit) {
  // Only one level is walked: the items of a nested submenu are never visited, so a path like
  // "File/Recent/x" never matches.
  GtkWidget* toplevel = toplevel_of(window);
  GtkWidget* bar = toplevel ? find_menu_bar(toplevel) : nullptr;
  if (!bar) return;
  GList* titles = gtk_container_get_children(GTK_CONTAINER(bar));
  for (GList* t = titles; t; t = t->next) {
    GtkWidget* title = GTK_WIDGET(t->data);
    const std::string title_text = item_label(title);
    visit(title_text, title);
    GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(title));
    if (!menu) continue;
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* i = items; i; i = i->next) {
      visit(title_text + "/" + item_label(GTK_WIDGET(i->data)), GTK_WIDGET(i->data));
    }
    g_list_free(items);
  }
  g_list_free(titles);
}

}  // namespace

std::vector<std::string> menu_labels(MainThread, Window& window) {
  std::vector<std::string> out;
  walk_menu(window, [&](const std::string& path, GtkWidget*) { out.push_back(path); });
  return out;
}

bool activate_menu_item(MainThread, Window& window, const std::string& path) {
  GtkWidget* found = nullptr;
  walk_menu(window, [&](const std::string& p, GtkWidget* item) {
    // When labels repeat, the first match wins; for example, the first of two "Edit/-" separators
    // is the one activated.
    if (!found && p == path) found = item;
  });
  if (!found) return false;
  gtk_menu_item_activate(GTK_MENU_ITEM(found));
  return true;
}

void set_prefer_dark_theme(MainThread, bool dark) {
  // This changes the process-wide default settings, the same property current_theme reads, so
  // every window sees the switch.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
               static_cast<gboolean>(dark), nullptr);
}

std::vector<std::string> about_dialog_fields(MainThread, bool close) {
  std::vector<std::string> fields;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* t = toplevels; t; t = t->next) {
    // Only the first About dialog in the toplevel list is read, and closed when asked; the break
    // below ends the scan.
    if (!GTK_IS_ABOUT_DIALOG(t->data)) continue;
    GtkAboutDialog* dialog = GTK_ABOUT_DIALOG(t->data);
    auto text = [](const char* s) { return std::string(s ? s : ""); };
    fields = {text(gtk_about_dialog_get_program_name(dialog)),
              text(gtk_about_dialog_get_version(dialog)),
              text(gtk_about_dialog_get_copyright(dialog))};
    std::string authors;
    if (const gchar* const* list = gtk_about_dialog_get_authors(dialog)) {
      // Authors {"A", "B"} give "A, B". With no authors the fourth field is empty, but the result
      // still has four entries.
      for (; *list; ++list) authors += (authors.empty() ? "" : ", ") + std::string(*list);
    }
    fields.push_back(authors);
    if (close) gtk_widget_destroy(GTK_WIDGET(dialog));
    break;
  }
  g_list_free(toplevels);
  return fields;
}

void send_delete_event(MainThread, Window& window) {
  GtkWidget* widget = toplevel_of(window);
  GdkWindow* gdk_window = widget ? gtk_widget_get_window(widget) : nullptr;
  if (!gdk_window) return;
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  // Freeing the event drops a reference to its window, so the window is referenced first to keep
  // its count balanced.
  event->any.window = GDK_WINDOW(g_object_ref(gdk_window));
  event->any.send_event = TRUE;
  // The event is dispatched synchronously, so the window's delete handling has already run when
  // this call returns.
  gtk_main_do_event(event);
  gdk_event_free(event);
}

std::unique_ptr<FileDragSource> make_file_drag_source(MainThread, std::vector<std::string> paths,
                                                      int x, int y, int size) {
  return std::make_unique<DragSourceWindow>(std::move(paths), x, y, size);
}

bool on_wayland(MainThread) {
#ifdef GDK_WINDOWING_WAYLAND
  GdkDisplay* display = gdk_display_get_default();
  // The display's GObject type name is compared, which needs no Wayland header. Builds without
  // Wayland support always answer false.
  return display && std::string_view(G_OBJECT_TYPE_NAME(display)) == "GdkWaylandDisplay";
#else
  return false;
#endif
}

std::string last_activation_token(MainThread, Window& window) {
  WindowGtk* gtk_window = gtk_window_of(window);
  return gtk_window ? gtk_window->last_activation_token() : std::string();
}

bool wants_attention_while_hidden(MainThread main, Window& window) {
  WindowGtk* gtk_window = gtk_window_of(window);
  return gtk_window && gtk_window->wants_attention_while_hidden(main);
}

}  // namespace pivlo::platform::gtk::testing

namespace pivlo::platform::gtk::testing {

AboutWindows about_windows(MainThread) {
  AboutWindows found;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* t = toplevels; t; t = t->next) {
    if (!GTK_IS_ABOUT_DIALOG(t->data)) continue;
    // count counts every About dialog, but only the first one (count was 0 before the increment)
    // has its logo read. For example, two dialogs give count 2 and the first one's logo size.
    if (found.count++ > 0) continue;
    if (GdkPixbuf* logo = gtk_about_dialog_get_logo(GTK_ABOUT_DIALOG(t->data))) {
      found.logo_width = gdk_pixbuf_get_width(logo);
      found.logo_height = gdk_pixbuf_get_height(logo);
    }
  }
  g_list_free(toplevels);
  return found;
}

std::vector<int> window_icon_widths(MainThread, Window& window) {
  std::vector<int> widths;
  GtkWidget* widget = toplevel_of(window);
  if (!widget) return widths;
  // The list is a copy but its pixbufs are not referenced, so only the list is freed.
  GList* icons = gtk_window_get_icon_list(GTK_WINDOW(widget));
  for (GList* i = icons; i; i = i->next)
    widths.push_back(gdk_pixbuf_get_width(GDK_PIXBUF(i->data)));
  g_list_free(icons);
  return widths;
}

std::string shown_accelerator(MainThread, Window& window, const std::string& path) {
  GtkWidget* found = nullptr;
  walk_menu(window, [&](const std::string& p, GtkWidget* item) {
    if (!found && p == path) found = item;
  });
  if (!found) return {};
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(found));
  // Only an item whose child is an accel label can show an accelerator; any other child gives "".
  if (!GTK_IS_ACCEL_LABEL(label)) return {};
  // The label shows the accelerator of the closure it watches.
  GClosure* closure = nullptr;
  // g_object_get hands back a reference to the closure, and that reference is dropped once the
  // lookup is done.
  g_object_get(label, "accel-closure", &closure, nullptr);
  if (!closure) return {};
  GtkAccelGroup* group = gtk_accel_group_from_accel_closure(closure);
  // The finder matches the exact closure the label watches, which picks out this item's key among
  // all the keys in its group.
  GtkAccelKey* key = group ? gtk_accel_group_find(
                                 group,
                                 [](GtkAccelKey*, GClosure* candidate,
                                    gpointer wanted) -> gboolean { return candidate == wanted; },
                                 closure)
                           : nullptr;
  g_closure_unref(closure);
  // A zero key names no key, so it reads as no accelerator.
  if (!key || key->accel_key == 0) return {};
  gchar* name = gtk_accelerator_name(key->accel_key, key->accel_mods);
  std::string text = name ? name : "";
  g_free(name);
  return text;
}

}  // namespace pivlo::platform::gtk::testing

#include <webkit2/webkit2.h>

#include "platform/gtk/backend_gtk.h"

namespace pivlo::platform::gtk::testing {

std::shared_ptr<std::vector<std::string>> record_context_menus(MainThread, Window& window) {
  auto latest = std::make_shared<std::vector<std::string>>();
  auto* gtk_window = dynamic_cast<WindowGtk*>(&window);
  if (!gtk_window) return latest;
  auto* view = dynamic_cast<WebViewGtk*>(&gtk_window->webview())->view();
  // Each call adds one more handler. Its data is a heap copy of the shared_ptr, deleted by the
  // destroy notify when the handler is disconnected, so the list stays valid for the caller
  // however long the view lives.
  g_signal_connect_data(
      view, "context-menu",
      G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                     gpointer data) -> gboolean {
        auto* out = static_cast<std::shared_ptr<std::vector<std::string>>*>(data);
        (*out)->clear();
        // The items list belongs to the menu and is not freed here.
        for (GList* i = webkit_context_menu_get_items(menu); i; i = i->next) {
          switch (webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(i->data))) {
            case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
              (*out)->push_back("spelling-guess");
              break;
            case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
              (*out)->push_back("no-guesses-found");
              break;
            case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
              (*out)->push_back("ignore-spelling");
              break;
            case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
              (*out)->push_back("learn-spelling");
              break;
            default:
              (*out)->push_back("other");
          }
        }
        // TRUE marks the signal as handled, so WebKit never pops the menu up.
        return TRUE;  // not shown
      }),
      new std::shared_ptr<std::vector<std::string>>(latest),
      [](gpointer data, GClosure*) {
        delete static_cast<std::shared_ptr<std::vector<std::string>>*>(data);
      },
      static_cast<GConnectFlags>(0));
  return latest;
}

std::vector<std::string> spell_checking_languages(MainThread, Backend& backend) {
  std::vector<std::string> languages;
  auto* gtk_backend = dynamic_cast<GtkBackend*>(&backend);
  if (!gtk_backend) return languages;
  const gchar* const* list =
      webkit_web_context_get_spell_checking_languages(gtk_backend->web_context());
  // The engine's array is borrowed and each string is copied. A null array gives an empty result.
  for (; list && *list; ++list) languages.emplace_back(*list);
  return languages;
}

bool spell_checking_enabled(MainThread, Backend& backend) {
  auto* gtk_backend = dynamic_cast<GtkBackend*>(&backend);
  return gtk_backend && webkit_web_context_get_spell_checking_enabled(gtk_backend->web_context());
}

}  // namespace pivlo::platform::gtk::testing
