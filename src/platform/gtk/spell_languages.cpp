/*
 * Turns locale names into spell-checking languages. language_of cuts off the codeset and modifier,
 * and rejects C, POSIX and any name with characters other than letters and underscores.
 * spell_checking_languages then keeps the first occurrence of each language in order, drops a bare
 * language that a country form covers, and falls back to en_US when nothing is left.
 */
#include "platform/gtk/spell_languages.h"

#include <algorithm>

namespace pivlo::platform::gtk {

namespace {

// "de_CH.UTF-8@euro" -> "de_CH"; empty for the locales that name no language.
std::string language_of(const std::string& name) {
  std::string language = name.substr(0, name.find_first_of(".@"));
  if (language.empty() || language == "C" || language == "POSIX") return {};
  const bool plausible = std::all_of(language.begin(), language.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  });
  return plausible ? language : std::string();
}

}  // namespace

std::vector<std::string> spell_checking_languages(const std::vector<std::string>& locale_names) {
  std::vector<std::string> languages;
  for (const std::string& name : locale_names) {
    std::string language = language_of(name);
    if (language.empty() ||
        std::find(languages.begin(), languages.end(), language) != languages.end())
      continue;
    languages.push_back(std::move(language));
  }
  // Example: {"de_CH", "de", "fr"} loses "de" because "de_CH" starts with "de_", which leaves
  // {"de_CH", "fr"}.
  std::erase_if(languages, [&](const std::string& language) {
    if (language.find('_') != std::string::npos) return false;
    return std::any_of(languages.begin(), languages.end(),
                       [&](const std::string& other) { return other.starts_with(language + "_"); });
  });
  if (languages.empty()) languages.push_back("en_US");
  return languages;
}

}  // namespace pivlo::platform::gtk
