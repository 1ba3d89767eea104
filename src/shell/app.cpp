/*
 * Runs the application shell around a platform backend. `create` builds the access authority and
 * the bridge, puts the bridge's channel plugin first in the plugin list, and registers the `ipc`
 * and internal schemes. `install` then appends plugins and runs each one's initialisation. `run`
 * starts the backend loop: on Ready it records the main-thread proof, sets the menu bar, creates
 * the start-up windows and runs the setup hook, and every event then goes to the plugins and to
 * the run handler. Window callbacks send events through the bridge, the window event handlers and
 * the plugins' navigation policies.
 */
#include "shell/app.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

#include "access/access_authority.h"
#include "bridge/bridge.h"
#include "menu/default_menu.h"
#include "shell/internal_scheme.h"

namespace pivlo::shell {

namespace {

// Rounds half away from zero before narrowing, so 799.5 becomes 800 and 799.4 becomes 799.
int logical(double value) { return static_cast<int>(std::lround(value)); }

// An unset bound stays unset in the window spec instead of becoming 0.
std::optional<int> logical(const std::optional<double>& value) {
  if (!value) return std::nullopt;
  return logical(*value);
}

}  // namespace

// Members are destroyed in reverse declaration order, so the bridge goes before the access
// authority and the plugin list it was created with, and the backend goes after both.
struct App::Impl {
  config::BuiltInContext context;
  std::unique_ptr<platform::Backend> backend;
  std::vector<command::Plugin> plugins;
  std::vector<WindowEventHandler> window_event_handlers;
  SetupHook setup_hook;
  std::optional<platform::MenuBar> menu;
  bool ephemeral = false;

  // The same two scheme names are registered with the backend in `create`; the access authority
  // gets this registry.
  const access::CustomSchemeRegistry schemes{"ipc", std::string(kInternalScheme)};
  std::unique_ptr<access::AccessAuthority> access;
  std::unique_ptr<bridge::Bridge> bridge;

  // Main thread only.
  std::map<std::string, std::unique_ptr<platform::Window>, std::less<>> windows;
  // Empty until Ready, so `on_main_thread` reports false before the loop is ready, even on the
  // thread that called `run`.
  std::optional<platform::MainThread> main_thread;
  std::thread::id main_thread_id;

