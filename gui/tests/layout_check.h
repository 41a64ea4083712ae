#pragma once
// Long names in every script the window draws, and the check of a frame's
// layout from its item log: no two texts overlap, none runs past the area it
// is drawn in (its column, its dialog, the clip rectangle it was drawn under,
// the window's edge), and a text cut with "…" shows whole when hovered.

#include <imgui.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8.h"
#include "theme/ui.h"

namespace kestrove::gui::testing {

// `unit` repeated until the text holds `chars` characters.
inline std::string text_of(std::string_view unit, std::size_t chars) {
  std::vector<std::string_view> glyphs;
  for (std::size_t i = 0; i < unit.size();) {
    char32_t cp = 0;
    const std::size_t n = utf8_decode(unit, i, &cp);
    glyphs.push_back(unit.substr(i, n));
    i += n;
  }
  std::string out;
  for (std::size_t k = 0; k < chars; ++k) out += glyphs[k % glyphs.size()];
  return out;
}

inline const std::string kLatin =
    text_of("Nocturne for Marguerite and the late-night strings ", 300);
inline const std::string kGreek = text_of("Ελένη Παπαδοπούλου ", 300);
inline const std::string kCjk = text_of("夜想曲の録音セッション第二楽章", 300);
// Folder and file names stay below the file system's 255 bytes.
inline const std::string kLatinFolder = text_of("Marguerite-strings-", 200);
inline const std::string kCjkFolder = text_of("夜想曲の録音", 80);

// The kinds of record that draw text (or a picture) on screen.
inline bool shows_text(const ItemRecord& r) {
  static const std::vector<std::string> kinds = {
      "label", "button", "badge", "caption", "heading", "tab", "checkbox", "checkbox-on", "image"};
  return std::find(kinds.begin(), kinds.end(), r.kind) != kinds.end() &&
         (!r.text.empty() || r.kind == "image");
}

// The part of a record that can show: its rectangle within its clip.
inline bool visible_part(const ItemRecord& r, ImVec2& min, ImVec2& max) {
  min = ImVec2(std::max(r.min.x, r.clip_min.x), std::max(r.min.y, r.clip_min.y));
  max = ImVec2(std::min(r.max.x, r.clip_max.x), std::min(r.max.y, r.clip_max.y));
  return r.visible && max.x - min.x > 0.5f && max.y - min.y > 0.5f;
}

inline std::string describe(const ItemRecord& r) {
  std::ostringstream out;
  std::size_t end = 0;
  for (int chars = 0; end < r.text.size() && chars < 40; ++chars) {
    char32_t cp = 0;
    end += std::max<std::size_t>(1, utf8_decode(r.text, end, &cp));
  }
  out << r.kind << " \"" << r.text.substr(0, end) << (end < r.text.size() ? "[…]" : "") << "\" ["
      << r.min.x << "," << r.min.y << " – " << r.max.x << "," << r.max.y << "]";
  return out.str();
}

// The fixed texts of the program that end in "…" without being cut.
inline bool fixed_text_with_ellipsis(std::string_view text) {
  for (std::string_view fixed : {"Loading\u2026", "Working\u2026", "Reading your sessions\u2026",
                                 "Checking\u2026", "Choose file\u2026", "Choose folder\u2026"}) {
    if (text == fixed) return true;
  }
  return false;
}

// Whether hovering a text cut with "…" shows it whole: its own hover text, or
// that of an item around it (a row), holds what is shown of it and more.
inline bool hover_shows_whole(const ItemRecord& cut, const std::vector<ItemRecord>& items) {
  const std::string shown = cut.text.substr(0, cut.text.size() - std::string("\u2026").size());
  auto whole = [&shown](const ItemRecord& r) {
    const std::size_t at = r.tooltip.find(shown);
    return at != std::string::npos && r.tooltip.size() > at + shown.size() &&
           r.tooltip[at + shown.size()] != '\n';
  };
  if (whole(cut)) return true;
  for (const ItemRecord& r : items) {
    if (r.min.x <= cut.min.x && r.min.y <= cut.min.y && r.max.x >= cut.max.x &&
        r.max.y >= cut.max.y && whole(r)) {
      return true;
    }
  }
  return false;
}

// What is wrong with the layout the log holds, one line per fault.
inline std::vector<std::string> layout_faults(const std::vector<ItemRecord>& items, ImVec2 window) {
  constexpr float kSlack = 0.5f;
  std::vector<std::string> faults;
  struct Placed {
    const ItemRecord* record;
    ImVec2 min, max;  // the part that shows
    int layer;        // the dialog it is in (its region's index), or -1
  };
  std::vector<Placed> placed;
  std::vector<std::size_t> regions;  // open region records, outermost first
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ItemRecord& r = items[i];
    if (r.kind == "region") {
      regions.push_back(i);
      continue;
    }
    if (r.kind == "region-end") {
      if (!regions.empty()) regions.pop_back();
      continue;
    }
    if (!shows_text(r)) continue;
    ImVec2 min, max;
    if (!visible_part(r, min, max)) continue;
    if (r.min.x < r.clip_min.x - kSlack || r.max.x > r.clip_max.x + kSlack) {
      faults.push_back("runs past the area it is drawn in: " + describe(r));
    }
    if (r.min.x < -kSlack || r.max.x > window.x + kSlack) {
      faults.push_back("crosses the window's edge: " + describe(r));
    }
    int layer = -1;
    for (std::size_t k : regions) {
      const ItemRecord& place = items[k];
      if (layer < 0 && place.id != "column") layer = static_cast<int>(k);
      if (r.min.x < place.min.x - kSlack || r.max.x > place.max.x + kSlack) {
        faults.push_back("crosses its " + std::string(place.id == "column" ? "column" : "dialog") +
                         " [" + std::to_string(place.min.x) + " – " + std::to_string(place.max.x) +
                         "]: " + describe(r));
      }
    }
    if (r.kind == "label" && r.text.ends_with("\u2026") && !fixed_text_with_ellipsis(r.text) &&
        !hover_shows_whole(r, items)) {
      faults.push_back("cut, and hovering it does not show it whole: " + describe(r));
    }
    placed.push_back(Placed{&r, min, max, layer});
  }
  for (std::size_t a = 0; a < placed.size(); ++a) {
    for (std::size_t b = a + 1; b < placed.size(); ++b) {
      const Placed& p = placed[a];
      const Placed& q = placed[b];
      if (p.layer != q.layer) continue;
      const float w = std::min(p.max.x, q.max.x) - std::max(p.min.x, q.min.x);
      const float h = std::min(p.max.y, q.max.y) - std::max(p.min.y, q.min.y);
      if (w > 1 && h > 1) {
        faults.push_back("overlaps: " + describe(*p.record) + " and " + describe(*q.record));
      }
    }
  }
  return faults;
}

inline std::string listed(const std::vector<std::string>& faults) {
  std::string out;
  for (std::size_t i = 0; i < faults.size() && i < 40; ++i) out += "\n  " + faults[i];
  if (faults.size() > 40) out += "\n  … and " + std::to_string(faults.size() - 40) + " more";
  return out;
}

}  // namespace kestrove::gui::testing
