#pragma once
// The one message a background job sends back, the byte naming the session
// page's running job, and the error value a job fails with.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/chain_verify.h"
#include "core/error.h"
#include "core/manifest_head.h"
#include "core/project_init.h"
#include "jobs/payloads.h"
#include "platform/result.h"

namespace kestrove::gui {

// A job's error: a root cause (a CoreError, an operating-system error or a
// plain message) with the context texts the job put around it.
using JobError = ContextError;

// The outermost context text alone, or the root message when there is none.
std::string error_short_form(const JobError& error);
// Every context text from the outermost inwards, each followed by ": ", then
// the root message and the messages of its own causes the same way: one line.
std::string error_full_form(const JobError& error);

// Which of the session page's jobs runs, for its busy text; None when none.
enum class JobKind : std::uint8_t {
  Sign = 0,
  Verify = 1,
  MoveMachine = 2,
  StartNewKey = 3,
  BackupKey = 4,
  RestoreKey = 5,
  StopTracking = 6,
  Rename = 7,
  CheckStorage = 8,
  SaveStorageSettings = 9,
  RemoveCopies = 10,
  PreviewCertificate = 11,
  BuildEvidencePack = 12,
  Relink = 13,
  RemoveFromList = 14,
  None = 255,
};

constexpr std::uint8_t job_kind_byte(JobKind kind) { return static_cast<std::uint8_t>(kind); }

// The variants of JobResult, in the order of its alternatives.
enum class JobResultKind : std::uint8_t {
  Checkpointed,
  ProjectVerified,
  ProjectDeleted,
  KeyRotated,
  IdentityRecovered,
  KeyBackupSaved,
  KeyRestored,
  ProjectRenamed,
  FolderScanned,
  ProjectCreated,
  ProjectOpened,
  StorageReport,
  StorageSettingsSaved,
  CopiesRemoved,
  CertificatePreviewOpened,
  EvidencePackBuilt,
  ProjectRelinked,
  ProjectUntracked,
  AllVerified,
  LedgerEndAccepted,
};

inline constexpr std::size_t kJobResultVariants = 20;

// A status message and its detail lines, as a take or a key job words them.
struct JobMessage {
  std::string message;
  std::string detail;

  bool operator==(const JobMessage&) const = default;
};

template <class T>
using JobOutcome = Result<T, JobError>;
using JobStatus = Status<JobError>;

// One variant per kind of job. Every variant but AllVerified holds its
// success payload or the error that ended the job.
struct JobResult {
  struct Checkpointed {
    JobOutcome<JobMessage> result;
  };
  struct ProjectVerified {
    JobOutcome<VerifyReport> result;
  };
  struct ProjectDeleted {
    JobStatus result;
    // Lines naming signing keys that could not be deleted, when there were any.
    std::optional<std::string> detail;
  };
  struct KeyRotated {
    JobOutcome<JobMessage> result;
  };
  struct IdentityRecovered {
    JobOutcome<JobMessage> result;
  };
  struct KeyBackupSaved {
    JobOutcome<std::filesystem::path> result;  // the backup file written
  };
  struct KeyRestored {
    JobOutcome<bool> result;  // the key was already present
  };
  struct ProjectRenamed {
    JobOutcome<std::string> result;  // the new name, trimmed
  };
  struct FolderScanned {
    // The folder that was scanned (empty when the job stopped without
    // reporting).
    std::filesystem::path folder;
    JobOutcome<std::vector<std::filesystem::path>> result;  // its DAW project files
  };
  struct ProjectCreated {
    JobOutcome<InitOutcome> result;
  };
  struct ProjectOpened {
    JobOutcome<std::string> result;  // the session folder's path, byte for byte
  };
  struct StorageReport {
    JobOutcome<kestrove::gui::StorageReport> result;
  };
  struct StorageSettingsSaved {
    JobStatus result;
  };
  struct CopiesRemoved {
    JobOutcome<std::uint64_t> result;  // bytes freed
  };
  struct CertificatePreviewOpened {
    JobStatus result;
  };
  struct EvidencePackBuilt {
    JobOutcome<std::filesystem::path> result;  // the pack folder
    // Lines naming the copies left out of the pack, when there were any.
    std::optional<std::string> detail;
  };
  struct ProjectRelinked {
    JobOutcome<std::string> result;  // the session's new folder's path, byte for byte
  };
  struct ProjectUntracked {
    JobStatus result;
  };
  struct AllVerified {
    VerifyAllSummary summary;
  };
  struct LedgerEndAccepted {
    // The recorded head that was given up, or nothing when the ledger already
    // held it.
    JobOutcome<std::optional<ManifestHeadGap>> result;
  };

  using Value =
      std::variant<Checkpointed, ProjectVerified, ProjectDeleted, KeyRotated, IdentityRecovered,
                   KeyBackupSaved, KeyRestored, ProjectRenamed, FolderScanned, ProjectCreated,
                   ProjectOpened, StorageReport, StorageSettingsSaved, CopiesRemoved,
                   CertificatePreviewOpened, EvidencePackBuilt, ProjectRelinked, ProjectUntracked,
                   AllVerified, LedgerEndAccepted>;

  template <class V>
  requires std::is_constructible_v<Value, V&&> JobResult(V&& v) : value(std::forward<V>(v)) {}

  JobResultKind kind() const { return static_cast<JobResultKind>(value.index()); }
  // The error this result carries, or null for a success (and for AllVerified,
  // which has no error case).
  const JobError* error() const;

  template <class V>
  const V* get_if() const {
    return std::get_if<V>(&value);
  }
  template <class V>
  V* get_if() {
    return std::get_if<V>(&value);
  }

  Value value;
  // The session folder whose page started the job, when it is one session's
  // job (a verification names the session it judged): the result belongs to
  // that session's page. Filled in by the job slot as the result is taken.
  std::optional<std::string> session_folder;
};

static_assert(std::variant_size_v<JobResult::Value> == kJobResultVariants);

// A result of the given variant holding `error`. AllVerified, which has no
// error case, gets a summary that is not a full sweep and names the error
// among its failures.
JobResult job_failure(JobResultKind kind, JobError error);

}  // namespace kestrove::gui
