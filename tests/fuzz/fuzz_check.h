#pragma once
// What every fuzz target checks besides "no crash, no sanitizer report": a
// record that reads is written, and the written text reads back to a record
// that is written the same way.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace kestrove::fuzz {

inline void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline std::string_view bytes(const unsigned char* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

template <class Parse, class Write>
void check_round_trip(std::string_view input, Parse&& parse, Write&& write) {
  auto first = parse(input);
  if (!first.ok()) {
    // The message is built (and so checked by the sanitizers) all the same.
    require(!first.error().message().empty(), "an error without a message");
    return;
  }
  const std::string written = write(first.value());
  auto second = parse(written);
  require(second.ok(), "a record does not read back as written");
  require(write(second.value()) == written, "a record changes when read back");
}

}  // namespace kestrove::fuzz
