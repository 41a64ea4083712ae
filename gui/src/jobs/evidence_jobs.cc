/*
 * Builds the evidence pack of one take, or shows its certificate in the desktop's viewer, and
 * sends one result either way. Both jobs turn their switches into EvidencePackOptions and load the
 * session's state anew from its folder, so nothing is carried over from an earlier job. Building
 * needs a signing key that matches one of the session's contributors; the preview is made without
 * a key. The helpers return errors as values, and the job functions turn them into the result that
 * is sent.
 */
#include "jobs/evidence_jobs.h"

#include <utility>

#include <fmt/format.h>

#include "core/key_store.h"
#include "core/keys.h"
#include "core/project_state.h"
#include "core/sha256.h"
#include "core/time.h"
#include "core/utf8.h"
#include "evidence/certificate.h"
#include "evidence/evidence_pack.h"
#include "evidence/pack_summary.h"
#include "jobs/job_protocol.h"
#include "jobs/store_updates.h"
#include "platform/opener.h"
#include "platform/temp_folder.h"

namespace kestrove::gui {
namespace {

bool is_hex_lower(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// 8-4-4-4-12 hexadecimal digits (either case), as this system writes ids.
bool is_uuid_shaped(std::string_view id) {
  // The dashes follow from the group lengths: 8 digits put the first at index 8, four more digits
  // put the next at 13, then 18 and 23. The 32 digits and 4 dashes make 36 characters, and
  // checking that first keeps the loop to the positions listed.
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!is_hex_lower(c) && !(c >= 'A' && c <= 'F')) {
      return false;
    }
  }
  return true;
}

// The state comes first because its manifest lists the contributors among whom the key is looked
// up. The build time is noted only after the build has succeeded, so a failed build never adds one
// to the list.
Result<BuiltEvidencePack, ContextError> build_pack(const std::filesystem::path& folder,
                                                   const EvidencePackOptions& options,
                                                   const std::filesystem::path& output) {
  KS_ASSIGN_OR_RETURN(const ProjectState state, load_project_state(folder));
  KS_ASSIGN_OR_RETURN(SigningIdentity identity, find_signing_key(state.manifest.contributors));
  // The key text is wiped once parsed, the parsed key when this returns.
  auto parsed = parse_signing_key(identity.private_key.view());
  // Wiped before the parse result is looked at, so the key text is gone on the failing path too.
  wipe_secret(identity.private_key);
  if (!parsed.ok()) return fail(ContextError(std::move(parsed).error()));
  const SigningKey key = std::move(parsed).value();

  KS_ASSIGN_OR_RETURN(
      BuiltEvidencePack pack,
      build_evidence_pack(state, identity.contributor.contributor_id, key, options, output));

  // The build time goes into config.json as it is now. A failure here leaves
  // the pack as built: only the time is missing from the list.
  const std::string built_at = format_utc_rfc3339(now_timestamp());
  (void)update_project_config(
      state.paths, [&](ProjectConfig& config) { config.evidence_pack_builds.push_back(built_at); });
  return pack;
}

// The PDF is written in full before the viewer is asked to open it. It is not deleted here,
// because the viewer may still be reading it after this returns.
Status<ContextError> preview_certificate(const std::filesystem::path& folder,
                                         const EvidencePackOptions& options) {
  const std::string& entry_id = options.checkpoint;
  KS_ASSIGN_OR_RETURN(const ProjectState state, load_project_state(folder));
  KS_ASSIGN_OR_RETURN(const PackSummary summary, pack_certificate_summary(state, options));

  auto temp = private_temp_folder();
  if (!temp.ok()) return fail(ContextError(std::move(temp).error()));
  // The name depends on the take alone, so previewing the same take again with other switches aims
  // at the same path.
  const std::filesystem::path preview = temp.value() / certificate_preview_name(entry_id);
  KS_TRY(write_certificate_pdf(preview, summary));

  if (auto opened = open_with_desktop(preview); !opened.ok()) {
    return fail(ContextError(std::move(opened).error()));
  }
  return {};
}

}  // namespace

// Letter case is kept, so one id written in upper and in lower case gives two names.
std::string certificate_preview_name(std::string_view entry_id) {
  // Any other text is replaced by its fingerprint, so each take still has
  // one fixed preview file.
  const std::string id = is_uuid_shaped(entry_id) ? std::string(entry_id) : sha256_hex(entry_id);
  return "evidence-certificate-preview-" + id + ".pdf";
}

void run_build_pack_job(JobSender sender, std::filesystem::path folder, std::string checkpoint,
                        std::filesystem::path output_folder, bool include_project_file,
                        bool include_audio, bool include_verify_txt) {
  EvidencePackOptions options;
  options.checkpoint = std::move(checkpoint);
  options.include_project_file = include_project_file;
  options.include_audio = include_audio;
  options.include_verify_txt = include_verify_txt;
  auto built = build_pack(folder, options, output_folder);
  if (!built.ok()) {
    sender.send(JobResult::EvidencePackBuilt{fail(std::move(built).error()), std::nullopt});
    return;
  }
  BuiltEvidencePack pack = std::move(built).value();
  // A copy left out is named where the user looks (the status line's
  // detail) and where the program's warnings go.
  std::optional<std::string> detail;
  // Two lines "a" and "b" give the detail "a", a line break, then "b". With nothing left out the
  // detail stays empty as an optional, which differs from an empty text.
  for (const std::string& line : pack.left_out) {
    print_warning(fmt::format("evidence pack {}: {}", path_text(pack.folder), line));
    detail = detail ? *detail + "\n" + line : line;
  }
  // The folder can be moved out only now, since the loop above still prints it with each warning.
  sender.send(JobResult::EvidencePackBuilt{std::move(pack.folder), std::move(detail)});
}

void run_preview_certificate_job(JobSender sender, std::filesystem::path folder,
                                 std::string checkpoint, bool include_project_file,
                                 bool include_audio) {
  // This job has no switch for the verify text, so that option keeps its default.
  EvidencePackOptions options;
  options.checkpoint = std::move(checkpoint);
  options.include_project_file = include_project_file;
  options.include_audio = include_audio;
  auto previewed = preview_certificate(folder, options);
  if (!previewed.ok()) {
    sender.send(JobResult::CertificatePreviewOpened{fail(std::move(previewed).error())});
    return;
  }
  sender.send(JobResult::CertificatePreviewOpened{JobStatus{}});
}

}  // namespace kestrove::gui
