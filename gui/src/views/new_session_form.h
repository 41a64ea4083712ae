#pragma once
// The new-session wizard's two steps: choosing a folder and a credit name,
// then, when the folder holds several project files, keeping them together or
// giving one of them a subfolder and a session of its own.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrove::gui {

struct NewSessionForm {
  bool open = false;  // the first step is shown
  std::string credit_name;
  std::string session_name;  // blank: no title
  std::optional<std::filesystem::path> folder;
  bool save_copies = true;
};

struct KeepOrSplitForm {
  bool keep_or_split_open = false;  // the second step is shown
  std::vector<std::filesystem::path> found_project_files;
  // 0 keeps every file in one session; k gives the k-th file its own.
  std::size_t split_choice = 0;
  std::string subdirectory_name;
};

}  // namespace kestrove::gui
