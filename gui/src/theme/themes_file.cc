/*
 * Reads the theme file's TOML text into a ThemesFile, or into an error with a message and a place.
 * parse_themes_file lets toml++ build the document, then read_root walks it, calling read_alpha
 * once and read_theme for each entry under `themes`. Both accept a table with named keys or an
 * array in fixed order, and both forms are driven by the same field lists. The values are copied
 * out, so the result does not depend on the parsed document. builtin_themes sends the bundled text
 * through the same path and keeps the result for the whole run.
 */
#include "theme/themes_file.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include <toml++/toml.h>

namespace kestrove::gui {

namespace assets {
extern const unsigned char themes_toml_data[];
extern const std::size_t themes_toml_size;
}  // namespace assets

namespace {

using Error = ThemesFileError;

// Ties a key to the member it fills. The table form looks fields up by key and the array form by
// position, so inserting or moving a row changes the meaning of existing array-form files, while
// the table form only gains a required key.
struct AlphaField {
  std::string_view key;
  float AlphaDef::*member;
};

// Field order is also the order of the array form.
constexpr std::array<AlphaField, 10> kAlphaFields{{
    {"divider", &AlphaDef::divider},
    {"hairline", &AlphaDef::hairline},
    {"row_hover", &AlphaDef::row_hover},
    {"btn_hover", &AlphaDef::btn_hover},
    {"btn_active", &AlphaDef::btn_active},
    {"text_2", &AlphaDef::text_2},
    {"text_3", &AlphaDef::text_3},
    {"label", &AlphaDef::label},
    {"faint", &AlphaDef::faint},
    {"divider_light", &AlphaDef::divider_light},
}};

// The same pairing for text members. `scrim_alpha` is a float and so cannot be a row here;
// read_theme handles it separately after the loop.
struct ThemeTextField {
  std::string_view key;
  std::string ThemeDef::*member;
};

// The eighteen text fields in order; `scrim_alpha` follows them.
constexpr std::array<ThemeTextField, 18> kThemeTextFields{{
    {"name", &ThemeDef::name},
    {"mode", &ThemeDef::mode},
    {"description", &ThemeDef::description},
    {"desk", &ThemeDef::desk},
    {"ground", &ThemeDef::ground},
    {"titlebar", &ThemeDef::titlebar},
    {"header", &ThemeDef::header},
    {"sidebar", &ThemeDef::sidebar},
    {"surface", &ThemeDef::surface},
    {"actionbar", &ThemeDef::actionbar},
    {"input", &ThemeDef::input},
    {"ink", &ThemeDef::ink},
    {"accent", &ThemeDef::accent},
    {"accent_hover", &ThemeDef::accent_hover},
    {"accent_press", &ThemeDef::accent_press},
    {"on_accent", &ThemeDef::on_accent},
    {"warn", &ThemeDef::warn},
    {"scrim", &ThemeDef::scrim},
}};

// Copies the line and column out of the node, so the error stays usable after the document is
// gone.
Error error_at(const toml::node& node, std::string message) {
  const auto& begin = node.source().begin;
  return Error{std::move(message), static_cast<std::size_t>(begin.line),
               static_cast<std::size_t>(begin.column)};
}

// `where` names the value for messages, e.g. "themes.console.ground".
Result<std::string, Error> read_text(const toml::node& node, const std::string& where) {
  // Nothing is converted: a number or a boolean where text belongs is an error, even if it could
  // be written as text.
  if (const auto* s = node.as_string()) return s->get();
  return fail(error_at(node, fmt::format("{}: expected a string", where)));
}

// Integers are accepted where a number is expected; both become the nearest
// 32-bit float.
Result<float, Error> read_number(const toml::node& node, const std::string& where) {
  if (const auto* i = node.as_integer()) return static_cast<float>(i->get());
  if (const auto* f = node.as_floating_point()) return static_cast<float>(f->get());
  return fail(error_at(node, fmt::format("{}: expected a number", where)));
}

// The node returned still belongs to `table` and is valid only as long as the document. A missing
// key has no place of its own, so the error points at the table that should hold it.
Result<const toml::node*, Error> required(const toml::table& table, std::string_view key,
                                          const std::string& where) {
  if (const auto* node = table.get(key)) return node;
  return fail(error_at(table, fmt::format("{}: missing key `{}`", where, key)));
}

// Builds the dotted path used in messages: "themes.console" and "ground" give
// "themes.console.ground", while an empty `where` gives the bare key with no leading dot.
std::string join(const std::string& where, std::string_view key) {
  return where.empty() ? std::string(key) : fmt::format("{}.{}", where, key);
}

Result<AlphaDef, Error> read_alpha(const toml::node& node) {
  const std::string where = "alpha";
  AlphaDef alpha;
  if (const auto* table = node.as_table()) {
    // Each of the ten keys is required, `divider_light` included, and the first one missing or of
    // the wrong type ends the read. Unknown keys are not looked at.
    for (const auto& field : kAlphaFields) {
      KS_ASSIGN_OR_RETURN(const toml::node* value, required(*table, field.key, where));
      KS_ASSIGN_OR_RETURN(alpha.*field.member, read_number(*value, join(where, field.key)));
    }
    return alpha;
  }
  if (const auto* array = node.as_array()) {
    // Checking the length first means array->get(i) below always finds an element. Nine numbers
    // are refused with "expected 10 numbers, found 9"; elements after the tenth are ignored.
    if (array->size() < kAlphaFields.size()) {
      return fail(error_at(node, fmt::format("alpha: expected {} numbers, found {}",
                                             kAlphaFields.size(), array->size())));
    }
    for (std::size_t i = 0; i < kAlphaFields.size(); ++i) {
      KS_ASSIGN_OR_RETURN(alpha.*kAlphaFields[i].member,
                          read_number(*array->get(i), join(where, kAlphaFields[i].key)));
    }
    return alpha;
  }
  return fail(error_at(node, "alpha: expected a table"));
}

Result<ThemeDef, Error> read_theme(const toml::node& node, const std::string& where) {
  ThemeDef theme;
  if (const auto* table = node.as_table()) {
    // Only the type is checked here. A malformed colour text or an unknown mode still loads;
    // parse_hex_color later turns such a colour into black.
    for (const auto& field : kThemeTextFields) {
      KS_ASSIGN_OR_RETURN(const toml::node* value, required(*table, field.key, where));
      KS_ASSIGN_OR_RETURN(theme.*field.member, read_text(*value, join(where, field.key)));
    }
    KS_ASSIGN_OR_RETURN(const toml::node* value, required(*table, "scrim_alpha", where));
    KS_ASSIGN_OR_RETURN(theme.scrim_alpha, read_number(*value, join(where, "scrim_alpha")));
    return theme;
  }
  if (const auto* array = node.as_array()) {
    // Eighteen texts plus `scrim_alpha` make 19 values; as with the alpha array, more are allowed
    // and ignored.
    const std::size_t needed = kThemeTextFields.size() + 1;
    if (array->size() < needed) {
      return fail(error_at(
          node, fmt::format("{}: expected {} values, found {}", where, needed, array->size())));
    }
    for (std::size_t i = 0; i < kThemeTextFields.size(); ++i) {
      KS_ASSIGN_OR_RETURN(theme.*kThemeTextFields[i].member,
                          read_text(*array->get(i), join(where, kThemeTextFields[i].key)));
    }
    // Index 18, directly after the texts. It moves by itself when a row is added to
    // kThemeTextFields.
    KS_ASSIGN_OR_RETURN(theme.scrim_alpha, read_number(*array->get(kThemeTextFields.size()),
                                                       join(where, "scrim_alpha")));
    return theme;
  }
  return fail(error_at(node, fmt::format("{}: expected a table", where)));
}

Result<ThemesFile, Error> read_root(const toml::table& root) {
  ThemesFile file;
  KS_ASSIGN_OR_RETURN(const toml::node* def, required(root, "default", ""));
  KS_ASSIGN_OR_RETURN(file.default_theme, read_text(*def, "default"));
  // The one optional key: absent, it leaves the default of false, but present with another type it
  // fails the read.
  if (const auto* follow = root.get("follow_system")) {
    const auto* flag = follow->as_boolean();
    if (!flag) return fail(error_at(*follow, "follow_system: expected a boolean"));
    file.follow_system = flag->get();
  }
  KS_ASSIGN_OR_RETURN(const toml::node* light, required(root, "system_light", ""));
  KS_ASSIGN_OR_RETURN(file.system_light, read_text(*light, "system_light"));
  KS_ASSIGN_OR_RETURN(const toml::node* dark, required(root, "system_dark", ""));
  KS_ASSIGN_OR_RETURN(file.system_dark, read_text(*dark, "system_dark"));
  KS_ASSIGN_OR_RETURN(const toml::node* alpha, required(root, "alpha", ""));
  KS_ASSIGN_OR_RETURN(file.alpha, read_alpha(*alpha));
  KS_ASSIGN_OR_RETURN(const toml::node* themes_node, required(root, "themes", ""));
  const auto* themes = themes_node->as_table();
  if (!themes) return fail(error_at(*themes_node, "themes: expected a table"));
  // The ids in `default`, `system_light` and `system_dark` are not checked against this table, and
  // an empty table is accepted. resolve_theme copes with both by falling back.
  for (const auto& [key, value] : *themes) {
    std::string id(key.str());
    KS_ASSIGN_OR_RETURN(ThemeDef theme, read_theme(value, join("themes", id)));
    // TOML forbids repeated keys in a table, so emplace cannot meet an id already present. The id
    // is moved only here, after read_theme has used it for its messages.
    file.themes.emplace(std::move(id), std::move(theme));
  }
  return file;
}

}  // namespace

Result<ThemesFile, ThemesFileError> parse_themes_file(std::string_view text) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  // Drops one UTF-8 byte order mark at the very start. substr shortens itself to the text, so an
  // input under three bytes just fails the comparison.
  if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  toml::table root;
  // toml++ reports syntax errors by throwing; they are turned into results here. parse_error
  // derives from std::exception, so its handler has to stand first or the line and column would be
  // lost.
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error& e) {
    return fail(Error{std::string(e.description()), static_cast<std::size_t>(e.source().begin.line),
                      static_cast<std::size_t>(e.source().begin.column)});
  } catch (const std::exception& e) {
    // Other exceptions carry no position, hence the zeros.
    return fail(Error{e.what(), 0, 0});
  }
  return read_root(root);
}

std::string_view builtin_themes_text() {
  // The length comes from the size symbol, so the data needs no terminating zero.
  return std::string_view(reinterpret_cast<const char*>(assets::themes_toml_data),
                          assets::themes_toml_size);
}

const ThemesFile& builtin_themes() {
  // Initialised on the first call, with other threads waiting until it is done; later calls return
  // the same object.
  static const ThemesFile file = [] {
    // Since this is the parser used for any theme file, a newly required key must also be added to
    // the bundled text, or the program aborts on the first call.
    auto parsed = parse_themes_file(builtin_themes_text());
    if (!parsed) {
      std::fprintf(stderr, "bundled themes.toml must always parse: %s\n",
                   parsed.error().message.c_str());
      std::abort();
    }
    return std::move(parsed).value();
  }();
  return file;
}

}  // namespace kestrove::gui
