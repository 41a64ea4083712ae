#include "evidence/evidence_pack.h"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <system_error>

#include "core/json.h"
#include "core/sha256.h"
#include "core/store_paths.h"
#include "core/time.h"
#include "core/utf8.h"
#include "evidence/certificate.h"
#include "evidence/pack_signature.h"
#include "evidence/pack_summary.h"
#include "platform/files.h"

namespace kestrove {

namespace fs = std::filesystem;

namespace {

bool is_numeric(UChar32 c) {
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

ContextError io_failure(const std::error_code& ec, std::string context) {
  return ContextError(IoError::from_errno(ec.value())).context(std::move(context));
}

const ContentReference* first_of_type(const LedgerEntry& entry, ContentType type) {
  for (const auto& ref : entry.content_refs) {
    if (ref.content_type == type) return &ref;
  }
  return nullptr;
}

bool is_pack_own_file(std::string_view name) {
  for (const auto own : kPackOwnFiles) {
    if (name == own) return true;
  }
  return false;
}

}  // namespace

std::string export_bundle_text(const ExportBundle& bundle) {
  JsonWriter w(JsonWriter::Style::Pretty);
  w.begin_object();
  w.member_string("schema_version", bundle.schema_version);
  w.member_string("exported_at", bundle.exported_at);
  w.key("manifest");
  serialize_work_manifest(bundle.manifest, w);
  w.key("entries");
  w.begin_array();
  for (const auto& entry : bundle.entries) write_ledger_entry(w, entry);
  w.end_array();
  w.end_object();
  return w.take();
}

std::string session_slug(const std::optional<std::string>& title) {
  const std::string_view source = title ? std::string_view(*title) : "session";
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(source.data(), static_cast<int32_t>(source.size())));
  // Root locale: the full mapping with its context rules (a final capital
  // sigma becomes "ς"), and no language's special cases.
  u.toLower(icu::Locale::getRoot());

  std::string slug;
  bool pending_dash = false;  // a run of replaced characters since the last kept one
  for (int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    i += U16_LENGTH(c);
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || is_numeric(c)) {
      if (pending_dash && !slug.empty()) slug += '-';
      pending_dash = false;
      utf8_append(slug, static_cast<char32_t>(c));
    } else {
      pending_dash = true;
    }
  }
  return slug.empty() ? "session" : slug;
}

std::string pack_folder_name(const std::optional<std::string>& title,
                             std::string_view timestamp_local) {
  // The calendar date at the head of the time text, never cut inside a
  // character.
  size_t end = 0;
  while (end < timestamp_local.size()) {
    char32_t cp = 0;
    size_t len = utf8_decode(timestamp_local, end, &cp);
    if (len == 0) len = 1;  // a stray byte counts as one character
    if (end + len > 10) break;
    end += len;
  }
  std::string date;
  for (size_t i = 0; i < end;) {
    char32_t cp = 0;
    size_t len = utf8_decode(timestamp_local, i, &cp);
    if (len == 0) len = 1;
    const char c = timestamp_local[i];
    const bool keep = len == 1 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                   (c >= '0' && c <= '9') || c == '-');
    date += keep ? c : '-';
    i += len;
  }
  return fmt::format("{}_{}_evidence", session_slug(title), date);
}

Status<ContextError> copy_saved_file_into_pack(const fs::path& objects_dir,
                                               const ContentReference& ref,
                                               const fs::path& pack_folder, PackFileList& files) {
  const std::string name = file_name_text(ref.storage.local_path);
  // Both texts come from the ledger: neither reaches a path unless it is
  // exactly one plain component (the hash, an object name).
  if (!saved_copy_present(objects_dir, ref.sha256_hash)) {
    return fail(ContextError::message(fmt::format(
        "{} was chosen for inclusion, but its saved copy is no longer available", name)));
  }
  const std::string copy_context = fmt::format("failed to copy {} into the pack", name);
  if (!is_plain_component(name)) {
    return fail(ContextError::message("the recorded file name is not a plain file name")
                    .context(copy_context));
  }
  std::error_code ec;
  fs::copy_file(objects_dir / ref.sha256_hash, pack_folder / name,
                fs::copy_options::overwrite_existing, ec);
  if (ec) return fail(io_failure(ec, copy_context));
  files.emplace_back(name, ref.sha256_hash);
  return {};
}

Status<ContextError> record_pack_file(const fs::path& pack_folder, const fs::path& file_path,
                                      PackFileList& files) {
  auto bytes = read_file(file_path);
  if (!bytes.ok()) {
    return fail(ContextError(std::move(bytes).error())
                    .context(fmt::format("failed to read back {}", path_text(file_path))));
  }
  // The path below the pack folder, component by component; the whole path
  // when it does not lie there.
  auto f = file_path.begin();
  bool under = true;
  for (auto p = pack_folder.begin(); p != pack_folder.end(); ++p, ++f) {
    if (f == file_path.end() || *f != *p) {
      under = false;
      break;
    }
  }
  fs::path relative;
  if (under) {
    for (; f != file_path.end(); ++f) relative /= *f;
  } else {
    relative = file_path;
  }
  files.emplace_back(path_text(relative), sha256_hex(*bytes));
  return {};
}

