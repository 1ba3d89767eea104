/*
 * Turns the backend's download reports into user notifications. The plugin's only hook waits for
 * Ready, then installs a listener on the host's backend. Each report becomes a notice from
 * download_notice, which is handed to the notification service. Only successful downloads get a
 * click action. One shared, const DownloadNotices bundle carries the host, services and identity
 * into every listener call.
 */
#include "services/download/download_plugin.h"

#include "platform/backend.h"
#include "services/download/download_notice.h"
#include "services/notification/notification_service.h"
#include "services/opener/opener.h"

namespace pivlo::services {

namespace {

struct DownloadNotices {
  command::Host* host = nullptr;
  std::shared_ptr<NotificationService> notifications;
  NotificationIdentity identity;
  std::shared_ptr<Opener> opener;
};

// A failed download leaves on_click empty, so its notice has no click action.
void tell_user(const DownloadNotices& notices, const platform::DownloadReport& report) {
  platform::DesktopNotification notice = download_notice(report, notices.identity);
  NotificationService::ClickAction on_click;
  if (report.succeeded) {
    // The path is copied into the action, so it outlives the report. The opener and host pointer
    // are captured for the later click.
    on_click = [host = notices.host, opener = notices.opener, path = report.path](
                   platform::MainThread, const std::string&) {
      // Asking the file manager may wait for it: not on the main thread.
      host->spawn([opener, path] { (void)opener->reveal_items({path}); });
    };
  }
  notices.notifications->hand_over(std::move(notice), std::move(on_click));
}

}  // namespace

command::Plugin make_download_plugin(command::Host& host,
                                     std::shared_ptr<NotificationService> notifications,
                                     NotificationIdentity identity,
                                     std::shared_ptr<Opener> opener) {
  // Const and shared: every listener call reads the same bundle, which the hook and the listener
  // keep alive through their captures.
  auto notices = std::make_shared<const DownloadNotices>(
      DownloadNotices{&host, std::move(notifications), std::move(identity), std::move(opener)});
  command::Plugin plugin;
  plugin.name = "download";
  plugin.on_app_event = [notices](platform::MainThread main, platform::AppEvent event) {
    if (event != platform::AppEvent::Ready) return;
    notices->host->backend().set_download_listener(
        main, [notices](platform::MainThread, const platform::DownloadReport& report) {
          tell_user(*notices, report);
        });
  };
  return plugin;
}

}  // namespace pivlo::services
