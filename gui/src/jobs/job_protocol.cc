/*
 * Carries results from background tasks to the event loop and serves the jobs' printed lines.
 * start_job_body makes a channel, leaves the receiving end in a JobSlot and gives the sending end
 * to a new task. run_job_body then sees to it that a body which throws or stays silent still
 * produces a result, and the loop collects it through try_receive. JobSlot takes no lock, so one
 * thread must own it, while senders may be used from workers. Printing goes through two
 * process-wide streams under one mutex.
 */
#include "jobs/job_protocol.h"

#include <exception>
#include <iostream>
#include <mutex>

namespace kestrove::gui {

// ---- the error value and the result ----

std::string error_short_form(const JobError& error) {
  if (!error.contexts().empty()) return error.contexts().front();
  return error.root_message();
}

std::string error_full_form(const JobError& error) { return error.display(); }

// Apart from AllVerified, each kind of result has a `result` member, and a new kind without one
// fails to compile here. A check of all sessions that couldn't finish therefore gives null; its
// failure is found in the summary.
const JobError* JobResult::error() const {
  return std::visit(
      [](const auto& v) -> const JobError* {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, AllVerified>) {
          return nullptr;
        } else {
          return v.result.ok() ? nullptr : &v.result.error();
        }
      },
      value);
}

// The error is wrapped in the result type that belongs to `kind`, so a receiver waiting for that
// kind gets its answer in the usual shape. A new kind needs its own case, or it would be reported
// as a check of all sessions.
JobResult job_failure(JobResultKind kind, JobError error) {
  auto failed = fail(std::move(error));
  switch (kind) {
    case JobResultKind::Checkpointed:
      return JobResult::Checkpointed{std::move(failed)};
    case JobResultKind::ProjectVerified:
      return JobResult::ProjectVerified{std::move(failed)};
    case JobResultKind::ProjectDeleted:
      return JobResult::ProjectDeleted{std::move(failed), std::nullopt};
    case JobResultKind::KeyRotated:
      return JobResult::KeyRotated{std::move(failed)};
    case JobResultKind::IdentityRecovered:
      return JobResult::IdentityRecovered{std::move(failed)};
    case JobResultKind::KeyBackupSaved:
      return JobResult::KeyBackupSaved{std::move(failed)};
    case JobResultKind::KeyRestored:
      return JobResult::KeyRestored{std::move(failed)};
    case JobResultKind::ProjectRenamed:
      return JobResult::ProjectRenamed{std::move(failed)};
    case JobResultKind::FolderScanned:
      return JobResult::FolderScanned{{}, std::move(failed)};
    case JobResultKind::ProjectCreated:
      return JobResult::ProjectCreated{std::move(failed)};
    case JobResultKind::ProjectOpened:
      return JobResult::ProjectOpened{std::move(failed)};
    case JobResultKind::StorageReport:
      return JobResult::StorageReport{std::move(failed)};
    case JobResultKind::StorageSettingsSaved:
      return JobResult::StorageSettingsSaved{std::move(failed)};
    case JobResultKind::CopiesRemoved:
      return JobResult::CopiesRemoved{std::move(failed)};
    case JobResultKind::CertificatePreviewOpened:
      return JobResult::CertificatePreviewOpened{std::move(failed)};
    case JobResultKind::EvidencePackBuilt:
      return JobResult::EvidencePackBuilt{std::move(failed), std::nullopt};
    case JobResultKind::ProjectRelinked:
      return JobResult::ProjectRelinked{std::move(failed)};
    case JobResultKind::ProjectUntracked:
      return JobResult::ProjectUntracked{std::move(failed)};
    case JobResultKind::LedgerEndAccepted:
      return JobResult::LedgerEndAccepted{std::move(failed)};
    case JobResultKind::AllVerified:
      break;
  }
  // AllVerified has no place for an error, so the failure becomes an entry in the summary's list,
  // with the full sweep marked as not done. The other cases have returned by now, so `failed` has
  // not been moved from.
  VerifyAllSummary summary;
  summary.full_sweep = false;
  summary.failures.emplace_back("the check could not finish", error_full_form(failed.error));
  return JobResult::AllVerified{std::move(summary)};
}

// ---- sending ----

namespace {

std::atomic<void (*)()> g_wakeup{nullptr};

}  // namespace

void set_job_wakeup(void (*wake)()) { g_wakeup.store(wake); }

void wake_event_loop() {
  // The pointer is loaded once, so the one tested is the one called even if another thread changes
  // it in between.
  if (auto wake = g_wakeup.load()) wake();
}

// The flag is shared by all copies of a sender. run_job_body relies on this: the body sends
// through a copy, and the original must know about it.
JobSender::JobSender(JobChannel::Sender tx)
    : tx_(std::move(tx)), sent_(std::make_shared<std::atomic<bool>>(false)) {}

bool JobSender::send(JobResult result) const {
  // Set before the delivery and whatever its outcome, so a result that nobody could receive still
  // counts as sent and isn't followed by a failure.
  sent_->store(true);
  const bool delivered = tx_.send(std::move(result));
  // Woken after the send, so the loop finds the result when it looks.
  if (auto wake = g_wakeup.load()) wake();
  return delivered;
}

bool JobSender::sent() const { return sent_->load(); }

std::pair<JobSender, JobChannel::Receiver> make_job_channel() {
  auto [tx, rx] = JobChannel::make();
  return {JobSender(std::move(tx)), std::move(rx)};
}

