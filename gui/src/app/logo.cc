/*
 * Turns compressed image bytes into tightly packed RGBA pixels through stb_image, handing failures
 * back as text, except for the built-in logo, where a failure aborts.
 */
#include "app/logo.h"

#include <stb_image.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace kestrove::gui {

namespace assets {
extern const unsigned char logo_png_data[];
extern const std::size_t logo_png_size;
}  // namespace assets

Result<RgbaImage, std::string> decode_image(const std::uint8_t* data, std::size_t size) {
  // The decoder takes the length as an int, so a larger size would not survive the cast below.
  if (size > static_cast<std::size_t>(INT_MAX)) return fail(std::string("image too large"));
  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels =
      stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &channels, STBI_rgb_alpha);
  if (pixels == nullptr) {
    const char* reason = stbi_failure_reason();
    return fail(std::string(reason ? reason : "unknown image format"));
  }
  RgbaImage image;
  image.width = w;
  image.height = h;
  // Four bytes per pixel, as STBI_rgb_alpha forces whatever the source holds: 2 × 3 pixels give 24
  // bytes. The cast comes first so the product is not computed in int.
  image.pixels.assign(pixels, pixels + static_cast<std::size_t>(w) * h * 4);
  stbi_image_free(pixels);
  return image;
}

RgbaImage decode_logo() {
  auto image = decode_image(assets::logo_png_data, assets::logo_png_size);
  if (!image) {
    std::fprintf(stderr, "bundled logo.png must decode: %s\n", image.error().c_str());
    std::abort();
  }
  return std::move(image).value();
}

}  // namespace kestrove::gui
