#include "platform/gtk/website_data.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

namespace pivlo::platform::gtk {
namespace {

// The folder exists, is ours and is owner-only afterwards; a folder left wider by an older
// run (or made by someone else's default umask) is narrowed. Parents come with the user's
// usual rights, as any application's data folder.
bool make_private_folder(const std::string& path) {
  gchar* parent = g_path_get_dirname(path.c_str());
  g_mkdir_with_parents(parent, 0700);
  g_free(parent);
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    errno = ENOTDIR;
    return false;
  }
  if ((st.st_mode & 0077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
  return true;
}

void report(const std::string& path) {
  std::fprintf(stderr, "pivlo: cannot prepare the website data folder %s: %s\n", path.c_str(),
               std::strerror(errno));
}

}  // namespace

std::string website_data_folder(const std::string& name) {
  gchar* path = g_build_filename(g_get_user_data_dir(), name.c_str(), nullptr);
  std::string out = path;
  g_free(path);
  return out;
}

std::string website_cache_folder(const std::string& name) {
  gchar* path = g_build_filename(g_get_user_cache_dir(), name.c_str(), nullptr);
  std::string out = path;
  g_free(path);
  return out;
}

WebKitWebContext* make_web_context(const std::string& name) {
  if (name.empty()) return webkit_web_context_new();
  const std::string data = website_data_folder(name);
  const std::string cache = website_cache_folder(name);
  // The engine still runs without them (it reports its own failures); the user only loses
  // what cannot be written.
  if (!make_private_folder(data)) report(data);
  if (!make_private_folder(cache)) report(cache);

  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  // Cookies are kept in memory unless told otherwise. SQLite storage keeps cookies with an
  // expiry; session cookies end with the run, as in a browser.
  gchar* cookies = g_build_filename(data.c_str(), "cookies.sqlite", nullptr);
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager), cookies,
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_free(cookies);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  return context;
}

}  // namespace pivlo::platform::gtk
