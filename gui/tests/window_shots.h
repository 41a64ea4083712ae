#pragma once
// A real window on the test's own X server in which the program's own frame
// draws, each frame read back as a picture: the fixture of the screenshot
// tests. `save` writes a picture as a PNG when QC_SCREENSHOT_DIR names a
// folder, to be looked at.

#include <gtest/gtest.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/create_app.h"
#include "app/frame.h"
#include "jobs/job_tracker.h"
#include "theme/fonts.h"
#include "theme/style.h"

namespace kestrove::gui::testing {

inline constexpr int kShotWidth = 1080;
inline constexpr int kShotHeight = 748;

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;  // top row first

  std::uint32_t rgb(int x, int y) const {
    const unsigned char* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  }
  // How many pixels of the rectangle differ from the colour at its corner.
  int busy_pixels(int x0, int y0, int x1, int y1) const {
    const std::uint32_t base = rgb(x0, y0);
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) n += rgb(x, y) != base;
    }
    return n;
  }
};

class WindowShots : public ::testing::Test {
 protected:
  void SetUp() override {
    using namespace std::chrono_literals;
    if (std::getenv("QC_TEST_DISPLAY") == nullptr) {
      GTEST_SKIP() << "needs an X server of its own (OWN_DISPLAY in CMakeLists.txt)";
    }
    bool up = false;
    for (int i = 0; i < 50 && !up; ++i) {
      up = glfwInit() == GLFW_TRUE;
      if (!up) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(up) << "GLFW could not start on the test's X server within 5 s";
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    window_ = glfwCreateWindow(kShotWidth, kShotHeight, "Quillcast", nullptr, nullptr);
    ASSERT_NE(window_, nullptr) << "no OpenGL window";
    glfwMakeContextCurrent(window_);
    glfwSwapInterval(0);
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplGlfw_InitForOpenGL(window_, true);
    ImGui_ImplOpenGL3_Init("#version 130");
    CreateAppOptions options;
    options.settings_folder_override = std::optional<std::filesystem::path>();  // no files
    app_ = create_app(options);
  }

  void TearDown() override {
    using namespace std::chrono_literals;
    if (app_) {
      wait_for_jobs(10s);
      app_.reset();
    }
    if (window_ != nullptr) {
      ImGui_ImplOpenGL3_Shutdown();
      ImGui_ImplGlfw_Shutdown();
      ImGui::DestroyContext();
      glfwDestroyWindow(window_);
    }
    glfwTerminate();
  }

  // One frame of the program, drawn and read back. The pointer rests where
  // it covers nothing, so that no hover text shows, except in a frame that
  // scrolls: then it is over the page's right edge.
  Picture frame() {
    glfwPollEvents();
    if (refresh_font_atlas(*ImGui::GetIO().Fonts)) {
      ImGui_ImplOpenGL3_DestroyFontsTexture();
      ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::GetIO().MousePos =
        wheel_ != 0 ? ImVec2(1050, 700) : ImVec2(kShotWidth - 2, kShotHeight - 2);
    ImGui::GetIO().MouseWheel = wheel_;
    wheel_ = 0;
    ImGui::NewFrame();
    update_app_frame(*app_);
    ImGui::Render();
    int w = 0, h = 0;
    glfwGetFramebufferSize(window_, &w, &h);
    glViewport(0, 0, w, h);
    const ImVec4 clear = im_color_vec(app_->palette.ground);
    glClearColor(clear.x, clear.y, clear.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    Picture pic;
    pic.width = w;
    pic.height = h;
    std::vector<unsigned char> raw(static_cast<std::size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    pic.rgba.resize(raw.size());
    for (int y = 0; y < h; ++y) {
      std::copy_n(&raw[static_cast<std::size_t>(h - 1 - y) * w * 4],
                  static_cast<std::size_t>(w) * 4, &pic.rgba[static_cast<std::size_t>(y) * w * 4]);
    }
    glfwSwapBuffers(window_);
    return pic;
  }

  // Frames until `done` holds (at most 30 s), then a few more so that the
  // picture has settled; the last one.
  Picture settle(const std::function<bool()>& done, const char* what) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
      frame();
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "waited 30 s for " << what;
        break;
      }
      std::this_thread::sleep_for(2ms);
    }
    Picture pic;
    for (int i = 0; i < 4; ++i) pic = frame();
    return pic;
  }

  // The session page of `folder` once it has loaded, checked its key and
  // verified its history, with the sidebar's list read.
  Picture open_session(const std::string& folder) {
    app_->page = Page::session(folder);
    return settle(
        [&] {
          return app_->loaded_session_folder == folder && !app_->job_slot.holds_job() &&
                 !app_->key_check_receiver && app_->registered_sessions.sessions() != nullptr;
        },
        "the session to load and verify");
  }

  void save(const Picture& pic, const std::string& name) {
    const char* dir = std::getenv("QC_SCREENSHOT_DIR");
    if (dir == nullptr || *dir == '\0') return;
    std::filesystem::create_directories(dir);
    const std::string path = (std::filesystem::path(dir) / (name + ".png")).string();
    EXPECT_NE(
        stbi_write_png(path.c_str(), pic.width, pic.height, 4, pic.rgba.data(), pic.width * 4), 0)
        << path;
  }

  // Scrolls the page under the pointer in the next frame.
  void scroll(float wheel) { wheel_ = wheel; }

  GLFWwindow* window_ = nullptr;
  std::unique_ptr<App> app_;
  float wheel_ = 0;
};

}  // namespace kestrove::gui::testing
