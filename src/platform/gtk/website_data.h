// The web engine's context and where it keeps website data.
#pragma once

#include <string>

typedef struct _WebKitWebContext WebKitWebContext;

namespace pivlo::platform::gtk {

// A new context (the caller owns the reference). With a `name`, every kind of website data of
// its persistent web views (cookies in SQLite, local storage, IndexedDB, service workers and
// the rest) lives in "<user data folder>/<name>", its caches in "<user cache folder>/<name>";
// both folders are made owner-only (0700) before the engine touches them. Without a name, the
// engine's default store, which keeps cookies in memory only.
WebKitWebContext* make_web_context(const std::string& name);

// The folders a context made with `name` uses ($XDG_DATA_HOME/<name>, $XDG_CACHE_HOME/<name>).
std::string website_data_folder(const std::string& name);
std::string website_cache_folder(const std::string& name);

}  // namespace pivlo::platform::gtk
