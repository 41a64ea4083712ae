#include "core/registry.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/path_bytes.h"
#include "core/store_file.h"
#include "core/utf8.h"

namespace kestrove {
namespace {

constexpr FieldSpec kRegistryFields[] = {
    {"schema_version", FieldPresence::Required},
    {"projects", FieldPresence::Required},
};
constexpr StructSpec kRegistrySpec{"Registry", kRegistryFields};

constexpr FieldSpec kEntryFields[] = {
    {"work_id", FieldPresence::Required},
    {"project_path", FieldPresence::Required},
    {"title", FieldPresence::Optional},
    {"registered_at", FieldPresence::Required},
    {"project_path_bytes", FieldPresence::ObjectOnly},
};
constexpr StructSpec kEntrySpec{"RegistryEntry", kEntryFields};

JsonStatus read_registry_entry(JsonReader& r, RegistryEntry& e) {
  // The folder's bytes, when the row has them, stand for it rather than
  // its text, wherever in the row they come.
  std::optional<std::string> bytes;
  KS_TRY(r.read_struct(kEntrySpec, [&](size_t i, JsonReader& in) -> JsonStatus {
    switch (i) {
      case 0:
        return assign(in.read_string(), e.work_id);
      case 1:
        return assign(in.read_string(), e.project_path);
      case 2:
        return read_opt_string(in, e.title);
      case 3:
        return assign(in.read_string(), e.registered_at);
      default: {
        KS_ASSIGN_OR_RETURN(const std::string encoded, in.read_string());
        KS_ASSIGN_OR_RETURN(bytes, decode_path_bytes(encoded, "project_path_bytes"));
        return {};
      }
    }
  }));
  if (bytes) e.project_path = std::move(*bytes);
  return {};
}

}  // namespace

std::string registry_text(const Registry& reg) {
  JsonWriter w(JsonWriter::Style::Pretty);
  w.begin_object();
  w.member_string("schema_version", reg.schema_version);
  w.key("projects");
  w.begin_array();
  for (const auto& e : reg.projects) {
    w.begin_object();
    // A folder whose path is not UTF-8 is written as its readable text, with
    // its bytes after the row's other keys.
    const std::optional<std::string> bytes = path_bytes_base64(e.project_path);
    w.member_string("work_id", e.work_id);
    w.member_string("project_path", bytes ? lossy_utf8(e.project_path) : e.project_path);
    w.key("title");
    w.opt_string(e.title);
    w.member_string("registered_at", e.registered_at);
    if (bytes) w.member_string("project_path_bytes", *bytes);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

JsonResult<Registry> parse_registry(std::string_view text) {
  JsonReader r(text);
  Registry reg;
  KS_TRY(r.read_struct(kRegistrySpec, [&](size_t i, JsonReader& in) -> JsonStatus {
    if (i == 0) return assign(in.read_string(), reg.schema_version);
    reg.projects.clear();
    return in.read_seq([&](JsonReader& el) -> JsonStatus {
      RegistryEntry e;
      KS_TRY(read_registry_entry(el, e));
      reg.projects.push_back(std::move(e));
      return {};
    });
  }));
  KS_TRY(r.end());
  return reg;
}

Result<Registry, CoreError> load_registry(const std::filesystem::path& path) {
  // Only a missing file means "no sessions yet"; any other failure to look
  // at it is an error, so a later save can't replace rows it couldn't read.
  // Links are not followed: a dangling one is no missing registry.
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    IoError e = IoError::from_errno(errno);
    if (e.not_found()) return Registry{};
    return fail(CoreError::io(path, std::move(e)));
  }
  auto text = read_store_text(path);
  if (!text.ok()) return fail(CoreError::io(path, std::move(text).error()));
  auto reg = parse_registry(*text);
  if (!reg.ok()) return fail(CoreError::malformed_registry(path, reg.error().message()));
  return std::move(reg).value();
}

Status<CoreError> save_registry(const std::filesystem::path& path, const Registry& registry) {
  return write_store_file(path, registry_text(registry));
}

}  // namespace kestrove
