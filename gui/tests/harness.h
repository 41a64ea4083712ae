#pragma once
// A headless toolkit context for widget tests: the program's real fonts in a
// built atlas, no renderer, frames driven one by one with injected pointer
// and key input, and the widget helpers' item log for each frame.

#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "theme/fonts.h"
#include "theme/palette.h"
#include "theme/style.h"
#include "theme/ui.h"

namespace kestrove::gui::testing {

class Headless {
 public:
  explicit Headless(ImVec2 display = ImVec2(1080, 748)) {
    ctx_ = ImGui::CreateContext(&shared_atlas());
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = display;
    io.DeltaTime = 1.0f / 60.0f;
    // As the program's OpenGL 3 renderer: a window's draw list may pass
    // 65,536 vertices, each draw command reaching 65,536 of them.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    map_keys(io);
    install_text_styles(ImGui::GetStyle());
    apply_palette(ImGui::GetStyle(), resolve_theme(builtin_themes(), "tape-room"));
  }
  ~Headless() {
    set_item_recorder(nullptr);
    ImGui::DestroyContext(ctx_);
  }
  Headless(const Headless&) = delete;
  Headless& operator=(const Headless&) = delete;

  // One frame: `draw` runs between NewFrame and Render with the item log on.
  // Between frames the atlas takes in the characters the last frame drew
  // that it lacked, as the program's own loop does.
  void frame(const std::function<void()>& draw) {
    ImGui::SetCurrentContext(ctx_);
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    refresh_font_atlas(shared_atlas());
    ImGui::NewFrame();
    log.items.clear();
    set_item_recorder(&log);
    draw();
    set_item_recorder(nullptr);
    ImGui::Render();
  }

  // `draw` inside a plain full-screen window with the given padding.
  void window_frame(const std::function<void()>& draw, ImVec2 padding = ImVec2(0, 0),
                    ImVec2 pos = ImVec2(0, 0), ImVec2 size = ImVec2(0, 0)) {
    frame([&] {
      ImGui::SetNextWindowPos(pos);
      ImGui::SetNextWindowSize(size.x > 0 ? size : ImGui::GetIO().DisplaySize);
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
      ImGui::Begin("##test", nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                       ImGuiWindowFlags_NoMove);
      ImGui::PopStyleVar();
      draw();
      ImGui::End();
    });
  }

  void mouse_to(float x, float y) { ImGui::GetIO().MousePos = ImVec2(x, y); }
  void mouse_down(bool down) { ImGui::GetIO().MouseDown[0] = down; }
  void key_down(ImGuiKey key, bool down) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[io.KeyMap[key]] = down;
  }
  // A key pressed for one frame and released in the next, as the program's
  // key callback delivers a quick press.
  void tap(ImGuiKey key, const std::function<void()>& draw) {
    key_down(key, true);
    frame(draw);
    key_down(key, false);
    frame(draw);
  }

  // A click at `at` as a user makes it: the pointer moves there in one
  // frame, the button goes down in the next and up in the one after, each
  // frame drawn by `next_frame`.
  void click_at(ImVec2 at, const std::function<void()>& next_frame) {
    mouse_to(at.x, at.y);
    next_frame();
    mouse_down(true);
    next_frame();
    mouse_down(false);
    next_frame();
  }
  // The same at the middle of an item (read before the log changes).
  void click(const ItemRecord& item, const std::function<void()>& next_frame) {
    click_at(ImVec2((item.min.x + item.max.x) / 2, (item.min.y + item.max.y) / 2), next_frame);
  }

  // Frames drawn by `next_frame` until `done` holds after one; a failure
  // naming `what` once `patience` has passed.
  ::testing::AssertionResult frames_until(const std::function<void()>& next_frame,
                                          const std::function<bool()>& done,
                                          const std::string& what, std::chrono::seconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
      next_frame();
      if (done()) return ::testing::AssertionSuccess();
      if (std::chrono::steady_clock::now() >= deadline) {
        return ::testing::AssertionFailure() << "waited " << patience.count() << " s for " << what;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  ItemRecorder log;

  // The key codes the program's window backend maps the toolkit's keys to.
  static void map_keys(ImGuiIO& io) {
    io.KeyMap[ImGuiKey_Tab] = GLFW_KEY_TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = GLFW_KEY_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = GLFW_KEY_RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = GLFW_KEY_UP;
    io.KeyMap[ImGuiKey_DownArrow] = GLFW_KEY_DOWN;
    io.KeyMap[ImGuiKey_Backspace] = GLFW_KEY_BACKSPACE;
    io.KeyMap[ImGuiKey_Delete] = GLFW_KEY_DELETE;
    io.KeyMap[ImGuiKey_Space] = GLFW_KEY_SPACE;
    io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;
    io.KeyMap[ImGuiKey_Escape] = GLFW_KEY_ESCAPE;
    io.KeyMap[ImGuiKey_KeyPadEnter] = GLFW_KEY_KP_ENTER;
  }

  // One atlas for every context of the test program, built once.
  static ImFontAtlas& shared_atlas() {
    static ImFontAtlas* atlas = [] {
      auto* a = new ImFontAtlas;
      load_fonts(*a);
      unsigned char* pixels = nullptr;
      int w = 0, h = 0;
      a->GetTexDataAsRGBA32(&pixels, &w, &h);
      return a;
    }();
    return *atlas;
  }

 private:
  ImGuiContext* ctx_ = nullptr;
};

}  // namespace kestrove::gui::testing
