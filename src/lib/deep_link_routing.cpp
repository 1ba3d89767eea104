#include "lib/deep_link_routing.h"

#include <cstdint>

#include "platform/window.h"

namespace pivlo::app_lib {

std::string deep_link_target(const url::Url& production, const url::Url& link) {
  std::string target = production.href();
  if (link.query) target += "?" + *link.query;
  if (link.fragment) target += "#" + *link.fragment;
  return target;
}

std::string script_string_literal(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string literal = "\"";
  literal.reserve(text.size() + 2);
  auto unicode_escape = [&](std::uint32_t unit) {
    literal += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) literal.push_back(kHex[(unit >> shift) & 0xF]);
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    switch (byte) {
      case '"':
        literal += "\\\"";
        break;
      case '\\':
        literal += "\\\\";
        break;
      case '\n':
        literal += "\\n";
        break;
      case '\r':
        literal += "\\r";
        break;
      case '\t':
        literal += "\\t";
        break;
      case '\b':
        literal += "\\b";
        break;
      case '\f':
        literal += "\\f";
        break;
      case '<':
      case '>':
      case '&':
      case '/':
      case '\'':
        unicode_escape(byte);
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          unicode_escape(byte);
        } else if (byte == 0xE2 && i + 2 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
          // U+2028 / U+2029 end a line inside a literal for engines before ES2019.
          unicode_escape(static_cast<unsigned char>(text[i + 2]) == 0xA8 ? 0x2028 : 0x2029);
          i += 2;
        } else {
          literal.push_back(static_cast<char>(byte));
        }
    }
  }
  literal.push_back('"');
  return literal;
}

std::string location_replace_script(std::string_view address) {
  return "window.location.replace(" + script_string_literal(address) + ");";
}

void route_deep_links(platform::MainThread main_thread, platform::Window* main,
                      const url::Url& production, const std::vector<url::Url>& links) {
  if (links.empty() || main == nullptr) return;
  main->webview().evaluate_script(main_thread,
                                  location_replace_script(deep_link_target(production, links[0])));
  // A hidden or minimised window stays so: set_focus does nothing for it.
  main->set_focus(main_thread);
}

}  // namespace pivlo::app_lib