Result<fs::path, ContextError> build_evidence_pack(const ProjectState& state,
                                                   std::string_view contributor_id,
                                                   const SigningKey& signing_key,
                                                   const EvidencePackOptions& options,
                                                   const fs::path& output_folder) {
  const auto& entries = state.ledger.entries;
  size_t k = 0;
  while (k < entries.size() && entries[k].entry_id != options.checkpoint) ++k;
  if (k == entries.size()) return fail(ContextError::message(std::string(kCheckpointNotFound)));
  const LedgerEntry& checkpoint = entries[k];

  KS_ASSIGN_OR_RETURN(const PackSummary summary, build_pack_summary(state, options.checkpoint));

  // The copies to make, and their names checked against the pack's own files
  // and each other before anything is created: a later file of the same name
  // would silently replace a copy that is already listed.
  std::vector<const ContentReference*> copies;
  if (options.include_project_file) {
    if (const auto* ref = first_of_type(checkpoint, ContentType::DawSession)) copies.push_back(ref);
  }
  if (options.include_audio) {
    if (const auto* ref = first_of_type(checkpoint, ContentType::AudioBounce))
      copies.push_back(ref);
  }
  for (size_t i = 0; i < copies.size(); ++i) {
    const std::string name = file_name_text(copies[i]->storage.local_path);
    if (is_pack_own_file(name)) {
      return fail(ContextError::message(fmt::format(
          "{} can't be copied into the pack: the pack writes a file of that name itself", name)));
    }
    if (i > 0 && !name.empty() && name == file_name_text(copies[0]->storage.local_path)) {
      return fail(ContextError::message(fmt::format(
          "{} can't be copied into the pack: the project file and the audio file have the same "
          "name",
          name)));
    }
  }

  const fs::path pack =
      output_folder / pack_folder_name(state.manifest.title, checkpoint.timestamp_local);
  const auto already_exists = [&] {
    return ContextError::message(fmt::format(
        "{} already exists. Remove or rename it, or build the pack again once it's out of the way.",
        path_text(pack)));
  };
  std::error_code ec;
  const auto existing = fs::symlink_status(pack, ec).type();
  if (existing != fs::file_type::not_found && existing != fs::file_type::none) {
    return fail(already_exists());
  }
  const std::string create_context = fmt::format("failed to create {}", path_text(pack));
  if (!output_folder.empty()) {
    fs::create_directories(output_folder, ec);
    if (ec) return fail(io_failure(ec, create_context));
  }
  // The last step creates the pack folder itself and fails when something
  // took its name since the check above.
  if (!fs::create_directory(pack, ec)) {
    if (ec && ec != std::errc::file_exists) return fail(io_failure(ec, create_context));
    return fail(already_exists());
  }

  PackFileList files;
  for (const auto* ref : copies)
    KS_TRY(copy_saved_file_into_pack(state.paths.objects_dir, *ref, pack, files));

  {
    ExportBundle bundle;
    bundle.exported_at = now_local_rfc3339();
    bundle.manifest = state.manifest;
    bundle.entries.assign(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(k + 1));
    const fs::path ledger_path = pack / "ledger.json";
    auto written = write_file_atomic(ledger_path, export_bundle_text(bundle));
    if (!written.ok()) {
      return fail(with_context(CoreError::io(ledger_path, std::move(written).error()),
                               "failed to write ledger.json"));
    }
    KS_TRY(record_pack_file(pack, ledger_path, files));
  }

  const fs::path certificate_path = pack / "certificate.pdf";
  KS_TRY(write_certificate_pdf(certificate_path, summary));
  KS_TRY(record_pack_file(pack, certificate_path, files));

  if (options.include_verify_txt) {
    const fs::path verify_path = pack / "verify.txt";
    auto written = write_file_atomic(verify_path, compose_verify_txt(state, summary));
    if (!written.ok()) {
      return fail(ContextError(std::move(written).error()).context("failed to write verify.txt"));
    }
    KS_TRY(record_pack_file(pack, verify_path, files));
  }

  const FileListSignature signed_list = sign_file_list_digest(files, signing_key);
  PackSignature signature{signed_list.digest, signed_list.signature, std::string(contributor_id)};
  auto written = write_file_atomic(pack / "signature.json", compose_signature_json(signature));
  if (!written.ok()) {
    return fail(ContextError(std::move(written).error()).context("failed to write signature.json"));
  }
  return pack;
}

}  // namespace kestrove
