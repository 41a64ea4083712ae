#pragma once
// Text forms of doubles built from the shortest digit string that reads back
// as the same value (nearest to the exact value, ties to an even digit).

#include <string>

namespace kestrove {

// The shortest digits d1..dk (d1 != 0) and the exponent n such that the
// value equals 0.d1..dk × 10^n. `v` must be finite and positive (NaN or an
// infinity gives "0" and 0, never a read past the digits).
void shortest_digits(double v, std::string* digits, int* n);

// The form the JSON reader's messages show a floating-point value in:
// "1.5", "1000.0", "1e16", "1.8446744073709552e19", "0.001".
std::string float_display_text(double v);

// The ECMAScript Number-to-String form (canonical JSON numbers): "0", "1e+21",
// "100000000000000000000", "0.000001", "1e-7", "-1.5".
std::string ecmascript_number_text(double v);

}  // namespace kestrove
