#pragma once
// Building an evidence pack for one take, and previewing its certificate.

#include <filesystem>
#include <string>

#include "jobs/job_protocol.h"

namespace kestrove::gui {

// Builds the pack of the take `checkpoint` (an entry_id) inside
// `output_folder`; sends JobResult::EvidencePackBuilt with the pack folder.
void run_build_pack_job(JobSender sender, std::filesystem::path folder, std::string checkpoint,
                        std::filesystem::path output_folder, bool include_project_file,
                        bool include_audio, bool include_verify_txt);

// Writes the take's certificate into the temporary folder and opens it in
// the PDF viewer; sends JobResult::CertificatePreviewOpened.
void run_preview_certificate_job(JobSender sender, std::filesystem::path folder,
                                 std::string checkpoint);

}  // namespace kestrove::gui
