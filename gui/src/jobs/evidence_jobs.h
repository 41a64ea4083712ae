#pragma once
// Building an evidence pack for one take, and previewing its certificate.

#include <filesystem>
#include <string>
#include <string_view>

#include "jobs/job_protocol.h"

namespace kestrove::gui {

// Builds the pack of the take `checkpoint` (an entry_id) inside
// `output_folder`; sends JobResult::EvidencePackBuilt with the pack folder.
void run_build_pack_job(JobSender sender, std::filesystem::path folder, std::string checkpoint,
                        std::filesystem::path output_folder, bool include_project_file,
                        bool include_audio, bool include_verify_txt);

// Writes the take's certificate, as a pack built with these two switches
// would hold it, into the application's private temporary folder and hands
// it to the desktop's PDF viewer, without waiting for the viewer to close;
// sends JobResult::CertificatePreviewOpened.
void run_preview_certificate_job(JobSender sender, std::filesystem::path folder,
                                 std::string checkpoint, bool include_project_file,
                                 bool include_audio);

// The preview's file name for a take: "evidence-certificate-preview-{}.pdf"
// with the entry_id when it has the shape of an id (8-4-4-4-12 hexadecimal
// digits), else with the SHA-256 of the id, so no other text reaches a path.
std::string certificate_preview_name(std::string_view entry_id);

}  // namespace kestrove::gui
