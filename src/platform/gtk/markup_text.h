// Text placed into markup (HTML, or a notification body the server reads as markup) stays text.
#pragma once

#include <string>
#include <string_view>

namespace pivlo::platform::gtk {

inline void append_markup_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
}

}  // namespace pivlo::platform::gtk
