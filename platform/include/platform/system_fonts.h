#pragma once
// The system's font files the program draws with beside its own Archivo
// faces: DejaVu Sans for the scripts Archivo and the standard PDF fonts lack,
// and WenQuanYi Micro Hei for Chinese, Japanese and Korean. Both come from
// Debian packages that the setup script installs; each file is named with its
// package, so that a message about a missing one can say what to install.

namespace kestrove {

struct SystemFontFile {
  const char* path;
  const char* package;
};

inline constexpr SystemFontFile kDejaVuSans{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                            "fonts-dejavu-core"};
inline constexpr SystemFontFile kDejaVuSansBold{
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "fonts-dejavu-core"};
inline constexpr SystemFontFile kDejaVuSansMono{
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", "fonts-dejavu-core"};
inline constexpr SystemFontFile kDejaVuSansMonoBold{
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf", "fonts-dejavu-core"};
// A TrueType collection; its first face is the one drawn with.
inline constexpr SystemFontFile kWenQuanYiMicroHei{"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
                                                   "fonts-wqy-microhei"};

}  // namespace kestrove
