/*
 * Sends desktop notifications over a private session-bus connection and turns the server's signals
 * about them back into NotificationResponses. deliver connects lazily, asks for the server's
 * capabilities once per server, and calls Notify synchronously. It records the id from the reply
 * in Shared's tables, which map server ids to our identifiers. on_signal looks ids up in the same
 * tables under Shared::mutex. A signal for an id not yet recorded while a Notify is in flight is
 * parked in `early` and matched later by record. Listeners always run with the lock released.
 */
#include "platform/gtk/notifications_dbus.h"

#include <gio/gio.h>

#include <algorithm>
#include <climits>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/gtk/markup_text.h"

namespace pivlo::platform::gtk {

namespace {

using Clock = std::chrono::steady_clock;
using Kind = NotificationResponse::Kind;

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// The action servers run when the notification itself is clicked; most show no button for it,
// those that do show this label.
constexpr const char* kDefaultAction = "default";
constexpr const char* kDefaultActionLabel = "Open";
// A server that never reports closings must not make the tables grow without end.
constexpr std::size_t kMaxShown = 512;
// Both limits drop the oldest entry. For tokens, the entry with the smallest server id is the one
// removed.
constexpr std::size_t kMaxTokens = 32;
constexpr std::size_t kMaxEarly = 32;

// Converts the time left into a GDBus timeout that is never zero or negative, clamped to INT_MAX.
// Example: 250 ms left gives 250, and 10 ms past the deadline gives 1.
int remaining_ms(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 1 : left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

}  // namespace

// State shared by the object and its signal subscriptions. Callbacks and idle deliveries reach it
// only through weak_ptrs, so they find nothing once the object is gone.
struct DbusNotifications::Shared {
  explicit Shared(Listener l) : listener(std::move(l)) {}

  // A response that came before the Notify reply that names its id was read.
  struct Early {
    guint32 id;
    Kind kind;
  };

  Listener listener;
  std::mutex capabilities_mutex;  // one capability query at a time
  mutable std::mutex mutex;       // everything below
  // Cleared by the destructor. Signals and deliver calls that arrive afterwards do nothing.
  bool alive = true;
  GDBusConnection* connection = nullptr;
  std::vector<guint> subscriptions;
  std::optional<bool> markup;             // the server's "body-markup", once asked
  std::map<guint32, std::string> shown;   // server id -> our identifier
  std::deque<guint32> shown_order;        // oldest first
  std::map<guint32, std::string> tokens;  // server id -> token of a click under way
  std::deque<Early> early;
  // Number of Notify calls between taking the connection and handling their reply. While it is
  // nonzero, responses for unknown ids are parked in `early`.
  int in_flight = 0;

  // Under `mutex`: the response for `id` if it is ours, and forgets it.
  std::optional<NotificationResponse> take(guint32 id, Kind kind) {
    auto it = shown.find(id);
    if (it == shown.end()) {
      // The Notify reply naming this id may not have been read yet.
      if (in_flight > 0) {
        // Past kMaxEarly entries, the oldest parked response is forgotten.
        early.push_back({id, kind});
        if (early.size() > kMaxEarly) early.pop_front();
      }
      return std::nullopt;
    }
    // The id is forgotten here, so a second signal for the same notification (a closing after a
    // click) yields nothing.
    NotificationResponse response{it->second, kind, {}};
    shown.erase(it);
    std::erase(shown_order, id);
    if (auto token = tokens.find(id); token != tokens.end()) {
      // A token is attached only to a click. A token followed by a closing is discarded.
      if (kind == Kind::Clicked) response.activation_token = std::move(token->second);
      tokens.erase(token);
    }
    return response;
  }

  // Under `mutex`: a notification the server took under `id`; an early response for it, if any.
  std::optional<NotificationResponse> record(guint32 id, const std::string& identifier) {
    shown[id] = identifier;
    shown_order.push_back(id);
    // The evicted notification is dropped without any response, so one that outlives 512 newer
    // ones is never reported.
    if (shown_order.size() > kMaxShown) {
      shown.erase(shown_order.front());
      shown_order.pop_front();
    }
    for (auto it = early.begin(); it != early.end(); ++it) {
      if (it->id != id) continue;
      const Kind kind = it->kind;
      early.erase(it);
      // Erasing before take is fine because the function returns at once. take then removes the
      // just-recorded id from `shown` again.
      return take(id, kind);
    }
    return std::nullopt;
  }

