#pragma once
// The built-in logo, decoded from its PNG bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.h"

namespace kestrove::gui {

// 8-bit RGBA pixels with straight alpha, rows top to bottom.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// Decodes PNG (or any format the decoder recognises) bytes to RGBA; the error
// is the decoder's description.
Result<RgbaImage, std::string> decode_image(const std::uint8_t* data, std::size_t size);

// The built-in logo. A logo that does not decode stops the program with
// "bundled logo.png must decode: " and the decoder's description.
RgbaImage decode_logo();

}  // namespace kestrove::gui
