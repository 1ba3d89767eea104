// The core plugins' host over the running shell application.
#include "config/built_in_context.h"
#include "menu/default_menu.h"
#include "platform/backend.h"
#include "services/core/core_host.h"
#include "shell/app.h"
#include "shell/invocation.h"

namespace pivlo::services::core {

namespace {

// Keeps only a reference to the App, so the App must outlive this host.
class AppCoreHost final : public CoreHost {
 public:
  explicit AppCoreHost(shell::App& app) : app_(app) {}

  // The void work is wrapped in a lambda that returns true, so on_main_sync<bool> has a value
  // exactly when the work ran; has_value turns that into the bool that CoreHost promises.
  bool run_on_main(std::function<void(platform::MainThread)> work) override {
    return app_
        .on_main_sync<bool>([&work](platform::MainThread main) {
          work(main);
          return true;
        })
        .has_value();
  }
  platform::Window* window(platform::MainThread main, std::string_view label) override {
    return app_.window(main, label);
  }
  std::vector<std::string> window_labels(platform::MainThread main) override {
    return app_.window_labels(main);
  }
  platform::Backend& backend() override { return app_.backend(); }
  // Builds the result from config in AppInfo's field order: product name, version as text, then
  // identifier.
  AppInfo app_info() const override {
    const auto& config = app_.config();
    return {config.product_name, config.version.to_string(), config.identifier};
  }
  // Takes the same inputs that make_core_plugins passes to menu::default_menu_bar: the package and
  // the backend's application name.
  platform::MenuBar default_menu_bar() const override {
    return menu::default_menu_bar(app_.package(), app_.backend().application_name());
  }

 private:
  shell::App& app_;
};

}  // namespace

// Dereferences invocation.app, so it must point to a live App; the returned host holds a reference
// to that App.
std::shared_ptr<CoreHost> app_host(const shell::Invocation& invocation) {
  return std::make_shared<AppCoreHost>(*invocation.app);
}

}  // namespace pivlo::services::core
