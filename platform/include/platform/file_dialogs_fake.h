#pragma once
// A stand-in for the desktop's file choosers: no window opens, each call
// takes the next scripted answer and is noted with its request.
//
// Answers come from the queue filled with answer()/cancel()/fail(), or, when
// the stand-in was made with an answers file, from that file's lines: the
// n-th call answers with the n-th line (without its line break), an empty
// line cancels. The file is read again on every call, so a test driving the
// program may add lines while it runs. Calls beyond the last answer cancel.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/file_dialogs.h"

namespace kestrove {

class ScriptedFileDialogs final : public FileDialogs {
 public:
  enum class Kind { Folder, Open, Save };
  struct Call {
    Kind kind;
    FileDialogRequest request;
  };

  ScriptedFileDialogs() = default;
  explicit ScriptedFileDialogs(std::filesystem::path answers_file);

  FileDialogResult pick_folder(const FileDialogRequest& request) override;
  FileDialogResult open_file(const FileDialogRequest& request) override;
  FileDialogResult save_file(const FileDialogRequest& request) override;

  void answer(std::filesystem::path chosen);
  void cancel();
  void fail(std::string message);

  std::vector<Call> calls() const;

 private:
  FileDialogResult take(Kind kind, const FileDialogRequest& request);

  mutable std::mutex mu_;
  std::optional<std::filesystem::path> answers_file_;
  std::vector<std::variant<std::optional<std::filesystem::path>, FileDialogError>> queue_;
  std::size_t next_ = 0;
  std::vector<Call> calls_;
};

}  // namespace kestrove
