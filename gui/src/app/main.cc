// The program's entry: decodes the logo for the window icon, opens the
// 1080 × 748 window (also its smallest size) titled "Quillcast", and runs the
// event loop. A failure of the loop prints "Error: …" and exits with 1.

#define GL_GLEXT_PROTOTYPES 1
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "app/background_work.h"
#include "app/create_app.h"
#include "app/frame.h"
#include "app/logo.h"
#include "app/test_hooks.h"
#include "jobs/job_protocol.h"
#include "jobs/job_tracker.h"
#include "platform/system_appearance.h"
#include "theme/fonts.h"
#include "theme/style.h"
#include "theme/ui.h"

namespace {

using namespace kestrove::gui;

constexpr int kWidth = 1080;
constexpr int kHeight = 748;
constexpr auto kJobGrace = std::chrono::seconds(3);

std::string g_last_glfw_error;

void on_glfw_error(int code, const char* description) {
  g_last_glfw_error = std::string(description ? description : "unknown error") + " (GLFW error " +
                      std::to_string(code) + ")";
}

// The toolkit reads key state once per frame, so a key pressed and released
// between two frames would be lost. Presses are latched here and held down
// for one frame; their releases are applied after it. A key let go between
// two frames after an earlier frame saw it down is held through the next
// frame as well: a Ctrl released together with the A it modifies (a quick
// Ctrl+A while a frame takes long) still makes Ctrl+A.
std::set<int> g_latched;
std::set<int> g_released_early;

// Set by every input callback. Input that arrives while the loop is still
// drawing (polling, not waiting) must buy the same frames as input that woke
// it: a click whose press and release land in the last busy frame is only
// seen complete in the frame after, and what it changed in the one after that.
bool g_input_seen = false;

void on_input_button(GLFWwindow*, int, int, int) { g_input_seen = true; }
void on_input_position(GLFWwindow*, double, double) { g_input_seen = true; }
void on_input_char(GLFWwindow*, unsigned int) { g_input_seen = true; }
void on_input_enter(GLFWwindow*, int) { g_input_seen = true; }

void on_key(GLFWwindow*, int key, int, int action, int) {
  g_input_seen = true;
  if (key < 0 || key >= static_cast<int>(IM_ARRAYSIZE(ImGuiIO{}.KeysDown))) return;
  if (action == GLFW_PRESS) {
    g_latched.insert(key);
    g_released_early.erase(key);
  } else if (action == GLFW_RELEASE) {
    g_latched.insert(key);
    g_released_early.insert(key);
  }
}

// The toolkit's backend sets the modifier flags from KeysDown as each key
// event arrives; keys latched or released here change KeysDown between those
// events, so the flags are set again the same way. A Ctrl pressed and
// released with its A between two frames then still makes Ctrl+A.
void sync_modifiers(ImGuiIO& io) {
  io.KeyCtrl = io.KeysDown[GLFW_KEY_LEFT_CONTROL] || io.KeysDown[GLFW_KEY_RIGHT_CONTROL];
  io.KeyShift = io.KeysDown[GLFW_KEY_LEFT_SHIFT] || io.KeysDown[GLFW_KEY_RIGHT_SHIFT];
  io.KeyAlt = io.KeysDown[GLFW_KEY_LEFT_ALT] || io.KeysDown[GLFW_KEY_RIGHT_ALT];
  io.KeySuper = io.KeysDown[GLFW_KEY_LEFT_SUPER] || io.KeysDown[GLFW_KEY_RIGHT_SUPER];
}

// Without a window manager nothing enforces the size limits: put the window
// back to its smallest size when something shrank it below.
void on_window_size(GLFWwindow* window, int w, int h) {
  if (w < kWidth || h < kHeight) {
    glfwSetWindowSize(window, w < kWidth ? kWidth : w, h < kHeight ? kHeight : h);
  }
}

// Whether the toolkit is still settling something it will show: a window
// hidden for its first frame while it measures itself, or a modal's backdrop
// fading in or out. The loop draws on until it is done.
bool toolkit_settling() {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  if (g.DimBgRatio > 0.0f && g.DimBgRatio < 1.0f) return true;
  for (const ImGuiWindow* w : g.Windows) {
    if (w->Active &&
        (w->Appearing || w->HiddenFramesCanSkipItems > 0 || w->HiddenFramesCannotSkipItems > 0)) {
      return true;
    }
  }
  return false;
}

// Workers wake the event loop after they have sent a result. Once the loop
// has ended nothing is posted any more: GLFW may be gone by then.
std::mutex g_wake_mutex;
bool g_wake_enabled = false;

void wake_event_loop() {
  std::lock_guard lock(g_wake_mutex);
  if (g_wake_enabled) glfwPostEmptyEvent();
}

void enable_wakeups(bool on) {
  std::lock_guard lock(g_wake_mutex);
  g_wake_enabled = on;
}

std::optional<Texture> upload_texture(const RgbaImage& image) {
  GLuint tex = 0;
  glGenTextures(1, &tex);
  if (tex == 0) return std::nullopt;
  glBindTexture(GL_TEXTURE_2D, tex);
  // The logo is drawn far smaller than its pixels: sample it through mipmaps,
  // or it shows jagged edges.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               image.pixels.data());
  glGenerateMipmap(GL_TEXTURE_2D);
  return Texture(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(tex)), image.width,
                 image.height, [](ImTextureID id) {
                   const GLuint t = static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(id));
                   glDeleteTextures(1, &t);
                 });
}

