/*
 * Turns a theme's texts into the colours and factors the views draw with. A request goes through
 * choose_theme, which picks a definition, and then build_palette, which converts the colour texts
 * with parse_hex_color and copies the shared factors. Those factors come from the same ThemesFile
 * as the theme, so falling back to the built-in themes swaps both together. theme_name_hash keeps
 * one keyed libcrypto context for the life of the program.
 */
#include "theme/palette.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kestrove::gui {

namespace {

Palette build_palette(const ThemesFile& file, const ThemeDef& theme) {
  Palette p;
  // The id hashes the display name, not the key under `themes`, so renaming a theme changes its id
  // and two themes with the same name share one.
  p.id = theme_name_hash(theme.name);
  p.ground = parse_hex_color(theme.ground);
  p.titlebar = parse_hex_color(theme.titlebar);
  p.header = parse_hex_color(theme.header);
  p.sidebar = parse_hex_color(theme.sidebar);
  p.surface = parse_hex_color(theme.surface);
  p.actionbar = parse_hex_color(theme.actionbar);
  p.input = parse_hex_color(theme.input);
  p.ink = parse_hex_color(theme.ink);
  p.accent = parse_hex_color(theme.accent);
  p.accent_hover = parse_hex_color(theme.accent_hover);
  p.accent_press = parse_hex_color(theme.accent_press);
  p.on_accent = parse_hex_color(theme.on_accent);
  p.warn = parse_hex_color(theme.warn);
  p.scrim = parse_hex_color(theme.scrim);
  p.scrim_alpha = theme.scrim_alpha;
  p.is_light = theme.mode == "light";
  const AlphaDef& a = file.alpha;
  p.divider = p.is_light ? a.divider_light : a.divider;
  p.hairline = a.hairline;
  p.row_hover = a.row_hover;
  p.btn_hover = a.btn_hover;
  p.btn_active = a.btn_active;
  p.text_2 = a.text_2;
  p.text_3 = a.text_3;
  p.label = a.label;
  p.faint = a.faint;
  return p;
}

const ThemeDef* find_theme(const ThemesFile& file, std::string_view id) {
  auto it = file.themes.find(std::string(id));
  return it == file.themes.end() ? nullptr : &it->second;
}

// Returns null only when the file defines neither the requested id, nor its own default, nor any
// built-in id. A default that names no theme is no error here; the search just moves on.
const ThemeDef* choose_theme(const ThemesFile& file, std::string_view id) {
  if (const auto* t = find_theme(file, id)) return t;
  if (const auto* t = find_theme(file, file.default_theme)) return t;
  for (std::string_view builtin : kBuiltinThemeIds) {
    if (const auto* t = find_theme(file, builtin)) return t;
  }
  return nullptr;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Palette resolve_theme(const ThemesFile& file, std::string_view id) {
  if (const ThemeDef* theme = choose_theme(file, id)) return build_palette(file, *theme);
  // The file names no theme it defines and none of the built-in ids: use the
  // built-in themes, whose alpha factors come with them.
  const ThemesFile& builtin = builtin_themes();
  // The result is dereferenced unchecked, so the bundled text has to define its own default or one
  // of kBuiltinThemeIds.
  return build_palette(builtin, *choose_theme(builtin, id));
}

Color parse_hex_color(std::string_view text) {
  constexpr Color kBlack{0, 0, 0, 255};
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return kBlack;
  std::uint64_t value = 0;
  for (char c : text) {
    const int d = hex_digit(c);
    if (d < 0) return kBlack;
    value = value * 16 + static_cast<unsigned>(d);
    // Testing after each digit keeps the value within 32 bits before the next multiplication, so
    // the 64-bit sum cannot wrap however long the text is.
    if (value > 0xFFFF'FFFFu) return kBlack;
  }
  // Short forms are not expanded: "#fff" is the number 0xFFF and gives red 0, green 15, blue 255.
  // With eight digits the top byte is dropped, so "ff102030" gives 16, 32, 48.
  return Color{static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
               static_cast<std::uint8_t>(value), 255};
}

std::uint64_t theme_name_hash(std::string_view name) {
  // Created once; every call works on a copy, so concurrent calls are safe.
  static EVP_MAC_CTX* const base = [] {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
    EVP_MAC_CTX* ctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    // The context holds its own reference to the algorithm, so ours can go at once; freeing null
    // does nothing.
    EVP_MAC_free(mac);
    static const unsigned char key[16] = {};
    unsigned int c_rounds = 1;
    unsigned int d_rounds = 3;
    std::size_t out_size = 8;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &out_size),
        OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c_rounds),
        OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d_rounds),
        OSSL_PARAM_construct_end(),
    };
    if (!ctx || !EVP_MAC_init(ctx, key, sizeof key, params)) {
      std::fputs("SipHash is not available from libcrypto\n", stderr);
      std::abort();
    }
    return ctx;
  }();
  // Copying the keyed context avoids a new key set-up for each name and leaves `base` unfed, ready
  // for the next call.
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_dup(base);
  static const unsigned char kTerminator = 0xFF;
  unsigned char out[8] = {};
  std::size_t out_len = 0;
  const bool ok =
      ctx &&
      EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(name.data()), name.size()) &&
      EVP_MAC_update(ctx, &kTerminator, 1) && EVP_MAC_final(ctx, out, &out_len, sizeof out) &&
      out_len == sizeof out;
  EVP_MAC_CTX_free(ctx);
  if (!ok) {
    std::fputs("SipHash failed in libcrypto\n", stderr);
    std::abort();
  }
  // The output is the 64-bit value in little-endian byte order.
  std::uint64_t v = 0;
  // Starts at the last byte, so out[0] ends in the low eight bits on any machine.
  for (int i = 7; i >= 0; --i) v = (v << 8) | out[i];
  return v;
}

Color tint(Color c, float f) {
  auto channel = [f](std::uint8_t v) {
    float x = static_cast<float>(v) * f + 0.5f;
    // Clamping comes before the cast because converting an out-of-range float to an 8-bit integer
    // is undefined. The negated test also catches NaN, for which `x <= 0` would be false.
    if (!(x > 0.0f)) x = 0.0f;  // NaN included
    if (x > 255.0f) x = 255.0f;
    return static_cast<std::uint8_t>(x);
  };
  // Alpha is scaled too, which keeps the colour premultiplied: (200, 100, 50, 255) at 0.2 becomes
  // (40, 20, 10, 51).
  return Color{channel(c.r), channel(c.g), channel(c.b), channel(c.a)};
}

}  // namespace kestrove::gui
