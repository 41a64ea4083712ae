/*
 * Checks parse_themes_file in two ways: on the text built into the program, pinned value by value
 * and line by line, and on small TOML texts assembled here. The small texts come from kRoot plus
 * theme_lines, altered by replace, which takes out or rewrites one piece so that a case differs
 * from a good file in a known place. Accepted spellings are compared with the record read from the
 * unaltered text, through texts_of, which flattens a theme into a list. Faulty texts must yield an
 * error with a message. The tests share no mutable state, so their order does not matter.
 */
#include "theme/themes_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kestrove::gui {
namespace {

// One row of the expected table. The texts are compared by position with the output of texts_of,
// so a new text field must be added at the same place in both.
struct Expected {
  const char* id;
  std::vector<std::string> texts;  // the 18 text fields in order
  float scrim_alpha;
};

// Flattens a theme so that one comparison covers its text fields and a mismatch prints both lists.
// The order is also that of the values in a theme written as an array: name, mode, description,
// fifteen colours. scrim_alpha is left out because it is a float and is compared separately.
std::vector<std::string> texts_of(const ThemeDef& t) {
  return {t.name,   t.mode,         t.description,  t.desk,      t.ground, t.titlebar,
          t.header, t.sidebar,      t.surface,      t.actionbar, t.input,  t.ink,
          t.accent, t.accent_hover, t.accent_press, t.on_accent, t.warn,   t.scrim};
}

// Pins the values of the built-in themes. A deliberate change to a colour, description or factor
// in the built-in text has to be repeated here.
TEST(BuiltinThemes, ReadsIntoTheSixThemesWithTheirValues) {
  auto parsed = parse_themes_file(builtin_themes_text());
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  const ThemesFile& f = *parsed;
  EXPECT_EQ(f.default_theme, "tape-room");
  EXPECT_FALSE(f.follow_system);
  EXPECT_EQ(f.system_light, "studio-white");
  EXPECT_EQ(f.system_dark, "tape-room");

  // These are exact float comparisons, not tolerances: the parsed number must land on the same
  // float as the literal, so 0.22 in the text has to give precisely 0.22f.
  const AlphaDef& a = f.alpha;
  EXPECT_EQ(a.divider, 0.22f);
  EXPECT_EQ(a.hairline, 0.11f);
  EXPECT_EQ(a.row_hover, 0.055f);
  EXPECT_EQ(a.btn_hover, 0.08f);
  EXPECT_EQ(a.btn_active, 0.14f);
  EXPECT_EQ(a.text_2, 0.78f);
  EXPECT_EQ(a.text_3, 0.55f);
  EXPECT_EQ(a.label, 0.42f);
  EXPECT_EQ(a.faint, 0.32f);
  EXPECT_EQ(a.divider_light, 0.28f);

  // Positions carry the meaning here: after name, mode and description come desk, ground, titlebar
  // and so on to scrim. In the first row "#0a0a0a" is therefore the desk and "#060606" the scrim.
  const Expected expected[] = {
      {"tape-room",
       {"Tape Room", "dark", "Warm neutral dark and signal red. The default.", "#0a0a0a", "#151312",
        "#0e0d0c", "#191716", "#171514", "#211f1e", "#1b1918", "#111010", "#f3f2f2", "#ec3013",
        "#ff4a2b", "#c02409", "#0e0d0c", "#ff8b74", "#060606"},
       0.68f},
      {"studio-white",
       {"Studio White", "light", "Paper-white and red \u2014 the printed look.", "#dedbd7",
        "#f3f2f2", "#e6e4e1", "#ffffff", "#eceae7", "#ffffff", "#e9e7e4", "#ffffff", "#201e1d",
        "#ec3013", "#d02a0f", "#ae1800", "#0e0d0c", "#b3391f", "#201e1d"},
       0.42f},
      {"console",
       {"Console", "dark", "Cool graphite with a VU-meter amber.", "#06080a", "#0f1315", "#090c0e",
        "#141a1d", "#121719", "#1c2326", "#171d20", "#0b0f11", "#e6ecef", "#ffa62b", "#ffb954",
        "#d8850f", "#0f1315", "#ff7a5c", "#040608"},
       0.70f},
      {"midnight",
       {"Midnight", "dark", "Deep indigo for long sessions after dark.", "#05060d", "#0d1020",
        "#090b16", "#131730", "#111428", "#1a1f3a", "#161a33", "#090c18", "#e4e7f2", "#8b7bff",
        "#a294ff", "#6a58e6", "#0d1020", "#ff8fa8", "#03040a"},
       0.72f},
      {"patch-bay",
       {"Patch Bay", "dark", "Near-black and acid green. Highest contrast.", "#000000", "#0b0c0a",
        "#060705", "#101210", "#0e100d", "#171a15", "#131511", "#070806", "#eef1e8", "#b8e62d",
        "#c9f04f", "#95c014", "#0b0c0a", "#ff9d5c", "#000000"},
       0.74f},
      {"acetate",
       {"Acetate", "light", "Warm cream and deep teal. Easiest on daylight.", "#ded6c8", "#f5efe4",
        "#ebe4d7", "#fdf9f1", "#efe8db", "#fdf9f1", "#ece5d8", "#fdf9f1", "#2b2521", "#0f6f63",
        "#0c5a50", "#084840", "#f5efe4", "#b3502a", "#2b2521"},
       0.40f},
  };
  // With the size fixed at six, finding the six distinct ids below also proves that there is no
  // additional theme.
  ASSERT_EQ(f.themes.size(), 6u);
  for (const auto& e : expected) {
    SCOPED_TRACE(e.id);
    auto it = f.themes.find(e.id);
    // Stops the test before the iterator is dereferenced, as an id that is not found gives end().
    ASSERT_NE(it, f.themes.end());
    EXPECT_EQ(texts_of(it->second), e.texts);
    EXPECT_EQ(it->second.scrim_alpha, e.scrim_alpha);
  }
  // The parsed copy kept for the run is the same record.
  EXPECT_EQ(builtin_themes().themes.size(), 6u);
}

// Guards the bytes of the built-in text, which the parser test cannot do: comments, column
// alignment, blank lines and line endings do not show in the parsed values.
TEST(BuiltinThemes, TextIsCrLfUtf8WithoutBomAndLaidOutAsWritten) {
  const std::string_view text = builtin_themes_text();
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF");
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // Splits the text by hand so that the line endings themselves are checked. For "ab\r\n" from
  // start 0, lf is 3, text[2] is the '\r', the stored line is "ab", and start becomes 4, the size,
  // which ends the loop.
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    ASSERT_NE(lf, std::string_view::npos) << "last line lacks its line ending";
    // Keeps lf - 1 from falling before the current line, or below zero at the very start. A blank
    // line still passes, since its '\r' puts lf one past start; it is stored as an empty view.
    ASSERT_GT(lf, start);
    ASSERT_EQ(text[lf - 1], '\r') << "line " << lines.size() + 1 << " does not end in CR LF";
    lines.push_back(text.substr(start, lf - 1 - start));
    start = lf + 1;
  }
  // Must be fatal, because the fixed indexes below would read past the end of a shorter list.
  // Indexes count from 0, so lines[27] is the 28th line.
  ASSERT_EQ(lines.size(), 164u);
  EXPECT_EQ(lines[0], "# Theme configuration for Kestrove.");
  EXPECT_EQ(lines[10],
            "follow_system = false          # when true, use `light` by day and `dark` by night");
  EXPECT_EQ(lines[12], "system_dark  = \"tape-room\"");
  EXPECT_EQ(lines[16],
            "divider    = 0.22   # 2px section rules  (0.28 on light themes, see `divider_light`)");
  EXPECT_EQ(lines[18], "row_hover  = 0.055");
  EXPECT_EQ(lines[25], "divider_light = 0.28");
  // Builds the rule of 77 box-drawing characters under a comment sign. The comparison is by bytes,
  // and each of these characters takes three bytes in UTF-8.
  std::string separator = "# ";
  for (int i = 0; i < 77; ++i) separator += "\u2500";
  EXPECT_EQ(lines[27], separator);
  EXPECT_EQ(lines[28], "[themes.tape-room]");
  EXPECT_EQ(lines[29], "name        = \"Tape Room\"");
  EXPECT_EQ(lines.back(), "scrim_alpha = 0.40");
  // Covers what the single-line checks leave open: exactly one blank line between two themes, and
  // the written form 0.70, whose trailing zero is lost once parsed.
  EXPECT_THAT(text, ::testing::HasSubstr("\r\nscrim_alpha = 0.70\r\n\r\n[themes.midnight]\r\n"));
}

