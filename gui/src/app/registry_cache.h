#pragma once
// registry.json as last read. Each look compares the file's size,
// modification time and inode with those of the last read; when they differ
// the file is read again on a worker thread, and the last rows are given
// meanwhile.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/background_work.h"
#include "core/registry.h"

namespace kestrove::gui {

// What identifies one version of a file without reading it.
struct FileStamp {
  bool exists = false;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::uint64_t inode = 0;
  std::uint64_t device = 0;

  bool operator==(const FileStamp&) const = default;
};

// The stamp of one file, links followed: a file that is not there is a stamp
// that says so, and one that can't be looked at is nothing.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

class RegistryCache {
 public:
  // The registered sessions in file order (a registry that can't be read
  // gives none); null until the first read has arrived.
  const std::vector<RegistryEntry>* sessions();
  // Goes up by one with every read that arrives.
  std::uint64_t generation() const { return generation_; }
  // Whether a read runs on a worker thread.
  bool reading() const { return task_.running(); }

 private:
  struct Read {
    std::optional<FileStamp> stamp;  // as looked at before reading
    std::vector<RegistryEntry> rows;
  };
  std::optional<std::vector<RegistryEntry>> rows_;
  std::optional<FileStamp> stamp_;
  std::uint64_t generation_ = 0;
  BackgroundTask<Read> task_;
};

// The stamp of the registry file; nothing when the store root can't be
// found or the file can't be looked at.
std::optional<FileStamp> registry_stamp();

}  // namespace kestrove::gui
