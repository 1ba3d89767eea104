/*
 * Builds the desktop notification for one finished or failed download. It carries a fresh
 * identifier, the application's identity, and a body run through desktop_text.
 */
#include "services/download/download_notice.h"

#include "services/notification/uuid.h"

namespace pivlo::services {

namespace {

// The last part of a path ("/home/ann/Downloads/x.csv" -> "x.csv").
std::string last_part(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The directory holding `path`: "/home/ann/Downloads/x.csv" gives "Downloads". A file directly
// under the root, or a path with no slash, gives "/".
std::string folder_name(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return last_part(path.substr(0, slash));
}

}  // namespace

platform::DesktopNotification download_notice(const platform::DownloadReport& report,
                                              const NotificationIdentity& identity) {
  platform::DesktopNotification notice;
  notice.identifier = random_uuid_v4();
  notice.app_identifier = identity.app_identifier;
  notice.app_name = identity.app_name;
  // The reported file name wins; otherwise the path's last part is used. That part is empty for a
  // path ending in '/'.
  const std::string name = report.file_name.empty() ? last_part(report.path) : report.file_name;
  if (report.succeeded) {
    notice.title = "Download finished";
    notice.body = desktop_text(name + " was saved in " + folder_name(report.path) + ".");
  } else {
    notice.title = "Download failed";
    std::string body = name.empty() ? std::string("A download") : name;
    body += " could not be saved";
    if (!report.error.empty()) body += ": " + report.error;
    // When the error text already ends with a period, none is added, so "disk full." does not
    // become "disk full..".
    if (!body.ends_with('.')) body += '.';
    notice.body = desktop_text(body);
  }
  return notice;
}

}  // namespace pivlo::services
