#include "app/registry_cache.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/registry_ops.h"
#include "core/store_paths.h"

namespace kestrove::gui {

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return FileStamp{};
    return std::nullopt;
  }
  FileStamp stamp;
  stamp.exists = true;
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  stamp.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.inode = static_cast<std::uint64_t>(st.st_ino);
  stamp.device = static_cast<std::uint64_t>(st.st_dev);
  return stamp;
}

std::optional<FileStamp> registry_stamp() {
  auto path = registry_path();
  if (!path.ok()) return std::nullopt;
  return file_stamp(path.value());
}

const std::vector<RegistryEntry>* RegistryCache::sessions() {
  if (auto read = task_.try_take()) {
    rows_ = std::move(read->rows);
    stamp_ = read->stamp;
    ++generation_;
  }
  // A file that can't be looked at keeps the rows of the read that found it
  // so, until it can be looked at again.
  const std::optional<FileStamp> now = registry_stamp();
  const bool changed = !rows_ || now != stamp_;
  if (changed && !task_.running()) {
    task_.start(
        [] {
          Read read;
          read.stamp = registry_stamp();  // before the read: a later change reads again
          auto rows = list_registered_projects();
          if (rows.ok()) read.rows = std::move(rows).value();
          return read;
        },
        [] { return Read{}; });
  }
  return rows_ ? &*rows_ : nullptr;
}

}  // namespace kestrove::gui
