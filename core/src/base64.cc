/*
 * Turns bytes into padded base64 and back, with one alphabet serving both directions: the encoder
 * indexes it, and the decoder uses a lookup table inverted from it. Decoding is strict, so missing
 * filling, foreign symbols and stray bits in the last symbol are refused with a text naming the
 * fault. Whole quads are decoded first; the last one is kept apart because only it may hold '='.
 */
#include "core/base64.h"

#include <array>

namespace kestrove {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Can't collide with a decoded value, as those are 0 to 63. '=' maps here too, so filling before
// the last quad is reported as an invalid symbol.
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  for (int i = 0; i < 64; ++i)
    t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  return t;
}
// Has an entry for every byte value, so a lookup by std::uint8_t needs no range check.
constexpr auto kTable = make_table();

std::string invalid_symbol(std::uint8_t byte, size_t offset) {
  return "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

std::string invalid_last_symbol(std::uint8_t byte, size_t offset) {
  static const char* hex = "0123456789abcdef";
  std::string out = "Invalid last symbol ";
  std::string h = "0x";
  if (byte >= 0x10) h += hex[byte >> 4];
  h += hex[byte & 15];
  if (h.size() < 4) out.append(4 - h.size(), ' ');
  out += h + " ('" + std::string(1, static_cast<char>(byte)) + "') at offset " +
         std::to_string(offset) + ", decoded as 0b";
  const std::uint8_t v = kTable[byte];
  for (int bit = 7; bit >= 0; --bit) out += ((v >> bit) & 1) ? '1' : '0';
  return out + ".";
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes form 24 bits, cut into four 6-bit indexes: "Man" is 0x4D616E, giving 19, 22, 5,
    // 46, so "TWFu".
    const std::uint32_t n =
        (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  const size_t rest = bytes.size() - i;
  // One byte fills 8 of 12 bits; the four spare bits stay zero, as the decoder demands. 0x4D
  // becomes "TQ==".
  if (rest == 1) {
    const std::uint32_t n = std::uint32_t{bytes[i]} << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  return base64_encode(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Replaces the content of `out`. After a failure it may still hold bytes of earlier quads, so it
// is meaningful only on success.
Status<std::string> base64_decode_into(std::string_view text, std::vector<std::uint8_t>& out) {
  out.clear();
  // Unsigned, so bytes from 0x80 up don't become negative table indexes.
  const auto in = [&](size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const size_t len = text.size();
  const size_t rem = len % 4;
  // A single trailing symbol outside the alphabet (a newline, say) is named
  // as such rather than as a length fault.
  if (rem == 1 && in(len - 1) != '=' && kTable[in(len - 1)] == kInvalid) {
    return fail(invalid_symbol(in(len - 1), len - 1));
  }
  // Every quad but the last is free of filling.
  size_t body = len - rem;
  // A length divisible by 4 still holds back its final quad, which may end in '='.
  if (rem == 0) body = body >= 4 ? body - 4 : 0;
  out.reserve(len / 4 * 3);
  for (size_t k = 0; k < body; k += 4) {
    std::uint32_t n = 0;
    for (size_t j = 0; j < 4; ++j) {
      const std::uint8_t v = kTable[in(k + j)];
      if (v == kInvalid) return fail(invalid_symbol(in(k + j), k + j));
      n = (n << 6) | v;
    }
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(n));
  }
  // The last quad, which may carry filling.
  size_t morsels = 0, padding = 0, first_pad = 0;
  std::uint8_t last_symbol = 0;
  std::uint8_t m[4] = {0, 0, 0, 0};
  for (size_t k = body; k < len; ++k) {
    const std::uint8_t b = in(k);
    const size_t idx = k - body;
    if (b == '=') {
      if (idx < 2) return fail(invalid_symbol(b, k));
      if (padding == 0) first_pad = k;
      ++padding;
      continue;
    }
    // A symbol after filling is blamed on the first '=': "TQ=A" reports offset 2.
    if (padding > 0) return fail(invalid_symbol('=', first_pad));
    last_symbol = b;
    const std::uint8_t v = kTable[b];
    if (v == kInvalid) return fail(invalid_symbol(b, k));
    m[morsels++] = v;
  }
  // Reached with a lone valid symbol left over, whose 6 bits can't make a byte.
  if (len != 0 && morsels < 2)
    return fail("Invalid input length: " + std::to_string(body + morsels));
  // Filling is mandatory: "TWE" has three symbols and no '=', so it fails here.
  if ((padding + morsels) % 4 != 0) return fail(std::string("Invalid padding"));
  const size_t bytes = morsels * 6 / 8;
  // Left-aligns the symbols, so output bytes come from the top and unused bits lie below them.
  const std::uint32_t n = (std::uint32_t{m[0]} << 26) | (std::uint32_t{m[1]} << 20) |
                          (std::uint32_t{m[2]} << 14) | (std::uint32_t{m[3]} << 8);
  // Covers the bits below the output bytes. "TR==" yields one byte but leaves 0001 there, so 'R'
  // is refused at offset 1; otherwise several texts would decode alike.
  const std::uint32_t mask = bytes == 0 ? ~0u : (~0u >> (bytes * 8));
  if ((n & mask) != 0) return fail(invalid_last_symbol(last_symbol, body + morsels - 1));
  for (size_t k = 0; k < bytes; ++k) out.push_back(static_cast<std::uint8_t>(n >> (24 - 8 * k)));
  return {};
}

Result<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  if (auto s = base64_decode_into(text, out); !s.ok()) return fail(std::move(s).error());
  return out;
}

}  // namespace kestrove
