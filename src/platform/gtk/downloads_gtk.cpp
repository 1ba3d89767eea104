/*
 * Follows every download started in one web context, from choosing its file to its end. on_started
 * allocates a Download for each one and connects three handlers that share it. decide-destination
 * reserves a unique file, failed records the first error, and finished reports the outcome and
 * frees the state. Each Download holds only a weak reference to self_, so downloads that end after
 * their DownloadsGtk is gone report nothing.
 */
#include "platform/gtk/downloads_gtk.h"

#include <unistd.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>

#include "platform/gtk/download_files.h"

namespace pivlo::platform::gtk {

// One download in progress; freed with the WebKitDownload.
struct DownloadsGtk::Download {
  // Weak copy of the owner's self_; it is empty once the DownloadsGtk has been destroyed.
  std::weak_ptr<DownloadsGtk*> owner;
  DownloadReport report;
  // Set either when no file could be reserved or by WebKit's failed signal; the first error text
  // is the one kept.
  bool failed = false;
};

DownloadsGtk::DownloadsGtk(MainThread main, WebKitWebContext* context)
    : main_(main), context_(context) {
  // The handlers are disconnected by the same this pointer in the destructor.
  g_signal_connect(context_, "download-started", G_CALLBACK(on_started), this);
}

DownloadsGtk::~DownloadsGtk() { g_signal_handlers_disconnect_by_data(context_, this); }

void DownloadsGtk::report(const DownloadReport& report) {
  if (listener_) listener_(main_, report);
}

namespace {

std::optional<std::string> xdg_download_dir() {
  const gchar* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return dir ? std::optional<std::string>(dir) : std::nullopt;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* state = static_cast<DownloadsGtk::Download*>(data);
  // The name is set before reserving, so a report of a failed reservation still names the file.
  state->report.file_name = safe_download_name(suggested ? suggested : "");
  const std::string folder = download_folder(xdg_download_dir(), g_get_home_dir());
  auto path = reserve_download_file(folder, state->report.file_name);
  if (!path) {
    state->report.error = path.error();
    state->failed = true;
    webkit_download_cancel(download);
    // Returning TRUE marks the destination as decided, so no further handlers run for it.
    return TRUE;
  }
  state->report.path = *path;
  // The reserved name may be numbered ("report (1).pdf"), so the reported name is taken from the
  // actual path.
  gchar* base = g_path_get_basename(path->c_str());
  state->report.file_name = base;
  g_free(base);
  gchar* uri = g_filename_to_uri(path->c_str(), nullptr, nullptr);
  // The file is the empty one made to hold the name; the download takes its place.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
  auto* state = static_cast<DownloadsGtk::Download*>(data);
  // A cancel after a failed reservation also fires this signal; failed is already set then, so the
  // reservation error is kept.
  if (!state->failed && error) state->report.error = error->message;
  state->failed = true;
}

}  // namespace

void DownloadsGtk::on_started(WebKitWebContext*, void* download_ptr, void* data) {
  auto* self = static_cast<DownloadsGtk*>(data);
  auto* download = static_cast<WebKitDownload*>(download_ptr);
  // Freed only by the destroy notifier of the finished handler below.
  auto* state = new Download{self->self_, {}, false};
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), state);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), state);
  // "finished" comes last, after "failed" too; the state goes with it.
  g_signal_connect_data(
      download, "finished", G_CALLBACK(+[](WebKitDownload* download, gpointer data) {
        auto* state = static_cast<Download*>(data);
        state->report.succeeded = !state->failed;
        // A failed download leaves nothing behind: neither part of it nor the held name.
        if (state->failed && !state->report.path.empty()) unlink(state->report.path.c_str());
        if (auto owner = state->owner.lock()) (*owner)->report(state->report);
        // Disconnects all three handlers sharing this state, which also releases it through the
        // destroy notifier; nothing may use state after this line.
        g_signal_handlers_disconnect_by_data(download, data);
      }),
      state, [](gpointer data, GClosure*) { delete static_cast<Download*>(data); },
      static_cast<GConnectFlags>(0));
}

}  // namespace pivlo::platform::gtk
