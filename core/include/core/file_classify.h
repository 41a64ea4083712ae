#pragma once
// Which files of a session folder the system cares about, and the small
// file-system helpers shared by the object store's readers.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/content_reference.h"
#include "core/error.h"
#include "platform/result.h"

namespace kestrove {

// A file name's extension without its dot: the text after the last dot, when
// the name has a dot that is not its first character ("a.RPP" -> "RPP",
// "a." -> ""). ".kestrove" and ".." have none; neither has an extension that
// is not valid UTF-8.
std::optional<std::string> file_name_extension(std::string_view file_name);
std::optional<std::string> path_extension(const std::filesystem::path& path);

// The DAW whose project files carry `extension` (ASCII letters compared
// without case): "Reaper" for rpp, "Ableton Live" for als, ... Absent for an
// empty or unknown extension.
std::optional<std::string_view> daw_name_for_extension(std::string_view extension);

// The content type recorded for a captured file: daw_session for a DAW
// project, audio_bounce for wav/aiff/aif/flac/mp3/m4a/ogg, midi for mid/midi,
// otherwise other. Never stem.
ContentType classify_extension(std::string_view extension);

// A file or folder that was left out because it could not be looked at or
// listed, and why.
struct UnreadablePath {
  std::filesystem::path path;
  IoError error;
};

// The DAW project files directly inside `folder`, sorted by name as bytes.
// Subfolders and entries whose status can't be read (gone meanwhile, a
// dangling or looping link) are skipped; with `unreadable`, the entries named
// like project files among the latter are added to it. A folder that can't be
// opened fails with the context "failed to read project root {}"; an error
// while reading the listing fails with the system's error alone.
Result<std::vector<std::filesystem::path>, ContextError> list_daw_project_files(
    const std::filesystem::path& folder, std::vector<UnreadablePath>* unreadable = nullptr);

// Whether folder/name exists (links followed) and is not a directory. A name
// that is not one plain path component is never a file of the folder.
// CoreError::Io when its status can't be read for another reason than its
// absence.
Result<bool, CoreError> is_file_in(const std::filesystem::path& folder, std::string_view name);

// The total size of the regular files directly inside `folder`, leaving out
// subfolders, symbolic links and the object store's unfinished ".tmp-" files.
// A missing folder, or a path that is not a folder, totals 0. CoreError::Io
// naming the folder when it or an entry can't be read.
Result<std::uint64_t, CoreError> sum_file_sizes(const std::filesystem::path& folder);

// A stored copy that `names` does not list and that is still on disk: false
// for a listed name, otherwise is_file_in(objects_folder, name).
Result<bool, CoreError> is_unlisted_blob_present(const std::set<std::string>& names,
                                                 const std::filesystem::path& objects_folder,
                                                 std::string_view name);

// A byte count for people: "1023 B", "1.5 KB", "1024.0 KB", "1.0 MB", ...
// Steps of 1024, one decimal (ties to even), units up to TB.
std::string format_byte_size(std::uint64_t bytes);

}  // namespace kestrove