// A small valid file; `theme` supplies one theme's lines.
std::string theme_lines(const std::string& id, const std::string& name = "T",
                        const std::string& mode = "dark") {
  // The fifteen colours count up from #000000 to #0e0e0e, so two fields swapped by the parser
  // would show. The block starts with its own table header and ends with a newline, so blocks can
  // be joined directly after kRoot or after one another.
  return "[themes." + id + "]\n" + "name = \"" + name + "\"\nmode = \"" + mode +
         "\"\ndescription = \"d\"\ndesk = \"#000000\"\nground = \"#010101\"\n"
         "titlebar = \"#020202\"\nheader = \"#030303\"\nsidebar = \"#040404\"\n"
         "surface = \"#050505\"\nactionbar = \"#060606\"\ninput = \"#070707\"\n"
         "ink = \"#080808\"\naccent = \"#090909\"\naccent_hover = \"#0a0a0a\"\n"
         "accent_press = \"#0b0b0b\"\non_accent = \"#0c0c0c\"\nwarn = \"#0d0d0d\"\n"
         "scrim = \"#0e0e0e\"\nscrim_alpha = 0.5\n";
}

// The text ends inside the [alpha] table, so a further root key has to go in front of it;
// appended, it would belong to alpha. follow_system is absent on purpose of the default checked
// below, and the ten factors all differ, which exposes a mix-up between them.
const char kRoot[] =
    "default = \"a\"\nsystem_light = \"a\"\nsystem_dark = \"a\"\n"
    "[alpha]\ndivider = 0.1\nhairline = 0.2\nrow_hover = 0.3\nbtn_hover = 0.4\n"
    "btn_active = 0.5\ntext_2 = 0.6\ntext_3 = 0.7\nlabel = 0.8\nfaint = 0.9\n"
    "divider_light = 1.0\n";

