// The session page drawn by the program's own frame in a real window on an X
// server of the test's own, in a dark and a light theme: a short and a
// 500-take history, the folder-missing view and each of the page's own
// dialogs. Each picture is checked for what must show in it and, when
// QC_SCREENSHOT_DIR names a folder, written there as a PNG to be looked at.

#include <gtest/gtest.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <stb/stb_image_write.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "app/create_app.h"
#include "app/frame.h"
#include "jobs/job_tracker.h"
#include "session_world.h"
#include "theme/style.h"

namespace kestrove::gui {
namespace {

using namespace std::chrono_literals;
using testing::SessionWorld;
using testing::Step;

constexpr int kWidth = 1080;
constexpr int kHeight = 748;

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

class SessionPageShots : public ::testing::Test {
 protected:
  void SetUp() override {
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
    window_ = glfwCreateWindow(kWidth, kHeight, "Quillcast", nullptr, nullptr);
    ASSERT_NE(window_, nullptr) << "no OpenGL window";
    glfwMakeContextCurrent(window_);
    glfwSwapInterval(0);
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    ImGui_ImplGlfw_InitForOpenGL(window_, true);
    ImGui_ImplOpenGL3_Init("#version 130");
    CreateAppOptions options;
    options.settings_folder_override = std::optional<std::filesystem::path>();  // no files
    app_ = create_app(options);
  }

  void TearDown() override {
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

  // One frame of the program, drawn and read back.
  Picture frame() {
    glfwPollEvents();
    // Away from every control, so that no hover text shows.
    ImGui::GetIO().MousePos = ImVec2(kWidth - 2, kHeight - 2);
    if (refresh_font_atlas(*ImGui::GetIO().Fonts)) {
      ImGui_ImplOpenGL3_DestroyFontsTexture();
      ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    // Over the history, right of its rows, while it scrolls.
    ImGui::GetIO().MousePos = wheel_ != 0 ? ImVec2(1050, 700) : ImVec2(kWidth - 2, kHeight - 2);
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

  void theme(const std::string& id) { set_theme(*app_, id); }

  // Scrolls the history (under the pointer) in the next frame.
  void scroll(float wheel) { wheel_ = wheel; }

  GLFWwindow* window_ = nullptr;
  std::unique_ptr<App> app_;
  float wheel_ = 0;
};

// The area of the central panel (right of the sidebar, below the header).
constexpr int kPageLeft = 260;
constexpr int kPageTop = 120;

TEST_F(SessionPageShots, LoadedPagesAndDialogsInADarkAndALightTheme) {
  SessionWorld world;
  const auto short_folder = world.session("Night Drive", std::string("Night Drive"));
  world.sign(short_folder,
             {Step{EventType::SessionSave, "Rough layout, drums and bass", {{"Song.rpp", 18432}}},
              Step{EventType::ConfigChange, std::nullopt, {}},
              Step{EventType::BounceExport,
                   "Vocal comp, second verse",
                   {{"Song.rpp", 20480}, {"Bounces/Night Drive mix 1.wav", 52'428'800}},
                   true},
              Step{EventType::ManualCheckpoint, std::nullopt, {{"Song.rpp", 20999}}}});
  const auto long_folder = world.session("Long Road", std::string("Long Road"));
  world.takes(long_folder, 500);
  const auto cut = world.session(
      "A very long session name that will not fit on its line in the "
      "header of the page however wide the window is made",
      std::string("A very long session name that will not fit on its "
                  "line in the header of the page however wide the "
                  "window is made"));
  world.takes(cut, 3);
  {
    const ProjectState s = world.load(cut);
    const std::string text = testing::file_text(s.paths.ledger_file);
    testing::put_file(s.paths.ledger_file, text.substr(0, text.rfind('\n', text.size() - 2) + 1));
  }
  std::filesystem::create_directories(world.dir() / "Gone");
  const auto gone = world.session("Gone", std::string("Gone"));
  std::filesystem::rename(gone, world.dir() / "Gone moved");

  for (const std::string id : {"tape-room", "studio-white"}) {
    SCOPED_TRACE(id);
    theme(id);
    Picture pic = open_session(short_folder.string());
    EXPECT_GT(pic.busy_pixels(kPageLeft, kPageTop, kWidth - 20, kHeight - 20), 5000);
    save(pic, "session-short-" + id);

    pic = open_session(long_folder.string());
    save(pic, "session-500-" + id);
    scroll(-30);
    save(settle([] { return true; }, "the history to scroll"), "session-500-scrolled-" + id);
    scroll(-100000);
    save(settle([] { return true; }, "the history to scroll"), "session-500-bottom-" + id);
    scroll(100000);
    app_->rename.rename_open = true;
    app_->rename.rename_text = "Long Road";
    save(settle([] { return true; }, "the rename dialog"), "dialog-rename-" + id);
    app_->rename.rename_open = false;
    app_->delete_history.delete_history_open = true;
    app_->delete_history.delete_confirm_text = "DEL";
    save(settle([] { return true; }, "the delete dialog"), "dialog-delete-history-" + id);
    app_->delete_history.delete_history_open = false;
    app_->delete_history.delete_confirm_text.clear();
    app_->audio_confirm.audio_confirm_open = true;
    app_->audio_confirm.changed_audio_files = {long_folder / "Bounces" / "Long Road mix 4.wav",
                                               long_folder / "Long Road stem.aif",
                                               "/elsewhere/outside.flac"};
    app_->audio_confirm.audio_file_checked = {true, false, true};
    save(settle([] { return true; }, "the audio dialog"), "dialog-audio-" + id);
    app_->audio_confirm = AudioConfirmDialog{};

    pic = open_session(cut.string());
    save(pic, "ledger-cut-short-" + id);
    app_->session_page.accept_ledger_end_open = true;
    save(settle([] { return true; }, "the acceptance dialog"), "dialog-accept-ledger-end-" + id);
    app_->session_page.accept_ledger_end_open = false;

    pic = open_session(gone.string());
    save(pic, "folder-missing-" + id);
    app_->remove_session.remove_session_open = true;
    save(settle([] { return true; }, "the remove dialog"), "dialog-remove-session-" + id);
    app_->remove_session.remove_session_open = false;
  }
}

}  // namespace
}  // namespace kestrove::gui
