#pragma once
// The private folder for temporary files the application creates for itself.

#include <filesystem>

#include "platform/io_error.h"
#include "platform/result.h"

namespace kestrove {

// "$XDG_RUNTIME_DIR/kestrove-gui" when XDG_RUNTIME_DIR is an absolute path,
// else "kestrove-gui-<uid>" in $TMPDIR (when absolute) or /tmp. Created with
// mode 0700 when missing. An existing entry must be a folder (not a link)
// owned by this user; group and other access is taken away from it. Anything
// else is refused: another user must not be able to see or plant files in it.
Result<std::filesystem::path, IoError> private_temp_folder();

}  // namespace kestrove
