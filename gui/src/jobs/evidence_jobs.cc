#include "jobs/evidence_jobs.h"

namespace kestrove::gui {

// Not available yet: report so.
void run_build_pack_job(JobSender sender, std::filesystem::path /*folder*/,
                        std::string /*checkpoint*/, std::filesystem::path /*output_folder*/,
                        bool /*include_project_file*/, bool /*include_audio*/,
                        bool /*include_verify_txt*/) {
  sender.send(
      job_failure(JobResultKind::EvidencePackBuilt, JobError::message("not available yet")));
}

void run_preview_certificate_job(JobSender sender, std::filesystem::path /*folder*/,
                                 std::string /*checkpoint*/) {
  sender.send(
      job_failure(JobResultKind::CertificatePreviewOpened, JobError::message("not available yet")));
}

}  // namespace kestrove::gui
