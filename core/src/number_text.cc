/*
 * Formats doubles as text in two styles from the same shortest round-trip digits. shortest_digits
 * yields the digits and a point position n, meaning 0.digits times 10 to the n; the two formatters
 * differ in where they switch to exponents and in how they write whole numbers and negative zero.
 */
#include "core/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace kestrove {

void shortest_digits(double v, std::string* digits, int* n) {
  char buf[64];
  // Scientific form of the shortest round-trip representation: d.ddde±x.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
  size_t e = s.find('e');
  digits->clear();
  if (res.ec != std::errc() || e == std::string_view::npos) {
    // Only NaN and the infinities lack an exponent; callers keep them out.
    *digits = "0";
    *n = 0;
    return;
  }
  for (size_t i = 0; i < e; ++i)
    if (s[i] != '.') digits->push_back(s[i]);
  while (digits->size() > 1 && digits->back() == '0') digits->pop_back();
  // 1234.5 prints as `1.2345e+03`, giving digits `12345` and n = 4; 0.00012 gives `12` and n = -3.
  int exp10 = std::atoi(std::string(s.substr(e + 1)).c_str());
  *n = exp10 + 1;
}

std::string float_display_text(double v) {
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
  std::string sign = v < 0 ? "-" : "";
  std::string d;
  int kk;
  shortest_digits(std::fabs(v), &d, &kk);
  const int len = static_cast<int>(d.size());
  const int k = kk - len;
  std::string out;
  // 1e15 has kk = 16 and is written out with its zeros and `.0`; 1e16 has kk = 17 and becomes
  // `1e16`.
  if (k >= 0 && kk <= 16) {
    out = d + std::string(static_cast<size_t>(k), '0') + ".0";
  } else if (kk > 0 && kk <= 16) {
    out = d.substr(0, static_cast<size_t>(kk)) + "." + d.substr(static_cast<size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // 0.00001 has kk = -4 and stays decimal; 0.000001 has kk = -5 and becomes `1e-6`.
    out = "0." + std::string(static_cast<size_t>(-kk), '0') + d;
  } else if (len == 1) {
    out = d + "e" + std::to_string(kk - 1);
  } else {
    out = d.substr(0, 1) + "." + d.substr(1) + "e" + std::to_string(kk - 1);
  }
  return sign + out;
}

std::string ecmascript_number_text(double v) {
  // Covers -0.0 as well, which compares equal to 0 and so loses its sign.
  if (v == 0) return "0";
  if (v < 0) return "-" + ecmascript_number_text(-v);
  std::string d;
  int n;
  shortest_digits(v, &d, &n);
  const int k = static_cast<int>(d.size());
  // 1e20 has n = 21 and is written out in full; 1e21 has n = 22 and becomes `1e+21`.
  if (k <= n && n <= 21) return d + std::string(static_cast<size_t>(n - k), '0');
  if (0 < n && n <= 21)
    return d.substr(0, static_cast<size_t>(n)) + "." + d.substr(static_cast<size_t>(n));
  if (-6 < n && n <= 0) return "0." + std::string(static_cast<size_t>(-n), '0') + d;
  const std::string exp = std::string(n >= 1 ? "+" : "-") + std::to_string(std::abs(n - 1));
  if (k == 1) return d + "e" + exp;
  return d.substr(0, 1) + "." + d.substr(1) + "e" + exp;
}

}  // namespace kestrove
