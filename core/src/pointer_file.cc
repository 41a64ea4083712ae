/*
 * Writes and reads the small JSON file that ties a project folder to its work id.
 * write_pointer_file fills in the schema version and warning itself, builds the text and passes it
 * to write_file_atomic; read_pointer_file loads UTF-8 text and hands it to parse_pointer_file.
 * Both add the path to their errors.
 */
#include "core/pointer_file.h"

#include "core/store_file.h"
#include "core/utf8.h"
#include "platform/files.h"

namespace kestrove {
namespace {

// The order must match the `fields` array in parse_pointer_file, which is indexed by position in
// this table.
constexpr FieldSpec kPointerFields[] = {
    {"schema_version", FieldPresence::Required},
    {"work_id", FieldPresence::Required},
    {"warning", FieldPresence::Required},
};
constexpr StructSpec kPointerSpec{"ProjectPointer", kPointerFields};

}  // namespace

const std::string_view kPointerWarning =
    "This file links this folder to its signed kestrove checkpoint history, which is stored "
    "centrally at ~/.kestrove/projects/<work_id>/ rather than in this folder. Do NOT delete, "
    "rename, or edit it, and make sure it's included in any backup or sync of this folder "
    "\xE2\x80\x94 without it, Quillcast cannot find this project's history from here. Build an "
    "Evidence pack of the newest take from the session page anytime to create a portable, "
    "independently verifiable copy of the full history that does not depend on this file or "
    "your home directory.";

std::string pointer_file_text(const ProjectPointer& p) {
  JsonWriter w(JsonWriter::Style::Pretty);
  w.begin_object();
  w.member_string("schema_version", p.schema_version);
  w.member_string("work_id", p.work_id);
  w.member_string("warning", p.warning);
  w.end_object();
  return w.take();
}

JsonResult<ProjectPointer> parse_pointer_file(std::string_view text) {
  JsonReader r(text);
  ProjectPointer p;
  KS_TRY(r.read_struct(kPointerSpec, [&](size_t i, JsonReader& in) -> JsonStatus {
    // With three rows in the table, i stays within 0 to 2; a new row needs a new pointer here, or
    // the lookup runs past the array.
    std::string* fields[] = {&p.schema_version, &p.work_id, &p.warning};
    return assign(in.read_string(), *fields[i]);
  }));
  KS_TRY(r.end());
  return p;
}

Result<ProjectPointer, ContextError> read_pointer_file(const std::filesystem::path& path) {
  auto text = read_utf8_file(path);
  if (!text.ok()) {
    return fail(ContextError(std::move(text).error())
                    .context("failed to read pointer file " + path_text(path)));
  }
  auto p = parse_pointer_file(*text);
  if (!p.ok()) {
    // A parse failure gets a hint about hand edits, while a read failure above doesn't, so the two
    // can be told apart.
    return fail(ContextError::message(p.error().message())
                    .context("pointer file " + path_text(path) +
                             " is malformed (if it was hand-edited, that's likely why)"));
  }
  return std::move(p).value();
}

Status<ContextError> write_pointer_file(const std::filesystem::path& path,
                                        std::string_view work_id) {
  // The warning is there for whoever opens the file; parsing reads the field but doesn't compare
  // it with kPointerWarning.
  const ProjectPointer p{"0.2", std::string(work_id), std::string(kPointerWarning)};
  if (auto s = write_file_atomic(path, pointer_file_text(p)); !s.ok()) {
    return fail(ContextError(std::move(s).error())
                    .context("failed to write pointer file " + path_text(path)));
  }
  return {};
}

}  // namespace kestrove