  // The caller holds `mutex`. Unsubscribing lets GDBus release each subscription's weak_ptr
  // through forget_weak.
  void drop_connection() {
    if (!connection) return;
    for (guint id : subscriptions) g_dbus_connection_signal_unsubscribe(connection, id);
    subscriptions.clear();
    g_object_unref(connection);
    connection = nullptr;
  }
};

namespace {

// One early response carried to the idle callback. The weak_ptr means a destroyed object's
// listener is never called.
struct Delivery {
  std::weak_ptr<DbusNotifications::Shared> shared;
  NotificationResponse response;
};

// Runs the listener in the default main context (from a worker thread).
void dispatch_later(std::weak_ptr<DbusNotifications::Shared> shared,
                    NotificationResponse response) {
  // The destroy notify frees the Delivery once the source is removed, whether or not the callback
  // found a listener.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* delivery = static_cast<Delivery*>(data);
        if (auto shared = delivery->shared.lock(); shared && shared->listener)
          shared->listener(std::move(delivery->response));
        return G_SOURCE_REMOVE;
      },
      new Delivery{std::move(shared), std::move(response)},
      [](gpointer data) { delete static_cast<Delivery*>(data); });
}

void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
               GVariant* parameters, gpointer data) {
  // `data` is the heap weak_ptr that connect handed to this subscription.
  auto shared = static_cast<std::weak_ptr<DbusNotifications::Shared>*>(data)->lock();
  if (!shared) return;
  std::vector<NotificationResponse> responses;
  {
    std::lock_guard lock(shared->mutex);
    if (!shared->alive) return;
    const std::string_view name(member);
    if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
      guint32 id = 0;
      const gchar* action = nullptr;
      g_variant_get(parameters, "(u&s)", &id, &action);
      // Only the whole-notification click counts. Any other action key ends the handler without a
      // response.
      if (std::string_view(action) != kDefaultAction) return;
      if (auto r = shared->take(id, Kind::Clicked)) responses.push_back(std::move(*r));
    } else if (name == "NotificationClosed" &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
      guint32 id = 0;
      guint32 reason = 0;
      g_variant_get(parameters, "(uu)", &id, &reason);
      if (auto r = shared->take(id, Kind::Closed)) responses.push_back(std::move(*r));
    } else if (name == "ActivationToken" &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
      guint32 id = 0;
      const gchar* token = nullptr;
      g_variant_get(parameters, "(u&s)", &id, &token);
      // A token for an unknown id is kept only while a pending Notify reply may still name it.
      if (!shared->shown.contains(id) && shared->in_flight == 0) return;
      shared->tokens[id] = token;
      while (shared->tokens.size() > kMaxTokens) shared->tokens.erase(shared->tokens.begin());
    } else if (name == "NameOwnerChanged" &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) {
      const gchar* old_owner = nullptr;
      // The subscription filters on arg0, so this concerns only the notification service's name.
      // An empty old owner means a server has just appeared.
      g_variant_get(parameters, "(&s&s&s)", nullptr, &old_owner, nullptr);
      // Another server may read other capabilities.
      shared->markup.reset();
      // A server that left took its notifications with it; its ids mean nothing to the next.
      if (old_owner && *old_owner) {
        // Each shown notification is reported Closed, because its id is dropped with the old
        // server.
        for (const auto& [id, identifier] : shared->shown)
          responses.push_back({identifier, Kind::Closed, {}});
        shared->shown.clear();
        shared->shown_order.clear();
        shared->tokens.clear();
      }
    }
  }
  // The listener is called after the lock is released, so it may call deliver or any_outstanding
  // without deadlocking on `mutex`.
  for (auto& response : responses)
    if (shared->listener) shared->listener(std::move(response));
}

// Destroy notify for the weak_ptr copy made for each subscription.
void forget_weak(gpointer data) {
  delete static_cast<std::weak_ptr<DbusNotifications::Shared>*>(data);
}

// A private connection to the session bus (the shared one would end the process when the bus
// closes it), subscribed to the server's signals.
GDBusConnection* connect(const std::shared_ptr<DbusNotifications::Shared>& shared,
                         std::vector<guint>& subscriptions) {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) {
    g_clear_error(&error);
    return nullptr;
  }
  // Authenticates as a client and registers as a message-bus connection, which gives it the unique
  // name the server ties notifications to.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (!connection) {
    g_clear_error(&error);
    return nullptr;
  }
  // Signal callbacks run in the subscribing thread's default context: on a worker (which has
  // none of its own) and on the main thread alike, that is GLib's default main context.
  const auto subscribe = [&](const char* sender, const char* interface, const char* member,
                             const char* path, const char* arg0) {
    subscriptions.push_back(g_dbus_connection_signal_subscribe(
        connection, sender, interface, member, path, arg0, G_DBUS_SIGNAL_FLAGS_NONE, on_signal,
        new std::weak_ptr<DbusNotifications::Shared>(shared), forget_weak));
  };
  subscribe(kName, kInterface, "ActionInvoked", kPath, nullptr);
  subscribe(kName, kInterface, "NotificationClosed", kPath, nullptr);
  subscribe(kName, kInterface, "ActivationToken", kPath, nullptr);
  // Signals from the bus daemon itself, limited by arg0 to changes of the notification service's
  // owner.
  subscribe("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
            "/org/freedesktop/DBus", kName);
  return connection;
}