// No exception leaves this function from the body, since one escaping a thread would end the
// program. If the body had already sent its result, a later exception is dropped and the result
// stands.
void run_job_body(JobResultKind kind, const JobSender& sender,
                  const std::function<void(JobSender)>& body) {
  std::optional<JobError> stopped;
  try {
    body(sender);
  } catch (const std::exception& e) {
    stopped = JobError::message(std::string("the background task stopped: ") + e.what());
  } catch (...) {
    stopped = JobError::message("the background task stopped");
  }
  if (sender.sent()) return;
  sender.send(job_failure(
      kind, stopped ? std::move(*stopped) : JobError::message(std::string(kNoResultMessage))));
}

// ---- starting ----

void start_job_body(JobSlot& slot, JobResultKind kind, std::function<void(JobSender)> body) {
  auto channel = make_job_channel();
  JobSender sender = std::move(channel.first);
  // The slot holds the receiver before the task starts, so the job already counts as current
  // however fast it finishes.
  slot.hold(kind, std::move(channel.second));
  const bool started =
      spawn_job([kind, sender, body = std::move(body)] { run_job_body(kind, sender, body); });
  if (!started) {
    // The task was given a copy of the sender, so this one still works. The failure reaches the
    // slot the same way as any result.
    sender.send(job_failure(kind, JobError::message("couldn't start a background task")));
  }
}

// ---- receiving ----

void JobSlot::hold(JobResultKind kind, JobChannel::Receiver receiver) {
  // A job still pending is set aside, not dropped, so that its failure can still be reported. It
  // has to be moved out before emplace destroys it.
  if (current_) replaced_.push_back(std::move(*current_));
  current_.emplace(Pending{kind, std::move(receiver), std::nullopt});
}

// Tags only the job that is current now, so it must follow the start of that job. Without a
// current job it does nothing.
void JobSlot::tag_session(std::string folder) {
  if (current_) current_->session = std::move(folder);
}

// The pointer leads into the slot and is valid only until the current job is replaced, collected
// or cleared.
const std::string* JobSlot::current_session() const {
  if (!current_ || !current_->session) return nullptr;
  return &*current_->session;
}

std::optional<JobResultKind> JobSlot::current_kind() const {
  if (!current_) return std::nullopt;
  return current_->kind;
}

std::optional<JobResult> JobSlot::poll(Pending& pending) {
  std::optional<JobResult> message = pending.receiver.try_receive();
  // Checked after the empty receive: a result sent in between leaves the
  // channel non-empty, so it is never mistaken for silence.
  if (!message && pending.receiver.disconnected()) {
    message = job_failure(pending.kind, JobError::message(std::string(kNoResultMessage)));
  }
  // The session is stamped on here, on the receiving side, so failures made up above carry it as
  // well.
  if (message) message->session_folder = pending.session;
  return message;
}

std::optional<JobResult> JobSlot::try_receive() {
  if (!current_) return std::nullopt;
  auto message = poll(*current_);
  // One result ends the job; anything sent after it is lost with the receiver.
  if (message) current_.reset();
  return message;
}

// Of three replaced jobs, one silent, one failed and one successful, the failure is returned, the
// silent one is kept for the next call and the success is dropped.
std::vector<JobResult> JobSlot::take_replaced_failures() {
  std::vector<JobResult> failures;
  std::vector<Pending> waiting;
  for (Pending& pending : replaced_) {
    auto message = poll(pending);
    if (!message) {
      waiting.push_back(std::move(pending));
    } else if (message->error() != nullptr) {
      failures.push_back(std::move(*message));
    }
  }
  replaced_ = std::move(waiting);
  return failures;
}

// Drops the receivers, not the jobs: tasks already started run on, but their results are no longer
// collected.
void JobSlot::clear() {
  current_.reset();
  replaced_.clear();
}

// ---- warnings and output ----

namespace {

struct Streams {
  std::mutex mutex;
  std::ostream* warnings = nullptr;  // null: std::cerr
  std::ostream* output = nullptr;    // null: std::cout
};

Streams& streams() {
  static Streams* s = new Streams;  // workers may still print during exit
  return *s;
}

// The text goes out in one write under the mutex, so callers must pass whole lines to keep them
// from mixing with those of other threads. A null stream is resolved at each write, so a
// replacement takes effect at once.
void write_locked(bool to_warnings, std::string_view text) {
  Streams& s = streams();
  std::lock_guard lock(s.mutex);
  std::ostream& out =
      to_warnings ? (s.warnings ? *s.warnings : std::cerr) : (s.output ? *s.output : std::cout);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
}

}  // namespace

void print_warning(std::string_view text) {
  std::string line = "WARNING: ";
  line += text;
  line += '\n';
  write_locked(true, line);
}

// The text is passed on unchanged, so its lines must already have their prefix and line breaks.
void forward_warnings(std::string_view lines) {
  if (!lines.empty()) write_locked(true, lines);
}

void print_output_line(std::string_view text) {
  std::string line(text);
  line += '\n';
  write_locked(false, line);
}

// A null argument leaves that stream as it was. Nested scopes must end in reverse order, as each
// puts back what it found.
ScopedJobStreams::ScopedJobStreams(std::ostream* warnings, std::ostream* output) {
  Streams& s = streams();
  std::lock_guard lock(s.mutex);
  old_warnings_ = s.warnings;
  old_output_ = s.output;
  if (warnings) s.warnings = warnings;
  if (output) s.output = output;
}

// Taking the mutex means no write is halfway through the old stream once this returns, so the
// caller may then destroy it.
ScopedJobStreams::~ScopedJobStreams() {
  Streams& s = streams();
  std::lock_guard lock(s.mutex);
  s.warnings = old_warnings_;
  s.output = old_output_;
}

}  // namespace kestrove::gui