int run() {
  RgbaImage logo = decode_logo();
  glfwSetErrorCallback(on_glfw_error);
  if (!glfwInit()) {
    std::fprintf(stderr, "Error: %s\n", g_last_glfw_error.c_str());
    return 1;
  }
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  // Shown once its icon and size limits are set, so the window never
  // appears without them.
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(kWidth, kHeight, "Quillcast", nullptr, nullptr);
  if (window == nullptr) {
    std::fprintf(stderr, "Error: %s\n", g_last_glfw_error.c_str());
    glfwTerminate();
    return 1;
  }
  glfwSetWindowSizeLimits(window, kWidth, kHeight, GLFW_DONT_CARE, GLFW_DONT_CARE);
  GLFWimage icon{logo.width, logo.height, logo.pixels.data()};
  glfwSetWindowIcon(window, 1, &icon);
  glfwSetWindowSizeCallback(window, on_window_size);
  // The toolkit's backend chains to these (it reads the pointer's position
  // itself, so that one is ours alone).
  glfwSetKeyCallback(window, on_key);
  glfwSetMouseButtonCallback(window, on_input_button);
  glfwSetScrollCallback(window, on_input_position);
  glfwSetCharCallback(window, on_input_char);
  glfwSetCursorEnterCallback(window, on_input_enter);
  glfwSetCursorPosCallback(window, on_input_position);
  glfwShowWindow(window);
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // nothing is saved through the toolkit
  io.LogFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  ImGui_ImplOpenGL3_Init("#version 130");

  CreateAppOptions options;
  options.upload_texture = upload_texture;
  std::unique_ptr<App> app = create_app(options);
  post_test_commands();
  FrameItemLog item_log;

  // The desktop's light/dark preference, read off the UI thread; the frame
  // picks it up through set_system_mode.
  auto scheme_watcher =
      std::make_unique<kestrove::ColorSchemeWatcher>([](kestrove::ColorScheme scheme) {
        set_system_mode(scheme == kestrove::ColorScheme::Dark    ? SystemMode::Dark
                        : scheme == kestrove::ColorScheme::Light ? SystemMode::Light
                                                                 : SystemMode::Unknown);
        glfwPostEmptyEvent();
      });

  set_job_wakeup(wake_event_loop);
  set_frame_wakeup(wake_event_loop);
  enable_wakeups(true);

  // The loop draws on input, when a worker wakes it and when a frame asked
  // for another; otherwise it sleeps until the next event.
  int busy_frames = 2;  // frames to draw before waiting for input again
  while (!glfwWindowShouldClose(window)) {
    g_input_seen = false;
    if (busy_frames > 0) {
      glfwPollEvents();
      if (g_input_seen) busy_frames = 2;
    } else {
      if (io.WantTextInput) {
        glfwWaitEventsTimeout(0.5);  // the text cursor blinks
      } else {
        glfwWaitEvents();
      }
      busy_frames = 2;
    }
    for (int key : g_latched) io.KeysDown[key] = true;
    sync_modifiers(io);
    // Characters the last frame drew that the font atlas lacks are added
    // now, between frames, and its texture is uploaded again.
    if (refresh_font_atlas(*io.Fonts)) {
      ImGui_ImplOpenGL3_DestroyFontsTexture();
      ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    item_log.begin_frame();
    update_app_frame(*app);
    item_log.end_frame();
    ImGui::Render();
    for (int key : g_released_early) io.KeysDown[key] = false;
    if (!g_released_early.empty()) sync_modifiers(io);
    g_released_early.clear();
    g_latched.clear();

    int fb_w = 0, fb_h = 0;
    glfwGetFramebufferSize(window, &fb_w, &fb_h);
    glViewport(0, 0, fb_w, fb_h);
    const ImVec4 clear = im_color_vec(app->palette.ground);
    glClearColor(clear.x, clear.y, clear.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);

    if (take_repaint_request() || toolkit_settling()) {
      busy_frames = 2;
    } else if (busy_frames > 0) {
      --busy_frames;
    }
  }

  // Give running jobs a bounded time to finish their writes.
  enable_wakeups(false);
  glfwHideWindow(window);
  scheme_watcher.reset();
  wait_for_jobs(kJobGrace);
  app.reset();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}

}  // namespace

int main() { return run(); }