// Whether the server reads bodies as markup; nullopt when it could not be asked.
std::optional<bool> ask_body_markup(GDBusConnection* bus, Clock::time_point deadline) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kName, kPath, kInterface, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
      G_DBUS_CALL_FLAGS_NONE, remaining_ms(deadline), nullptr, &error);
  if (!reply) {
    g_clear_error(&error);
    return std::nullopt;
  }
  bool markup = false;
  GVariantIter* capabilities = nullptr;
  g_variant_get(reply, "(as)", &capabilities);
  const gchar* capability = nullptr;
  // A reply without "body-markup", including an empty list, gives false rather than nullopt.
  while (g_variant_iter_loop(capabilities, "&s", &capability))
    if (std::string_view(capability) == "body-markup") markup = true;
  g_variant_iter_free(capabilities);
  g_variant_unref(reply);
  return markup;
}

}  // namespace

std::string notification_body(std::string_view text, bool server_reads_markup) {
  if (!server_reads_markup) return std::string(text);
  std::string out;
  out.reserve(text.size());
  append_markup_escaped(out, text);
  return out;
}

DbusNotifications::DbusNotifications(Listener listener)
    : shared_(std::make_shared<Shared>(std::move(listener))) {}

// Taking the lock waits for a running on_signal to finish. A deliver blocked in a call still holds
// its own reference to the connection.
DbusNotifications::~DbusNotifications() {
  std::lock_guard lock(shared_->mutex);
  shared_->alive = false;
  shared_->drop_connection();
}

bool DbusNotifications::any_outstanding() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->in_flight > 0 || !shared_->shown.empty();
}

bool DbusNotifications::deliver(const DesktopNotification& notification,
                                std::chrono::milliseconds timeout) {
  // Time spent connecting shortens what is left for the capability query and the Notify call.
  const auto deadline = Clock::now() + timeout;
  GDBusConnection* bus = nullptr;
  {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->alive) return false;
    // The bus closed this connection. Capabilities are forgotten too, because the next connection
    // may reach another server.
    if (shared_->connection && g_dbus_connection_is_closed(shared_->connection)) {
      shared_->drop_connection();
      shared_->markup.reset();
    }
    if (!shared_->connection) shared_->connection = connect(shared_, shared_->subscriptions);
    if (!shared_->connection) return false;
    // This reference lets the blocking calls below run without `mutex` while the destructor or
    // another deliver drops shared_->connection.
    bus = G_DBUS_CONNECTION(g_object_ref(shared_->connection));
    // Counted until the reply is handled, so signals that race the reply are parked rather than
    // lost.
    ++shared_->in_flight;
  }

  bool markup = false;
  {
    // Serialises the query so that concurrent deliveries ask only once. `mutex` is not held across
    // the call, so signals are still handled meanwhile.
    std::lock_guard ask(shared_->capabilities_mutex);
    std::optional<bool> known;
    {
      std::lock_guard lock(shared_->mutex);
      known = shared_->markup;
    }
    if (!known) {
      known = ask_body_markup(bus, deadline);
      std::lock_guard lock(shared_->mutex);
      // A failed query is not cached: the next deliver asks again, and this one sends the body as
      // plain text.
      if (known) shared_->markup = known;
    }
    markup = known.value_or(false);
  }

  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (!notification.app_identifier.empty()) {
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(notification.app_identifier.c_str()));
  }
  if (notification.sound_name && !notification.sound_name->empty()) {
    g_variant_builder_add(&hints, "{sv}", "sound-name",
                          g_variant_new_string(notification.sound_name->c_str()));
  }
  // Key and label pairs, null-terminated as the ^as format needs.
  const gchar* const actions[] = {kDefaultAction, kDefaultActionLabel, nullptr};
  const std::string body = notification_body(notification.body, markup);
  // Notify arguments: app name, replaces-id 0 for a new notification, no icon, summary, body,
  // actions, hints, and a timeout of -1 for the server's default.
  GVariant* parameters =
      g_variant_new("(susss^asa{sv}i)", notification.app_name.c_str(), 0u, "",
                    notification.title.c_str(), body.c_str(), actions, &hints, -1);

  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, kName, kPath, kInterface, "Notify", parameters,
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
                                                remaining_ms(deadline), nullptr, &error);
  // The extra reference is dropped before the reply is handled.
  g_object_unref(bus);
  std::optional<NotificationResponse> early;
  {
    std::lock_guard lock(shared_->mutex);
    --shared_->in_flight;
    if (reply) {
      guint32 id = 0;
      g_variant_get(reply, "(u)", &id);
      early = shared_->record(id, notification.identifier);
    }
    // With no Notify pending, no reply can claim a parked response any more.
    if (shared_->in_flight == 0) shared_->early.clear();
  }
  // Posted rather than called here, because deliver may run on a worker thread while the listener
  // belongs to the default main context.
  if (early) dispatch_later(shared_, std::move(*early));
  if (!reply) {
    g_clear_error(&error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

}  // namespace pivlo::platform::gtk
