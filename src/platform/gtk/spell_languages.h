// The spell-checking languages of the page's text fields, from the user's locale.
#pragma once

#include <string>
#include <vector>

namespace pivlo::platform::gtk {

// `locale_names` as the C library's locale variables give them, most wanted first (GLib's
// g_get_language_names: "de_CH.UTF-8", "de_CH", "de", "C", ...). The result keeps the order:
// each language once, as lang or lang_COUNTRY without codeset or modifier, a bare language left
// out when one of its countries is listed. A locale that names no language (C, POSIX) gives
// English, the language its messages are in.
std::vector<std::string> spell_checking_languages(const std::vector<std::string>& locale_names);

}  // namespace pivlo::platform::gtk
