#include "evidence/evidence_pack.h"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "core/hash.h"
#include "core/json.h"
#include "core/sha256.h"
#include "core/store_paths.h"
#include "core/time.h"
#include "core/utf8.h"
#include "evidence/certificate.h"
#include "evidence/pack_signature.h"
#include "evidence/pack_summary.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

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

// The length of the longest head of `text` of at most `max_bytes` bytes
// that ends at a character boundary, a stray byte counting as one character.
size_t prefix_within(std::string_view text, size_t max_bytes) {
  size_t end = 0;
  while (end < text.size()) {
    char32_t cp = 0;
    size_t len = utf8_decode(text, end, &cp);
    if (len == 0) len = 1;
    if (end + len > max_bytes) break;
    end += len;
  }
  return end;
}

// The pack is signed with `signing_key` and checked with the public key the
// manifest lists first for `contributor_id`: they must be the same key, or
// the pack would fail its own check.
Status<ContextError> check_signer_key(const ProjectState& state, std::string_view contributor_id,
                                      const SigningKey& signing_key) {
  const Contributor* listed = listed_contributor(state.manifest, contributor_id);
  if (listed == nullptr) {
    return fail(ContextError::message(
        fmt::format("contributor {} is not listed in this session's manifest, so the pack's own "
                    "signature could not be checked; no pack was built",
                    contributor_id)));
  }
  auto key = parse_verifying_key(listed->public_key);
  if (key.ok() && key->bytes() == signing_key.public_key()) return {};
  return fail(ContextError::message(fmt::format(
      "the signing key in the keyring for contributor {} is not the public key this session "
      "lists for it, so the pack's own signature would not verify; no pack was built",
      contributor_id)));
}

// Whether the saved copy of `file` still holds the bytes its take signed.
// Any failure to read it is "no".
bool saved_copy_matches(const fs::path& objects_dir, const PackFileInfo& file) {
  if (!saved_copy_present(objects_dir, file.sha256)) return false;
  auto hashed = hash_file(objects_dir / file.sha256);
  return hashed.ok() && hashed->sha256 == file.sha256;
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

std::string pack_copies_text(const std::vector<PackCopy>& copies) {
  JsonWriter w(JsonWriter::Style::Pretty);
  w.begin_object();
  w.key("copies");
  w.begin_array();
  for (const PackCopy& copy : copies) {
    w.begin_object();
    w.member_string("file", copy.file);
    w.key("content_ref");
    w.u64(copy.content_ref);
    w.end_object();
  }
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
  const size_t end = prefix_within(timestamp_local, 10);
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
  // The slug gives way, cut at a character boundary, so that the whole name
  // fits in the longest name a folder entry can have.
  constexpr size_t kMaxNameBytes = 255;
  constexpr std::string_view kSuffix = "_evidence";
  std::string slug = session_slug(title);
  const size_t room = kMaxNameBytes - 1 - date.size() - kSuffix.size();
  if (slug.size() > room) {
    slug.resize(prefix_within(slug, room));
    while (!slug.empty() && slug.back() == '-') slug.pop_back();
    if (slug.empty()) slug = "session";
  }
  return fmt::format("{}_{}{}", slug, date, kSuffix);
}

bool is_desktop_file_name(std::string_view name) {
  return name == ".DS_Store" || name == "Thumbs.db" || name == "desktop.ini" ||
         name.starts_with("._");
}

std::string pack_copy_name(std::string_view local_path) {
  const std::string name = file_name_text(local_path);
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    char32_t cp = 0;
    size_t len = utf8_decode(name, i, &cp);
    if (len == 0) len = 1;  // cannot happen: file_name_text repairs the text
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
      out += '-';
    } else {
      out.append(name, i, len);
    }
    i += len;
  }
  return out;
}

