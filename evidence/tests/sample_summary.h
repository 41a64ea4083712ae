/*
 * Gives a fixed PackSummary for one take, with display texts and raw values side by side. The
 * texts are written out by hand, not derived from the values, so a change to one has to be carried
 * over to the others.
 */
#pragma once
// A realistic summary of one take, as the pack builder would make it.

#include <string>

#include "evidence/pack_summary.h"

namespace kestrove::testing {

inline PackSummary sample_summary() {
  PackSummary s;
  s.entry_id = "6f1c2a9e-3b7d-4e21-9a55-0c8f7d3e1b42";
  // The same id as SessionFixture::kWorkId.
  s.work_id = "b3e0d5c1-7a24-4f6e-8d19-2c5a6e9f0b73";
  s.take_label = "Take 12 · 14 Mar 2025, 16:05";
  s.timestamp_local = "2025-03-14T16:05:09.123+01:00";
  s.files_line = "2 files · 48.3 MB";
  s.chain_status = "verified, no gaps";
  s.signers_line = "1 signer";
  s.signer_name = "Maya Lindqvist";
  s.key_created = "2 Jan 2025, 09:07";
  // Repeats the time in take_label, signer_name and key_created word for word.
  s.statement =
      "On 14 Mar 2025, 16:05, Maya Lindqvist held these exact files, signed with a key created on "
      "2 Jan 2025, 09:07. Any change to them after that date breaks the signature — so this is "
      "what the work looked like before anything else existed.";
  s.project_file = PackFileInfo{"Night Drive.als",
                                "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
                                183'402, true};
  s.audio_file = PackFileInfo{"Night Drive (bounce).wav",
                              "2c26b46b68ffc68ff99b453c1d30413413422d706483bfa0f98a5e886266e7ae",
                              50'645'123, false};
  // Positions count from 0 and takes from 1, so take 12 stands at 11.
  s.causal_position = 11;
  s.take_number = 12;
  s.chain_verified = true;
  s.signer_id = "c0000000-0000-4000-8000-000000000000";
  s.signer_key_fingerprint = "5b0e9a3fd11c4a77e2c86f0b9d13a4c2e7f18a6b3c9d0e2f41a5b6c7d8e9f012";
  return s;
}

}  // namespace kestrove::testing
