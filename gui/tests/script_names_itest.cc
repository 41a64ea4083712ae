// Names in any script in a real OpenGL window, on an X server of the test's
// own: the first frame draws replacement marks for the characters the atlas
// lacks, the atlas is rebuilt between frames and its texture uploaded again,
// and the next frame draws exactly what an atlas built with those characters
// from the start draws.
//
// With QC_SCREENSHOT_DIR set, the frames are also written there as PNG files
// to be looked at.

#define GL_GLEXT_PROTOTYPES 1
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <stb_image_write.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "own_x_server.h"
#include "theme/fonts.h"
#include "theme/palette.h"
#include "theme/style.h"
#include "theme/ui.h"

namespace kestrove::gui {
namespace {

constexpr int kWidth = 760;
constexpr int kHeight = 420;

const char* const kNames[] = {
    "Σταύρος Ξανθόπουλος — Ηχογράφηση",
    "Пётр Ильич Чайковский",
    "坂本龍一のセッション",
    "서울 세션 녹음",
    "北京录音室 · 第二场",
    "♫ Night Mix ♫",
};

struct Shot {
  std::vector<unsigned char> rgba;  // top row first
  std::vector<ItemRecord> items;
};

class ScriptNamesWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { x_ = new testing::OwnXServer("1024x768x24"); }
  static void TearDownTestSuite() {
    delete x_;
    x_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(x_->ok()) << x_->error();
    ASSERT_TRUE(glfwInit());
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    window_ = glfwCreateWindow(kWidth, kHeight, "Script names", nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    glfwMakeContextCurrent(window_);
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    ASSERT_TRUE(load_fonts(*io.Fonts));
    install_text_styles(ImGui::GetStyle());
    palette_ = resolve_theme(builtin_themes(), "tape-room");
    apply_palette(ImGui::GetStyle(), palette_);
    ImGui_ImplGlfw_InitForOpenGL(window_, false);
    ImGui_ImplOpenGL3_Init("#version 130");
  }

  void TearDown() override {
    if (ImGui::GetCurrentContext() != nullptr) {
      ImGui_ImplOpenGL3_Shutdown();
      ImGui_ImplGlfw_Shutdown();
      ImGui::DestroyContext();
    }
    if (window_ != nullptr) glfwDestroyWindow(window_);
    glfwTerminate();
  }

  // One frame as the program's loop draws it, read back before the swap.
  Shot frame() {
    glfwPollEvents();
    if (refresh_font_atlas(*ImGui::GetIO().Fonts)) {
      ImGui_ImplOpenGL3_DestroyFontsTexture();
      ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    ItemRecorder log;
    set_item_recorder(&log);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##names", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    for (const char* name : kNames) {
      label(name, font(TextStyle::Title), palette_.ink);
      label(name, font(TextStyle::Monospace), tint(palette_.ink, 0.7f));
    }
    ImGui::End();
    set_item_recorder(nullptr);
    ImGui::Render();
    int w = 0, h = 0;
    glfwGetFramebufferSize(window_, &w, &h);
    glViewport(0, 0, w, h);
    const ImVec4 ground = im_color_vec(palette_.ground);
    glClearColor(ground.x, ground.y, ground.z, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    Shot shot;
    shot.items = log.items;
    std::vector<unsigned char> bottom_up(static_cast<std::size_t>(kWidth) * kHeight * 4);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
    shot.rgba.resize(bottom_up.size());
    for (int y = 0; y < kHeight; ++y) {
      std::copy_n(&bottom_up[static_cast<std::size_t>(kHeight - 1 - y) * kWidth * 4], kWidth * 4,
                  &shot.rgba[static_cast<std::size_t>(y) * kWidth * 4]);
    }
    glfwSwapBuffers(window_);
    return shot;
  }

  static void save(const Shot& shot, const char* name) {
    const char* dir = std::getenv("QC_SCREENSHOT_DIR");
    if (dir == nullptr) return;
    const std::string path = std::string(dir) + "/" + name;
    stbi_write_png(path.c_str(), kWidth, kHeight, 4, shot.rgba.data(), kWidth * 4);
  }

  // The pixels of one item's box.
  static std::vector<unsigned char> crop(const Shot& shot, const ItemRecord& item) {
    std::vector<unsigned char> out;
    const int x0 = std::max(0, static_cast<int>(item.min.x));
    const int x1 = std::min(kWidth, static_cast<int>(item.max.x + 1));
    const int y0 = std::max(0, static_cast<int>(item.min.y));
    const int y1 = std::min(kHeight, static_cast<int>(item.max.y + 1));
    for (int y = y0; y < y1; ++y) {
      const auto* row = &shot.rgba[(static_cast<std::size_t>(y) * kWidth + x0) * 4];
      out.insert(out.end(), row, row + (x1 - x0) * 4);
    }
    return out;
  }

  static testing::OwnXServer* x_;
  GLFWwindow* window_ = nullptr;
  Palette palette_;
};

testing::OwnXServer* ScriptNamesWindow::x_ = nullptr;

TEST_F(ScriptNamesWindow, NamesDrawWithTheirOwnGlyphsFromTheSecondFrame) {
  const Shot first = frame();
  ASSERT_TRUE(font_atlas_outdated()) << "the names' characters were not noted";
  const auto start = std::chrono::steady_clock::now();
  const Shot second = frame();  // rebuilds the atlas and uploads it first
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("frame with atlas rebuild and upload: %.1f ms\n", ms);
  EXPECT_FALSE(font_atlas_outdated());
  save(first, "script-names-first-frame.png");
  save(second, "script-names.png");

  // A fresh atlas built with the same characters from the start, and a
  // fresh texture: the same picture.
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ASSERT_TRUE(load_fonts(*ImGui::GetIO().Fonts));
  ImGui_ImplOpenGL3_CreateFontsTexture();
  const Shot fresh = frame();

  ASSERT_EQ(second.items.size(), std::size(kNames) * 2);
  ASSERT_EQ(fresh.items.size(), second.items.size());
  for (std::size_t i = 0; i < second.items.size(); ++i) {
    SCOPED_TRACE(second.items[i].text);
    const auto now = crop(second, second.items[i]);
    EXPECT_NE(now, crop(first, first.items[i])) << "still drawn with replacement marks";
    EXPECT_EQ(now, crop(fresh, fresh.items[i])) << "differs from a fresh atlas";
  }
}

}  // namespace
}  // namespace kestrove::gui
