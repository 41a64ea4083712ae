#pragma once
// Reading the item log the program writes with QC_TEST_ITEM_LOG set (see
// app/test_hooks.h): one item per line, its fields separated by tabs. Used by
// the tests that drive the real program and by the start-up benchmark, so it
// needs nothing but the standard library.

#include <sstream>
#include <string>
#include <vector>

namespace kestrove::gui::testing {

// One line of the program's item log.
struct LoggedItem {
  std::string kind;
  std::string id;
  std::string text;
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  bool enabled = true;
  bool visible = true;
  std::string color;  // rrggbbaa
  std::string tooltip;

  float center_x() const { return (min_x + max_x) / 2; }
  float center_y() const { return (min_y + max_y) / 2; }
};

inline std::string unescape_log_text(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char c = s[++i];
      out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
    } else {
      out += s[i];
    }
  }
  return out;
}

inline std::vector<LoggedItem> parse_item_log(const std::string& text) {
  std::vector<LoggedItem> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::size_t start = 0;
    for (;;) {
      const std::size_t tab = line.find('\t', start);
      f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    if (f.size() != 11) continue;
    LoggedItem item;
    item.kind = unescape_log_text(f[0]);
    item.id = unescape_log_text(f[1]);
    item.text = unescape_log_text(f[2]);
    item.min_x = std::stof(f[3]);
    item.min_y = std::stof(f[4]);
    item.max_x = std::stof(f[5]);
    item.max_y = std::stof(f[6]);
    item.enabled = f[7] == "1";
    item.visible = f[8] == "1";
    item.color = f[9];
    item.tooltip = unescape_log_text(f[10]);
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace kestrove::gui::testing