// Changes the first occurrence only, so with several themes in the text an unqualified pattern
// hits the first one. A pattern that is not found is reported as a failure and the text comes back
// unchanged; otherwise a case could go on testing the unaltered file unnoticed.
std::string replace(std::string text, const std::string& from, const std::string& to) {
  const auto pos = text.find(from);
  EXPECT_NE(pos, std::string::npos) << from;
  if (pos != std::string::npos) text.replace(pos, from.size(), to);
  return text;
}

TEST(ParseThemesFile, AcceptsEveryWayOfWritingTheSameRecord) {
  const std::string base = std::string(kRoot) + theme_lines("a");
  auto reference = parse_themes_file(base);
  ASSERT_TRUE(reference.ok()) << reference.error().message;
  // kRoot has no follow_system line, so this shows that the key is optional and reads as false.
  EXPECT_FALSE(reference->follow_system);
  EXPECT_EQ(reference->alpha.divider_light, 1.0f);

  // The same factors as in kRoot, kept apart from the root keys so that the table can be moved
  // behind the themes or replaced by another form of alpha.
  const std::string alpha_table =
      "[alpha]\ndivider = 0.1\nhairline = 0.2\nrow_hover = 0.3\nbtn_hover = 0.4\n"
      "btn_active = 0.5\ntext_2 = 0.6\ntext_3 = 0.7\nlabel = 0.8\nfaint = 0.9\n"
      "divider_light = 1.0\n";
  const std::string root_keys = "default = \"a\"\nsystem_light = \"a\"\nsystem_dark = \"a\"\n";
  // The first nineteen values are the eighteen texts and scrim_alpha, by position. The last two, a
  // text and a number, are surplus and must be ignored.
  const std::string theme_array =
      "[themes]\na = [\"T\", \"dark\", \"d\", \"#000000\", \"#010101\", \"#020202\", "
      "\"#030303\", \"#040404\", \"#050505\", \"#060606\", \"#070707\", \"#080808\", "
      "\"#090909\", \"#0a0a0a\", \"#0b0b0b\", \"#0c0c0c\", \"#0d0d0d\", \"#0e0e0e\", 0.5, "
      "\"extra\", 7]\n";
  // The theme written as dotted keys under [themes].
  std::string dotted = std::string(kRoot) + "[themes]\n";
  const std::string lines = theme_lines("a");
  // Starts after the first newline to skip the "[themes.a]" header, then prefixes the remaining
  // lines, so that name = "T" becomes a.name = "T" under [themes]. The loop relies on the last
  // line ending in a newline: find then always succeeds and end moves forward.
  for (std::size_t pos = lines.find('\n') + 1; pos < lines.size();) {
    const std::size_t end = lines.find('\n', pos) + 1;
    dotted += "a." + lines.substr(pos, end - pos);
    pos = end;
  }
  struct Case {
    const char* what;
    std::string text;
  };
  // Root-level additions, such as colour_depth or an alpha array, stand before the first table
  // header, since a key written after a header belongs to that table. The alpha array ends its
  // factors with the integer 1, which must read as 1.0 like the float.
  const Case cases[] = {
      {"CR LF line endings", replace(base, "\n", "\r\n")},
      {"byte-order mark", "\xEF\xBB\xBF" + base},
      {"alpha after the themes", root_keys + theme_lines("a") + alpha_table},
      {"keys in another order", replace(replace(base, "name = \"T\"\n", ""), "scrim_alpha = 0.5\n",
                                        "scrim_alpha = 0.5\nname = \"T\"\n")},
      {"unknown keys at every level",
       "colour_depth = [1, 2]\n" + replace(replace(base, "[alpha]\n", "[alpha]\nshadow = \"x\"\n"),
                                           "scrim_alpha = 0.5\n",
                                           "scrim_alpha = 0.5\nglow = 1979-05-27\n")},
      {"alpha as an array of ten numbers, extra values ignored",
       root_keys + "alpha = [0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1, \"x\"]\n" +
           theme_lines("a")},
      {"alpha as an inline table",
       root_keys +
           "alpha = { divider = 0.1, hairline = 0.2, row_hover = 0.3, btn_hover = 0.4, "
           "btn_active = 0.5, text_2 = 0.6, text_3 = 0.7, label = 0.8, faint = 0.9, "
           "divider_light = 1.0 }\n" +
           theme_lines("a")},
      {"a theme as an array, extra values ignored", std::string(kRoot) + theme_array},
      {"dotted keys", dotted},
      {"literal and multi-line strings", replace(replace(base, "name = \"T\"", "name = 'T'"),
                                                 "mode = \"dark\"", "mode = \"\"\"dark\"\"\"")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto parsed = parse_themes_file(c.text);
    // A fatal check, so the first case that fails to parse ends the test and the later ones do not
    // run.
    ASSERT_TRUE(parsed.ok()) << parsed.error().message << " at " << parsed.error().line;
    EXPECT_EQ(parsed->default_theme, "a");
    const AlphaDef& a = parsed->alpha;
    // The first, ninth and tenth factors are sampled, which reveals a shift in the array form,
    // where position alone decides the field.
    EXPECT_EQ(a.divider, 0.1f);
    EXPECT_EQ(a.faint, 0.9f);
    EXPECT_EQ(a.divider_light, 1.0f);
    ASSERT_EQ(parsed->themes.size(), 1u);
    const ThemeDef& t = parsed->themes.at("a");
    EXPECT_EQ(texts_of(t), texts_of(reference->themes.at("a")));
    EXPECT_EQ(t.scrim_alpha, 0.5f);
  }
}

// The parser checks presence and type, not sense: negative, infinite and not-a-number factors, an
// unknown mode spelling and a colour that is no colour all come through as written.
TEST(ParseThemesFile, KeepsValuesItDoesNotJudge) {
  const std::string text =
      "follow_system = true\n" +
      replace(replace(replace(std::string(kRoot) + theme_lines("a", "A", "Light") +
                                  theme_lines("A", "A") + theme_lines("b"),
                              "divider = 0.1", "divider = -3"),
                      "hairline = 0.2", "hairline = nan"),
              "faint = 0.9", "faint = inf");
  // Both replacements land in theme "a", the first in the text. Its scrim_alpha becomes the
  // integer 1 while "A" keeps 0.5, as checked below.
  auto parsed = parse_themes_file(replace(replace(text, "ground = \"#010101\"", "ground = \"red\""),
                                          "scrim_alpha = 0.5", "scrim_alpha = 1"));
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  EXPECT_TRUE(parsed->follow_system);
  EXPECT_EQ(parsed->alpha.divider, -3.0f);
  // NaN compares unequal even to itself, so an equality check could not pass here.
  EXPECT_TRUE(std::isnan(parsed->alpha.hairline));
  EXPECT_TRUE(std::isinf(parsed->alpha.faint));
  ASSERT_EQ(parsed->themes.size(), 3u);  // "a" and "A" are two themes
  EXPECT_EQ(parsed->themes.at("a").mode, "Light");
  EXPECT_EQ(parsed->themes.at("a").ground, "red");
  EXPECT_EQ(parsed->themes.at("a").scrim_alpha, 1.0f);
  EXPECT_EQ(parsed->themes.at("A").scrim_alpha, 0.5f);

  // No themes at all, and roots naming missing themes, still read.
  auto empty = parse_themes_file(std::string(kRoot) + "[themes]\n");
  // The bare [themes] header is what makes this valid; the same text without it is the "missing
  // themes" case of the next test, which must fail.
  ASSERT_TRUE(empty.ok()) << empty.error().message;
  EXPECT_TRUE(empty->themes.empty());
}

// One bad value rejects the file as a whole, even if another theme in it is complete; no partial
// record is handed back.
TEST(ParseThemesFile, AnyFaultFailsTheWholeRead) {
  const std::string base = std::string(kRoot) + theme_lines("a") + theme_lines("b");
  struct Case {
    const char* what;
    std::string text;
  };
  // The case without desk includes the [themes.b] header in its pattern to reach the second theme.
  // The arrays stop one value short, nine of ten factors and eighteen of nineteen theme values.
  // Their "#0" colours are not the fault, since colour texts are not judged.
  const Case cases[] = {
      {"theme without desk", replace(base,
                                     "[themes.b]\nname = \"T\"\nmode = \"dark\"\n"
                                     "description = \"d\"\ndesk = \"#000000\"\n",
                                     "[themes.b]\nname = \"T\"\nmode = \"dark\"\n"
                                     "description = \"d\"\n")},
      {"follow_system as a text", "follow_system = \"yes\"\n" + base},
      {"scrim_alpha as a text", replace(base, "scrim_alpha = 0.5", "scrim_alpha = \"0.5\"")},
      {"name as a number", replace(base, "name = \"T\"", "name = 5")},
      {"colour as a date-time", replace(base, "ink = \"#080808\"", "ink = 1979-05-27T07:32:00Z")},
      {"missing default", replace(base, "default = \"a\"\n", "")},
      {"missing system_dark", replace(base, "system_dark = \"a\"\n", "")},
      {"missing alpha factor", replace(base, "label = 0.8\n", "")},
      {"alpha factor as a boolean", replace(base, "label = 0.8", "label = true")},
      {"missing alpha table", replace(base, "[alpha]\n", "[other]\n")},
      {"missing themes", std::string(kRoot)},
      {"same theme table twice", base + theme_lines("a")},
      {"same key twice", replace(base, "mode = \"dark\"\n", "mode = \"dark\"\nmode = \"dark\"\n")},
      {"alpha as nine numbers",
       "default = \"a\"\nsystem_light = \"a\"\nsystem_dark = \"a\"\n"
       "alpha = [0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9]\n" +
           theme_lines("a")},
      {"alpha array holding a text",
       "default = \"a\"\nsystem_light = \"a\"\nsystem_dark = \"a\"\n"
       "alpha = [0.1, 0.2, 0.3, 0.4, \"0.5\", 0.6, 0.7, 0.8, 0.9, 1.0]\n" +
           theme_lines("a")},
      {"alpha as a single number",
       "default = \"a\"\nsystem_light = \"a\"\nsystem_dark = \"a\"\nalpha = 0.5\n" +
           theme_lines("a")},
      {"theme as a single value", std::string(kRoot) + "[themes]\na = \"#ffffff\"\n"},
      {"theme array of eighteen values",
       std::string(kRoot) +
           "[themes]\na = [\"T\", \"dark\", \"d\", \"#0\", \"#0\", \"#0\", \"#0\", \"#0\", "
           "\"#0\", \"#0\", \"#0\", \"#0\", \"#0\", \"#0\", \"#0\", \"#0\", \"#0\", \"#0\"]\n"},
      {"theme array with a text for scrim_alpha",
       std::string(kRoot) +
           "[themes]\na = [\"T\", \"dark\", \"d\", \"#0\", \"#0\", \"#0\", \"#0\", \"#0\", "
           "\"#0\", \"#0\", \"#0\", \"#0\", \"#0\", \"#0\", \"#0\", \"#0\", \"#0\", \"#0\", "
           "\"0.5\"]\n"},
      {"themes as an array of tables",
       std::string(kRoot) + replace(theme_lines("a"), "[themes.a]", "[[themes]]")},
      {"syntax error", base + "ink = \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto parsed = parse_themes_file(c.text);
    // Not fatal, so the remaining cases still run after a miss; the check below then keeps error()
    // from being asked of a successful result.
    EXPECT_FALSE(parsed.ok());
    if (!parsed.ok()) {
      EXPECT_FALSE(parsed.error().message.empty());
    }
  }
}

}  // namespace
}  // namespace kestrove::gui
