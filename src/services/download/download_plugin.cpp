#include "services/download/download_plugin.h"

#include "services/download/download_notice.h"
#include "services/notification/notification_service.h"
#include "services/opener/opener.h"
#include "shell/app.h"

namespace pivlo::services {

namespace {

void tell_user(platform::MainThread, shell::App& app, const platform::DownloadReport& report) {
  auto notifications = app.state<NotificationService>();
  if (!notifications) return;
  const NotificationIdentity identity{app.config().product_name, app.config().identifier,
                                      app.backend().application_name()};
  platform::DesktopNotification notice = download_notice(report, identity);
  NotificationService::ClickAction on_click;
  if (report.succeeded) {
    shell::App* owner = &app;
    on_click = [owner, path = report.path](platform::MainThread, const std::string&) {
      // Asking the file manager may wait for it: not on the main thread.
      owner->spawn([owner, path] {
        if (auto opener = owner->state<Opener>()) (void)opener->reveal_items({path});
      });
    };
  }
  notifications->hand_over(std::move(notice), std::move(on_click));
}

}  // namespace

shell::Plugin make_download_plugin() {
  shell::Plugin plugin;
  plugin.name = "download";
  plugin.on_app_event = [](platform::MainThread main, shell::App& app, platform::AppEvent event) {
    if (event != platform::AppEvent::Ready) return;
    shell::App* owner = &app;
    app.backend().set_download_listener(
        main, [owner](platform::MainThread main, const platform::DownloadReport& report) {
          tell_user(main, *owner, report);
        });
  };
  return plugin;
}

}  // namespace pivlo::services