  // Read from any thread by `on_main_sync`. It is set at the start of `run` and cleared at the
  // Exit event or when the loop returns.
  std::atomic<bool> loop_running{false};
  bool started = false;  // main thread: run() was called, no more plugins
};

App::App(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// After the windows go, `impl_` is destroyed, releasing the remaining members in reverse
// declaration order.
App::~App() {
  // Windows go before the bridge and the plugins whose callbacks they hold.
  impl_->windows.clear();
}

const config::BuiltInConfiguration& App::config() const { return impl_->context.config; }
const config::PackageInformation& App::package() const { return impl_->context.package; }
const config::BuiltInContext& App::context() const { return impl_->context; }
platform::Backend& App::backend() { return *impl_->backend; }
access::AccessAuthority& App::access() { return *impl_->access; }
bridge::Bridge& App::bridge() { return *impl_->bridge; }
bridge::EventHub& App::events() { return impl_->bridge->events(); }
const std::vector<command::Plugin>& App::plugins() const { return impl_->plugins; }

// A linear search in registration order that returns the first plugin with a matching name, or
// nullptr when there is none.
const command::Plugin* App::plugin(std::string_view name) const {
  for (const command::Plugin& p : impl_->plugins)
    if (p.name == name) return &p;
  return nullptr;
}

// The transparent `std::less<>` lets the map look up a string_view without building a temporary
// string.
platform::Window* App::window(MainThread, std::string_view label) {
  auto it = impl_->windows.find(label);
  return it == impl_->windows.end() ? nullptr : it->second.get();
}

// The labels come out sorted, because the map is keyed by label.
std::vector<std::string> App::window_labels(MainThread) const {
  std::vector<std::string> labels;
  for (const auto& [label, window] : impl_->windows) labels.push_back(label);
  return labels;
}

void App::post(std::function<void(MainThread)> task) { impl_->backend->post(std::move(task)); }
void App::spawn(std::function<void()> task) { impl_->backend->spawn(std::move(task)); }
void App::exit(int exit_code) { impl_->backend->quit(exit_code); }

// Wraps `work` in a function that returns true so that `on_main_sync` can report whether it ran.
// The result is false when the loop is not running, or when it ends before the task runs. On the
// main thread the work runs at once.
bool App::run_on_main(std::function<void(MainThread)> work) {
  return on_main_sync<bool>([&work](MainThread main) {
           work(main);
           return true;
         })
      .has_value();
}

bool App::loop_running() const { return impl_->loop_running.load(); }

// Both conditions are needed: the thread id is recorded when `run` starts, but the proof only
// exists from Ready onwards.
bool App::on_main_thread() const {
  return impl_->main_thread && std::this_thread::get_id() == impl_->main_thread_id;
}

std::optional<MainThread> App::main_thread_proof_if_here() const {
  if (!on_main_thread()) return std::nullopt;
  return impl_->main_thread;
}

// Checks are made in this order: the exact "index.html" gives the base itself, an absolute URL is
// kept as it is, and a relative one such as "settings.html" is resolved against the base (the
// frontend address if configured, otherwise the shell content address).
std::expected<std::string, std::string> App::resolve_page_address(
    const config::WindowDefinition& definition) const {
  const auto& cfg = config();
  const url::Url base = cfg.frontend_address ? *cfg.frontend_address
                                             : access::AccessAuthority::shell_content_address();
  // The app's entry page is the base address itself, unchanged.
  if (definition.url == "index.html") return base.href();
  if (auto external = url::parse(definition.url)) return external->href();
  if (auto resolved = url::parse(definition.url, &base)) return resolved->href();
  return std::unexpected("invalid URL: " + definition.url);
}

std::expected<platform::Window*, std::string> App::create_window(
    MainThread main, const config::WindowDefinition& definition) {
  // The map holds one window per label, so a duplicate label is refused before any other work.
  if (impl_->windows.contains(definition.label))
    return std::unexpected("a window labelled `" + definition.label + "` already exists");
  auto address = resolve_page_address(definition);
  if (!address) return std::unexpected(address.error());

  platform::WindowSpec spec;
  spec.label = definition.label;
  spec.title = definition.title;
  // Sizes and positions are rounded to whole logical pixels; unset optional bounds stay unset.
  spec.width = logical(definition.width);
  spec.height = logical(definition.height);
  spec.min_width = logical(definition.min_width);
  spec.min_height = logical(definition.min_height);
  spec.max_width = logical(definition.max_width);
  spec.max_height = logical(definition.max_height);
  spec.x = logical(definition.x);
  spec.y = logical(definition.y);
  spec.center = definition.center;
  spec.resizable = definition.resizable;
  spec.maximizable = definition.maximizable;
  spec.minimizable = definition.minimizable;
  spec.closable = definition.closable;
  spec.fullscreen = definition.fullscreen;
  spec.maximized = definition.maximized;
  spec.focus = definition.focus;
  spec.visible = definition.visible;
  spec.decorations = definition.decorations;
  spec.always_on_top = definition.always_on_top;
  spec.skip_taskbar = definition.skip_taskbar;
  spec.drag_drop_enabled = definition.drag_drop_enabled;
  // An explicit devtools setting wins; otherwise devtools are on only in the Development flavour.
  spec.devtools =
      definition.devtools.value_or(config().flavour == config::BuildFlavour::Development);
  // Either the app-wide test option or a per-window incognito flag gives a private data store.
  spec.ephemeral = impl_->ephemeral || definition.incognito;
  const config::Icon& icon = impl_->context.icon;
  spec.icon_rgba.assign(icon.rgba.begin(), icon.rgba.end());
  spec.icon_width = static_cast<int>(icon.width);
  spec.icon_height = static_cast<int>(icon.height);
  for (const config::Icon& larger : impl_->context.larger_icons) {
    spec.larger_icons.push_back({platform::Bytes(larger.rgba.begin(), larger.rgba.end()),
                                 static_cast<int>(larger.width), static_cast<int>(larger.height)});
  }
  spec.url = *address;
  spec.app_name = config().product_name;
  spec.user_scripts = impl_->bridge->page_scripts(definition.label, definition.label);

  // Each callback captures `this`, which the destructor keeps valid by clearing the windows first.
  platform::WindowCallbacks callbacks;
  callbacks.on_window_event = [this](MainThread main, platform::Window& window,
                                     platform::WindowEvent& event) {
    handle_window_event(main, window, event);
  };
  callbacks.on_navigation = [this](MainThread main, platform::WebView& webview,
                                   const std::string& uri) {
    return decide_navigation(main, webview, uri);
  };
  callbacks.on_script_message = [this](MainThread main, platform::WebView& webview,
                                       std::string message) {
    impl_->bridge->handle_ipc_message(main, webview, std::move(message));
  };

  // On failure nothing is stored and the bridge is not told about the label.
  auto window = impl_->backend->create_window(main, spec, std::move(callbacks));
  if (!window) return std::unexpected("the window `" + definition.label + "` could not be created");
  platform::Window* raw = window.get();
  // The window is stored before the bridge is notified, so it can already be found by label at
  // that point.
  impl_->windows.emplace(definition.label, std::move(window));
  impl_->bridge->on_window_created(main, definition.label);
  return raw;
}

// The bridge sees the event first, then a close is cancelled if needed, then the app's handlers
// run, and finally a destroyed window is released.
void App::handle_window_event(MainThread main, platform::Window& window,
                              platform::WindowEvent& event) {
  // A page that listens for the close request decides the close itself.
  const bool page_decides = impl_->bridge->on_window_event(main, window.label(), event);
  // The cancel callable is invoked only when the event carries one.
  if (auto* close = std::get_if<platform::window_event::CloseRequested>(&event);
      close && page_decides && close->cancel) {
    close->cancel();
  }
  for (auto& handler : impl_->window_event_handlers) handler(main, window, event);
  if (std::holds_alternative<platform::window_event::Destroyed>(event)) {
    // The platform still runs inside the window's code: let go of it afterwards.
    std::string label = window.label();
    // The map entry is extracted in a later main-thread task, and the node's window is freed when
    // the lambda ends. If the label is already gone, extract yields an empty node and nothing
    // happens.
    post([this, label](MainThread) {
      auto node = impl_->windows.extract(label);
      (void)node;
    });
  }
}

// A URI that does not parse is allowed. Plugins are asked in registration order, the first Cancel
// decides, and the later plugins are not asked.
platform::NavigationDecision App::decide_navigation(MainThread main, platform::WebView& webview,
                                                    const std::string& uri) {
  auto parsed = url::parse(uri);
  if (!parsed) return platform::NavigationDecision::Allow;
  for (const command::Plugin& plugin : impl_->plugins) {
    if (!plugin.navigation_policy) continue;
    if (plugin.navigation_policy(main, webview.label(), *parsed) ==
        platform::NavigationDecision::Cancel)
      return platform::NavigationDecision::Cancel;
  }
  return platform::NavigationDecision::Allow;
}

// Plugins hear each event in registration order, before the run handler.
void App::deliver_app_event(MainThread main, platform::AppEvent event,
                            const RunEventHandler& handler) {
  for (const command::Plugin& plugin : impl_->plugins)
    if (plugin.on_app_event) plugin.on_app_event(main, event);
  if (handler) handler(main, *this, event);
}

// `_Exit` skips destructors, exit handlers and stdio flushing, hence the explicit flush; the exit
// status is 101.
[[noreturn]] static void fail_setup(const std::string& description) {
  std::fprintf(stderr, "Failed to setup app: %s\n", description.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

// `started` is set first, so any `install` from here on is refused.
int App::run(RunEventHandler handler) {
  impl_->started = true;
  impl_->loop_running = true;
  impl_->main_thread_id = std::this_thread::get_id();
  const int code = impl_->backend->run([this, handler](MainThread main, platform::AppEvent event) {
    // Any failure in a start-up window or in the setup hook ends the process before Ready reaches
    // the plugins.
    if (event == platform::AppEvent::Ready) {
      impl_->main_thread = main;
      if (impl_->menu) impl_->backend->set_menu_bar(main, *impl_->menu);
      for (const config::WindowDefinition& definition : config().windows) {
        if (!definition.create) continue;
        if (auto created = create_window(main, definition); !created) fail_setup(created.error());
      }
      if (impl_->setup_hook) {
        if (auto done = impl_->setup_hook(main, *this); !done) fail_setup(done.error());
      }
    }
    // The flag is cleared before the Exit event is delivered, so `on_main_sync` calls made while
    // handling Exit return nullopt instead of posting.
    if (event == platform::AppEvent::Exit) impl_->loop_running = false;
    deliver_app_event(main, event, handler);
  });
  // The flag is also cleared once the backend returns, however the loop ended.
  impl_->loop_running = false;
  return code;
}

// Initialisation runs synchronously, here. For the single-instance plugin, this is where a later
// launch hands off and exits the process. A plugin is stored only after its initialisation
// succeeds, and its name is compared against every installed plugin, including the bridge's
// channel plugin.
std::expected<void, std::string> App::install(command::Plugin plugin) {
  if (impl_->started) return std::unexpected("plugin " + plugin.name + " came after the start");
  for (const command::Plugin& installed : impl_->plugins)
    if (installed.name == plugin.name)
      return std::unexpected("plugin " + plugin.name + " is registered twice");
  if (plugin.initialize) {
    if (auto done = plugin.initialize(config().plugin_section(plugin.name)); !done)
      return std::unexpected("plugin " + plugin.name + " failed to initialize: " + done.error());
  }
  impl_->plugins.push_back(std::move(plugin));
  return {};
}

// This stops at the first failure: earlier plugins stay installed and later ones are never tried.
std::expected<void, std::string> App::install(std::vector<command::Plugin> plugins) {
  for (command::Plugin& plugin : plugins)
    if (auto done = install(std::move(plugin)); !done) return done;
  return {};
}

void App::add_window_event_handler(WindowEventHandler handler) {
  impl_->window_event_handlers.push_back(std::move(handler));
}

void App::set_setup_hook(SetupHook hook) { impl_->setup_hook = std::move(hook); }

// An explicit menu wins over the default one, which is built only when `default_menu` is on.
std::expected<std::unique_ptr<App>, std::string> App::create(
    config::BuiltInContext context, std::unique_ptr<platform::Backend> backend,
    AppOptions options) {
  if (!backend) return std::unexpected("no event loop: the platform backend is missing");
  if (!context.access_tables) return std::unexpected("the built-in context has no access tables");
  auto impl = std::make_unique<App::Impl>();
  impl->backend = std::move(backend);
  impl->ephemeral = options.ephemeral_website_data;
  impl->menu = std::move(options.menu);
  if (!impl->menu && options.default_menu)
    impl->menu = menu::default_menu_bar(context.package, impl->backend->application_name());

  impl->context = std::move(context);
  // The access authority is built from the tables of the context after that context has been moved
  // into Impl.
  impl->access = std::make_unique<access::AccessAuthority>(
      *impl->context.access_tables, impl->context.config.frontend_address,
      access::AccessAuthority::shell_content_address(), impl->schemes);

  // The constructor is private, so `new` is used here rather than `make_unique`.
  auto app = std::unique_ptr<App>(new App(std::move(impl)));
  App& self = *app;
  auto bridge = bridge::Bridge::create(self, self.impl_->plugins, *self.impl_->access);
  if (!bridge) return std::unexpected(bridge.error());
  self.impl_->bridge = std::move(*bridge);
  // Appended before any `install`, so the channel plugin always comes first in the plugin list.
  self.impl_->plugins.push_back(self.impl_->bridge->make_channel_plugin());

  // Both handlers capture `self` by reference and rely on the App outliving the backend's use of
  // them.
  self.impl_->backend->register_uri_scheme(
      "ipc", [&self](MainThread main, std::unique_ptr<platform::SchemeRequest> request) {
        self.impl_->bridge->handle_ipc_request(main, std::move(request));
      });
  self.impl_->backend->register_uri_scheme(
      std::string(kInternalScheme),
      [&self](MainThread, std::unique_ptr<platform::SchemeRequest> request) {
        answer_internal_scheme(self, *request);
      });
  return app;
}

}  // namespace pivlo::shell
