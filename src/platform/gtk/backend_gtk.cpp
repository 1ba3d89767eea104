#include "platform/gtk/backend_gtk.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>

#include <algorithm>
#include <cstdio>

#include "platform/gtk/downloads_gtk.h"
#include "platform/gtk/monitors.h"
#include "platform/gtk/notifications_dbus.h"
#include "platform/gtk/scheme_request_gtk.h"
#include "platform/gtk/spell_languages.h"
#include "platform/gtk/website_data.h"
#include "platform/gtk/window_gtk.h"

namespace pivlo::platform::gtk {

namespace {
// Enough that the blocking workers (notification hand-overs waiting up to 2 s, a listener that
// holds its thread for the life of the process) leave room for the page's commands.
constexpr int kMaxWorkers = 16;

// A page that posts a notification and asks for attention at once sends both together; the
// attention request waits this long for the notification to be on its way before announcing
// itself.
constexpr guint kAttentionGraceMs = 1000;
// What the announcement says under the window's title.
constexpr const char* kAttentionBody = "Needs your attention";
// Identifiers of the announcements, apart from the page's (which are UUIDs).
constexpr std::string_view kAttentionPrefix = "attention-";
}  // namespace

struct GtkBackend::Scheme {
  GtkBackend* backend;
  SchemeHandler handler;
};

namespace {

// Text fields are spell checked in the user's languages, as the desktop's own text fields are.
void enable_spell_checking(WebKitWebContext* context) {
  std::vector<std::string> names;
  for (const gchar* const* name = g_get_language_names(); name && *name; ++name)
    names.emplace_back(*name);
  std::vector<std::string> languages = spell_checking_languages(names);
  std::vector<const gchar*> list;
  for (const std::string& language : languages) list.push_back(language.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, list.data());
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

}  // namespace

GtkBackend::GtkBackend(const BackendOptions& options)
    : queue_(MainQueue::create()),
      notifications_(
          [this](NotificationResponse response) { on_notification_response(std::move(response)); }),
      workers_(kMaxWorkers),
      context_(make_web_context(options.website_data_name)),
      main_thread_id_(std::this_thread::get_id()) {
  // Loading the dictionaries takes tens of milliseconds: done once the loop idles, while the
  // web process starts, rather than ahead of the first window.
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer context) {
        enable_spell_checking(static_cast<WebKitWebContext*>(context));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(context_), g_object_unref);
  downloads_ = std::make_unique<DownloadsGtk>(main_thread_proof(), context_);
}

GtkBackend::~GtkBackend() {
  if (attention_timer_) g_source_remove(attention_timer_);
  downloads_.reset();
  // The context keeps the scheme entries; after this nothing may call into us.
  g_object_unref(context_);
}

// Custom schemes answer cross-origin fetches (CORS) and count as secure, so pages on http and
// https may POST to them without mixed-content blocking.
void GtkBackend::register_uri_scheme(const std::string& scheme, SchemeHandler handler) {
  auto* entry = new Scheme{this, std::move(handler)};
  webkit_web_context_register_uri_scheme(
      context_, scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer data) {
        auto* scheme = static_cast<Scheme*>(data);
        auto wrapped = std::make_unique<SchemeRequestGtk>(request, scheme->backend->queue_);
        if (scheme->handler) scheme->handler(main_thread_proof(), std::move(wrapped));
      },
      entry, [](gpointer data) { delete static_cast<Scheme*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
}

int GtkBackend::run(std::function<void(MainThread, AppEvent)> on_event) {
  if (loop_) {
    std::fprintf(stderr, "Backend::run: the loop is already running (it does not nest)\n");
    return -1;
  }
  on_event_ = std::move(on_event);
  quitting_ = false;
  exit_code_ = 0;
  loop_ = g_main_loop_new(nullptr, FALSE);
  // Ready goes before any task posted earlier.
  ready_source_ = g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<GtkBackend*>(data);
        self->ready_source_ = 0;
        self->raise_app_event(AppEvent::Ready);
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  // A session that ends (or a terminal's Ctrl+C) quits like the Quit item, so exit hooks run.
  guint signal_sources[3] = {};
  const int signals[3] = {SIGTERM, SIGINT, SIGHUP};
  for (int i = 0; i < 3; ++i) {
    signal_sources[i] = g_unix_signal_add(
        signals[i],
        [](gpointer data) -> gboolean {
          static_cast<GtkBackend*>(data)->quit_now(0);
          return G_SOURCE_CONTINUE;
        },
        this);
  }
  queue_->open();
  g_main_loop_run(loop_);
  queue_->close();
  for (guint source : signal_sources)
    if (source) g_source_remove(source);
  if (ready_source_) g_source_remove(ready_source_);
  ready_source_ = 0;
  g_main_loop_unref(loop_);
  loop_ = nullptr;
  return exit_code_;
}

void GtkBackend::raise_app_event(AppEvent event) {
  if (on_event_) on_event_(main_thread_proof(), event);
}

void GtkBackend::quit(int exit_code) {
  if (std::this_thread::get_id() == main_thread_id_ && loop_) {
    quit_now(exit_code);
  } else {
    queue_->post([this, exit_code] { quit_now(exit_code); });
  }
}

void GtkBackend::quit_now(int exit_code) {
  if (!loop_ || quitting_) return;
  quitting_ = true;
  exit_code_ = exit_code;
  // ExitRequested comes while the queue is still open: whoever hands work in from other
  // threads (a single-instance listener) stops taking it here, so that nothing it accepts is
  // posted into a queue that never runs again.
  raise_app_event(AppEvent::ExitRequested);
  queue_->close();  // nothing posted from now on runs
  raise_app_event(AppEvent::Exit);
  g_main_loop_quit(loop_);
}

void GtkBackend::post(std::function<void(MainThread)> task) {
  queue_->post([task = std::move(task)] { task(main_thread_proof()); });
}

void GtkBackend::spawn(std::function<void()> task) { workers_.spawn(std::move(task)); }

void GtkBackend::raise_reopen(std::string activation_token) {
  queue_->post([this, token = std::move(activation_token)] {
    run_activated(token, [this] { raise_app_event(AppEvent::Reopen); });
  });
}

void GtkBackend::post_activated(std::string activation_token,
                                std::function<void(MainThread)> task) {
  queue_->post([this, token = std::move(activation_token), task = std::move(task)] {
    run_activated(token, [&task] { task(main_thread_proof()); });
  });
}

// The token is for what this request shows or focuses, and for nothing later.
void GtkBackend::run_activated(std::string activation_token, const std::function<void()>& task) {
  activation_token_ = std::move(activation_token);
  task();
  activation_token_.clear();
}

std::unique_ptr<Window> GtkBackend::create_window(MainThread main, const WindowSpec& spec,
                                                  WindowCallbacks callbacks) {
  auto window = std::make_unique<WindowGtk>(main, *this, context_, spec, std::move(callbacks));
  windows_.push_back(window.get());
  return window;
}

void GtkBackend::forget_window(WindowGtk* window) { std::erase(windows_, window); }

void GtkBackend::set_menu_bar(MainThread, const MenuBar& menu) {
  menu_bar_ = menu;
  for (WindowGtk* window : windows_) window->install_menu_bar(menu);
}

std::vector<Monitor> GtkBackend::available_monitors(MainThread) const { return all_monitors(); }

std::optional<Monitor> GtkBackend::primary_monitor(MainThread) const {
  return gtk::primary_monitor();
}

std::optional<Monitor> GtkBackend::monitor_from_point(MainThread, double x, double y) const {
  return monitor_at_physical_point(x, y);
}

std::optional<PhysicalPosition> GtkBackend::cursor_position(MainThread) const {
  return pointer_position();
}

std::string GtkBackend::application_name() const {
  if (const char* name = g_get_application_name()) return name;
  if (const char* name = g_get_prgname()) return name;
  return "";
}

void GtkBackend::set_download_listener(
    MainThread, std::function<void(MainThread, const DownloadReport&)> listener) {
  downloads_->set_listener(std::move(listener));
}

bool GtkBackend::deliver_notification(const DesktopNotification& notification,
                                      std::chrono::milliseconds timeout) {
  return notifications_.deliver(notification, timeout);
}

void GtkBackend::set_notification_listener(
    std::function<void(MainThread, NotificationResponse)> listener) {
  *notification_listener_.lock() = std::move(listener);
}

// In the default main context, that is on the main thread.
void GtkBackend::on_notification_response(NotificationResponse response) {
  if (response.identifier.starts_with(kAttentionPrefix)) {
    if (response.kind == NotificationResponse::Kind::Clicked)
      raise_reopen(std::move(response.activation_token));
    return;
  }
  auto listener = *notification_listener_.lock();
  if (listener) listener(main_thread_proof(), std::move(response));
}

void GtkBackend::announce_attention(WindowGtk&) {
  if (attention_timer_) return;  // one announcement for requests close together
  attention_timer_ = g_timeout_add(
      kAttentionGraceMs,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<GtkBackend*>(data);
        self->attention_timer_ = 0;
        self->attention_grace_over();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkBackend::attention_grace_over() {
  const MainThread main = main_thread_proof();
  WindowGtk* waiting = nullptr;
  for (WindowGtk* window : windows_)
    if (window->wants_attention_while_hidden(main)) waiting = window;
  // Shown again in the meantime, or a notification of ours already stands for the request.
  if (waiting == nullptr || notifications_.any_outstanding()) return;
  DesktopNotification announcement;
  announcement.identifier = std::string(kAttentionPrefix) + std::to_string(++attention_serial_);
  if (const char* program = g_get_prgname()) announcement.app_identifier = program;
  announcement.app_name = application_name();
  announcement.title = waiting->title(main);
  announcement.body = kAttentionBody;
  spawn([this, announcement = std::move(announcement)] {
    (void)notifications_.deliver(announcement, std::chrono::seconds(2));
  });
}

}  // namespace pivlo::platform::gtk

namespace pivlo::platform {

std::unique_ptr<Backend> make_default_backend(const BackendOptions& options) {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "cannot open the display: GTK could not be initialised\n");
    return nullptr;
  }
  // Both halves of WM_CLASS are the program name, as a desktop entry's StartupWMClass names
  // it; GDK's initialisation has just made the class half a capitalised copy.
  if (const char* name = g_get_prgname()) gdk_set_program_class(name);
  return std::make_unique<gtk::GtkBackend>(options);
}

}  // namespace pivlo::platform
