/*
 * Decides between light and dark. A GTK_THEME value ending in ":dark", in any case, wins first.
 * Otherwise the default GtkSettings decide, through either the prefer-dark flag or a theme name
 * ending in "-dark". The answer is Light when no settings exist.
 */
#include "platform/gtk/theme.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace pivlo::platform::gtk {

namespace {
bool ends_with_ci(std::string text, std::string_view suffix) {
  // A lowered copy lets "Arc-Dark" match "-dark"; the suffix passed in must already be lowercase.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text.size() >= suffix.size() && text.ends_with(suffix);
}
}  // namespace

Theme current_theme() {
  if (const char* override_theme = g_getenv("GTK_THEME");
      override_theme && ends_with_ci(override_theme, ":dark")) {
    return Theme::Dark;
  }
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return Theme::Light;
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name,
               nullptr);
  const bool dark = prefer_dark || (name && ends_with_ci(name, "-dark"));
  g_free(name);
  return dark ? Theme::Dark : Theme::Light;
}

}  // namespace pivlo::platform::gtk
