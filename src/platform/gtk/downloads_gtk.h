// The web engine's downloads: each is saved in the user's download folder under a name no file
// there had, and reported once it ended. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "platform/backend.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace pivlo::platform::gtk {

class DownloadsGtk {
 public:
  using Listener = std::function<void(MainThread, const DownloadReport&)>;

  // `context` outlives this object.
  DownloadsGtk(MainThread main, WebKitWebContext* context);
  ~DownloadsGtk();
  DownloadsGtk(const DownloadsGtk&) = delete;
  DownloadsGtk& operator=(const DownloadsGtk&) = delete;

  void set_listener(Listener listener) { listener_ = std::move(listener); }

  struct Download;  // one in progress

 private:
  static void on_started(WebKitWebContext*, void* download, void* self);
  void report(const DownloadReport& report);

  MainThread main_;
  WebKitWebContext* context_;
  Listener listener_;
  // Downloads still running hold this; they stop reporting once it is gone.
  std::shared_ptr<DownloadsGtk*> self_ = std::make_shared<DownloadsGtk*>(this);
};

}  // namespace pivlo::platform::gtk