Result<bool, ContextError> copy_saved_file_into_pack(const fs::path& objects_dir,
                                                     const ContentReference& ref,
                                                     const fs::path& pack_folder,
                                                     PackFileList& files) {
  const std::string name = pack_copy_name(ref.storage.local_path);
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
  const auto os_failure = [&](IoError e) {
    return fail(ContextError(std::move(e)).context(copy_context));
  };
  auto source = open_regular_file(objects_dir / ref.sha256_hash);
  if (!source.ok()) return os_failure(std::move(source).error());
  const fs::path target = pack_folder / name;
  int raw;
  do {
    raw = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return os_failure(IoError::from_errno(errno));
  UniqueFd out(raw);

  // The bytes are fingerprinted as they are written: a stored copy that was
  // changed after its take was signed is not what the take signed.
  Sha256 hasher;
  std::vector<char> buffer(kHashBufferSize);
  for (;;) {
    const ssize_t n = ::read(source->get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_failure(IoError::from_errno(errno));
    if (n == 0) break;
    hasher.update(buffer.data(), static_cast<size_t>(n));
    auto w = write_all(out.get(), std::string_view(buffer.data(), static_cast<size_t>(n)));
    if (!w.ok()) return os_failure(std::move(w).error());
  }
  if (::close(out.release()) != 0) return os_failure(IoError::from_errno(errno));
  if (hex_lower(hasher.finish()) != ref.sha256_hash) {
    ::unlink(target.c_str());
    return false;
  }
  files.emplace_back(name, ref.sha256_hash);
  return true;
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

Result<PackSummary, ContextError> pack_certificate_summary(const ProjectState& state,
                                                           const EvidencePackOptions& options) {
  KS_ASSIGN_OR_RETURN(PackSummary summary, build_pack_summary(state, options.checkpoint));
  // As the builder decides it: switched on, the saved copy present, and its
  // bytes still the ones the take signed.
  const auto held = [&](std::optional<PackFileInfo>& info, bool switched_on) {
    if (!info) return;
    info->copy_available =
        switched_on && info->copy_available && saved_copy_matches(state.paths.objects_dir, *info);
  };
  held(summary.project_file, options.include_project_file);
  held(summary.audio_file, options.include_audio);
  return summary;
}

Result<BuiltEvidencePack, ContextError> build_evidence_pack(const ProjectState& state,
                                                            std::string_view contributor_id,
                                                            const SigningKey& signing_key,
                                                            const EvidencePackOptions& options,
                                                            const fs::path& output_folder) {
  const auto& entries = state.ledger.entries;
  size_t k = 0;
  while (k < entries.size() && entries[k].entry_id != options.checkpoint) ++k;
  if (k == entries.size()) return fail(ContextError::message(std::string(kCheckpointNotFound)));
  const LedgerEntry& checkpoint = entries[k];

  KS_ASSIGN_OR_RETURN(PackSummary summary, build_pack_summary(state, options.checkpoint));
  KS_TRY(check_signer_key(state, contributor_id, signing_key));

  // The copies to make, each with the summary's record of its file, and their
  // names checked against the pack's own files and each other before anything
  // is created: a later file of the same name would silently replace a copy
  // that is already listed.
  struct Copy {
    const ContentReference* ref;
    PackFileInfo* info;  // the same first reference of its type the summary describes
  };
  std::vector<Copy> copies;
  if (options.include_project_file) {
    if (const auto* ref = first_of_type(checkpoint, ContentType::DawSession)) {
      copies.push_back({ref, &*summary.project_file});
    }
  }
  if (options.include_audio) {
    if (const auto* ref = first_of_type(checkpoint, ContentType::AudioBounce)) {
      copies.push_back({ref, &*summary.audio_file});
    }
  }
  for (size_t i = 0; i < copies.size(); ++i) {
    const std::string name = pack_copy_name(copies[i].ref->storage.local_path);
    if (is_pack_own_file(name)) {
      return fail(ContextError::message(fmt::format(
          "{} can't be copied into the pack: the pack writes a file of that name itself", name)));
    }
    if (is_desktop_file_name(name)) {
      return fail(ContextError::message(
          fmt::format("{} can't be copied into the pack: desktops add and remove files of that "
                      "name by themselves, so a pack's check leaves them out",
                      name)));
    }
    if (i > 0 && !name.empty() && name == pack_copy_name(copies[0].ref->storage.local_path)) {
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

  // From here on a file's copy_available says whether the pack holds its
  // copy, which is what the certificate tells its reader: a file switched off
  // or left out reads "not included".
  for (std::optional<PackFileInfo>* info : {&summary.project_file, &summary.audio_file}) {
    if (*info) (*info)->copy_available = false;
  }
  PackFileList files;
  std::vector<std::string> left_out;
  std::vector<PackCopy> held;
  for (const Copy& copy : copies) {
    KS_ASSIGN_OR_RETURN(const bool copied,
                        copy_saved_file_into_pack(state.paths.objects_dir, *copy.ref, pack, files));
    copy.info->copy_available = copied;
    if (copied) {
      held.push_back(
          {files.back().first, static_cast<size_t>(copy.ref - checkpoint.content_refs.data())});
      continue;
    }
    left_out.push_back(fmt::format(
        "{} was left out: its saved copy no longer matches the fingerprint its take signed",
        pack_copy_name(copy.ref->storage.local_path)));
  }
  // Which file of the take each copy is: its name alone can't tell, since
  // files in different folders, or whose names differ only in control
  // characters, give copies of the same name.
  if (!held.empty()) {
    const fs::path copies_path = pack / "copies.json";
    auto written = write_file_atomic(copies_path, pack_copies_text(held));
    if (!written.ok()) {
      return fail(ContextError(std::move(written).error()).context("failed to write copies.json"));
    }
    KS_TRY(record_pack_file(pack, copies_path, files));
  }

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
    auto written =
        write_file_atomic(verify_path, compose_verify_txt(state, summary, contributor_id));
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
  return BuiltEvidencePack{pack, std::move(left_out)};
}

}  // namespace kestrove
