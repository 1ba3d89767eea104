#include "wpt_data.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace pivlo::url::testing {
namespace {

bool read_hex4(const std::string& s, std::size_t at, unsigned& value) {
  if (at + 4 > s.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = s[i];
    value <<= 4;
    if (c >= '0' && c <= '9') {
      value |= static_cast<unsigned>(c - '0');
    } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
      value |= static_cast<unsigned>((c | 0x20) - 'a' + 10);
    } else {
      return false;
    }
  }
  return true;
}

// Escapes are only looked at after a backslash, so "\\u" stays untouched.
std::string replace_lone_surrogates(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i]);
      continue;
    }
    unsigned unit = 0;
    if (text[i + 1] != 'u' || !read_hex4(text, i + 2, unit) || unit < 0xD800 || unit > 0xDFFF) {
      out.push_back(text[i]);
      out.push_back(text[i + 1]);
      ++i;
      continue;
    }
    unsigned next = 0;
    const bool paired = unit <= 0xDBFF && i + 7 < text.size() && text[i + 6] == '\\' &&
                        text[i + 7] == 'u' && read_hex4(text, i + 8, next) && next >= 0xDC00 &&
                        next <= 0xDFFF;
    if (paired) {
      out.append(text, i, 12);
      i += 11;
    } else {
      out += "\\uFFFD";
      i += 5;
    }
  }
  return out;
}

}  // namespace

nlohmann::json load_wpt(const std::string& name) {
  const std::string path = std::string(PIVLO_WPT_DIR) + "/" + name;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    ADD_FAILURE() << "cannot read " << path;
    return nlohmann::json::array();
  }
  std::stringstream text;
  text << file.rdbuf();
  try {
    return nlohmann::json::parse(replace_lone_surrogates(text.str()));
  } catch (const nlohmann::json::exception& e) {
    ADD_FAILURE() << path << ": " << e.what();
    return nlohmann::json::array();
  }
}

nlohmann::json wpt_cases(const std::string& name) {
  nlohmann::json cases = nlohmann::json::array();
  for (auto& entry : load_wpt(name)) {
    if (entry.is_object()) cases.push_back(std::move(entry));
  }
  return cases;
}

}  // namespace pivlo::url::testing
