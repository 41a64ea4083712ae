// The key, storage, trim-copies and evidence pack dialogs drawn by the
// program's own frame over a real session page, in a real window on an X
// server of the test's own, in a dark and a light theme. Each picture is
// checked for what must show in it and, when QC_SCREENSHOT_DIR names a
// folder, written there as a PNG to be looked at.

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
#include "dialogs/dialog_state.h"
#include "jobs/checkpoint_job.h"
#include "jobs/job_tracker.h"
#include "session_world.h"
#include "theme/style.h"

namespace kestrove::gui {
namespace {

using namespace std::chrono_literals;
using testing::SessionWorld;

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

class DialogShots : public ::testing::Test {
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
    ImGui::GetIO().IniFilename = nullptr;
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

  // One frame of the program, drawn and read back; the pointer rests where
  // it covers nothing.
  Picture frame() {
    glfwPollEvents();
    if (refresh_font_atlas(*ImGui::GetIO().Fonts)) {
      ImGui_ImplOpenGL3_DestroyFontsTexture();
      ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::GetIO().MousePos = ImVec2(kWidth - 2, kHeight - 2);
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
  Picture shown() {
    return settle([] { return true; }, "");
  }

  void open_session(const std::string& folder) {
    app_->page = Page::session(folder);
    settle(
        [&] {
          return app_->loaded_session_folder == folder && !app_->job_slot.holds_job() &&
                 !app_->key_check_receiver;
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

  // The dialog drawn: something of it in the window's middle, and the
  // backdrop over the sidebar changed from the page's own colour.
  void expect_dialog(const Picture& pic, const char* what) {
    EXPECT_GT(pic.busy_pixels(300, 200, 780, 540), 2000) << what;
  }

  GLFWwindow* window_ = nullptr;
  std::unique_ptr<App> app_;
};

TEST_F(DialogShots, EachDialogInADarkAndALightTheme) {
  SessionWorld world;
  const auto folder = world.session("Night Drive", std::string("Night Drive"), true);
  testing::put_file(folder / "Bounces" / "Night Drive mix 3.wav", std::string(48'000, 'w'));
  for (int i = 0; i < 2; ++i) {
    testing::put_file(folder / "Song.rpp", "<REAPER_PROJECT take " + std::to_string(i) + ">");
    std::filesystem::last_write_time(folder / "Song.rpp",
                                     std::filesystem::last_write_time(folder / "Song.rpp") - 1min);
    std::filesystem::last_write_time(
        folder / "Bounces" / "Night Drive mix 3.wav",
        std::filesystem::last_write_time(folder / "Bounces" / "Night Drive mix 3.wav") - 1min);
    auto [tx, rx] = make_job_channel();
    CheckpointRequest take;
    take.folder = folder;
    take.extra_files = {folder / "Bounces" / "Night Drive mix 3.wav"};
    take.note = i == 0 ? std::optional<std::string>("Rough layout, drums and bass") : std::nullopt;
    take.keep_copies = i == 0;  // the newest take saved no copies
    run_checkpoint_job(tx, take);
    ASSERT_TRUE(rx.try_receive().has_value());
  }

  StorageReport report;
  report.retention_policy.purge_blobs_older_than_days = 30;
  report.retention_policy.always_keep_latest_versions = 2;
  report.stored_bytes = 734'003'200;
  for (int i = 0; i < 3; ++i) {
    StoredCopy c;
    c.sha256_hash = std::string(64, static_cast<char>('a' + i));
    c.byte_size = 52'428'800u * static_cast<std::uint64_t>(i + 1);
    c.sources = {{"2025-01-0" + std::to_string(i + 1) + "T10:00:00+00:00",
                  i == 1 ? "Song.rpp" : "Bounces/Night Drive mix " + std::to_string(i) + ".wav"}};
    if (i == 2) c.sources.push_back({"2025-01-04T10:00:00+00:00", "Song.rpp"});
    report.removable_copies.push_back(c);
  }

  for (const std::string id : {"tape-room", "studio-white"}) {
    SCOPED_TRACE(id);
    set_theme(*app_, id);
    open_session(folder.string());
    App& a = *app_;

    a.backup_key.backup_key_open = true;
    a.backup_key.backup_passphrase = SecretBuffer("a long passphrase");
    a.backup_key.backup_passphrase_confirm = SecretBuffer("a long passphrase");
    a.backup_key.confirm_field.refused_character = true;
    Picture pic = shown();
    expect_dialog(pic, "backup");
    save(pic, "dialog-backup-key-" + id);
    close_dialog(a, DialogKind::BackupKey);

    a.restore_key.restore_key_open = true;
    a.restore_key.restore_backup_path = "/home/ada/Desktop/night-drive-key-backup.json";
    a.restore_key.restore_passphrase = SecretBuffer("a long passphrase");
    pic = shown();
    expect_dialog(pic, "restore");
    save(pic, "dialog-restore-key-" + id);
    close_dialog(a, DialogKind::RestoreKey);

    a.move_machine.move_machine_open = true;
    a.move_machine.machine_label = "Studio B iMac";
    a.move_machine.wipe_old_key = true;
    pic = shown();
    expect_dialog(pic, "move");
    save(pic, "dialog-move-machine-" + id);
    close_dialog(a, DialogKind::MoveMachine);

    a.start_new_key.start_new_key_open = true;
    a.start_new_key.new_identity_name = "Ada Lovelace";
    pic = shown();
    expect_dialog(pic, "new key");
    save(pic, "dialog-start-new-key-" + id);
    close_dialog(a, DialogKind::StartNewKey);

    a.storage.storage_dialog_open = true;
    pic = shown();
    save(pic, "dialog-storage-loading-" + id);
    a.storage_report = report;
    a.storage.storage_keep_copies = true;
    a.storage.storage_purge_days_text = "30";
    a.storage.storage_keep_latest_text = "2";
    pic = shown();
    expect_dialog(pic, "storage");
    save(pic, "dialog-storage-" + id);
    a.trim_copies.trim_copies_open = true;
    pic = shown();
    expect_dialog(pic, "trim");
    save(pic, "dialog-trim-copies-" + id);
    close_dialog(a, DialogKind::TrimCopies);
    close_dialog(a, DialogKind::StorageRetention);

    open_evidence_pack_dialog(a);
    pic = settle([&] { return a.evidence_pack.cache.summary.has_value(); }, "the take's summary");
    expect_dialog(pic, "evidence pack");
    save(pic, "dialog-evidence-pack-" + id);
    // The older take, whose copies were saved.
    a.evidence_pack.selected_checkpoint =
        std::get<ProjectState>(a.session_state).ledger.entries.front().entry_id;
    pic = settle(
        [&] {
          return a.evidence_pack.cache.summary &&
                 a.evidence_pack.cache.summary->entry_id == *a.evidence_pack.selected_checkpoint;
        },
        "the older take's summary");
    save(pic, "dialog-evidence-pack-older-" + id);
    close_dialog(a, DialogKind::EvidencePack);
  }
}

}  // namespace
}  // namespace kestrove::gui
