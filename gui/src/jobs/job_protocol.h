#pragma once
// How a background job is started, reports and is received.
//
// A job body is a plain function of a JobSender and copies of its inputs. It
// runs once on a detached worker thread and sends exactly one JobResult of
// its own variant. The GUI thread keeps the receiving end in the App's single
// JobSlot and looks for the message once per frame without waiting.
//
// A result never vanishes silently when it reports a failure: a body that
// throws or returns without sending still gets its variant sent holding an
// error, and a job whose slot was taken by a newer one keeps its receiving end
// aside, so that its failure can still be shown (its success is dropped).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "jobs/channel.h"
#include "jobs/job_result.h"
#include "jobs/job_tracker.h"

namespace kestrove::gui {

using JobChannel = Channel<JobResult>;

// The sending end a job body gets. Copies share one record of whether a
// result was sent.
class JobSender {
 public:
  explicit JobSender(JobChannel::Sender tx);

  // Sends the job's one result and wakes the GUI thread. False when the
  // receiving end is gone: the result is then dropped, silently.
  bool send(JobResult result) const;
  // Whether send was called on this sender or one of its copies.
  bool sent() const;

 private:
  JobChannel::Sender tx_;
  std::shared_ptr<std::atomic<bool>> sent_;
};

// A fresh channel for one job: its sender and its receiving end.
std::pair<JobSender, JobChannel::Receiver> make_job_channel();

// The text sent when a job body ended without reporting.
inline constexpr std::string_view kNoResultMessage =
    "the background task ended without reporting a result";

// Runs `body` with `sender` and makes sure exactly one result of `kind` goes
// out: when the body throws before sending, or returns without sending, an
// error of its own variant is sent instead.
void run_job_body(JobResultKind kind, const JobSender& sender,
                  const std::function<void(JobSender)>& body);

// The App's single job slot: the receiving end of the job started last, and
// the receiving ends of the jobs it replaced that have not reported yet.
class JobSlot {
 public:
  // Puts a new job's receiving end into the slot. A receiving end already
  // there is set aside: its job runs on, its success is dropped and its
  // failure still reported by take_replaced_failures.
  void hold(JobResultKind kind, JobChannel::Receiver receiver);

  // Whether the slot holds a job that has not reported yet.
  bool holds_job() const { return current_.has_value(); }
  std::optional<JobResultKind> current_kind() const;
  // Names the session folder the current job works on, for one session's
  // page: its result then carries the folder (JobResult::session_folder).
  void tag_session(std::string folder);
  // The session folder of the current job; null when the slot is empty or
  // its job belongs to no one session.
  const std::string* current_session() const;
  // Receiving ends set aside and not yet drained.
  std::size_t replaced_pending() const { return replaced_.size(); }

  // The current job's message, without waiting; the slot is empty afterwards.
  // A job that ended without sending gives its own variant holding an error.
  // Nothing while the message has not arrived.
  std::optional<JobResult> try_receive();

  // The failures of replaced jobs that have arrived since the last call, in
  // the order their jobs were started. Their successes are dropped, and
  // every receiving end that has reported is released.
  std::vector<JobResult> take_replaced_failures();

  // Forgets every receiving end (their jobs run on, their results are lost).
  void clear();

 private:
  struct Pending {
    JobResultKind kind;
    JobChannel::Receiver receiver;
    std::optional<std::string> session;
  };
  // The message of `pending`, or the no-result error once its job is gone.
  static std::optional<JobResult> poll(Pending& pending);

  std::optional<Pending> current_;
  std::vector<Pending> replaced_;
};

// Starts a job: a fresh channel, a detached worker thread running
// `body(sender, args...)` with copies of `args` that the job owns, and the
// receiving end stored in `slot`. The caller sets the App's JobKind first
// when the job belongs to the session page. When no thread can be started,
// the slot receives the job's variant holding that error.
void start_job_body(JobSlot& slot, JobResultKind kind, std::function<void(JobSender)> body);

template <class F, class... Args>
void start_job(JobSlot& slot, JobResultKind kind, F body, Args... args) {
  // A shared record of the inputs, so that move-only inputs (a secret) can
  // ride in the copyable task the thread runs.
  auto inputs = std::make_shared<std::tuple<F, Args...>>(std::move(body), std::move(args)...);
  start_job_body(slot, kind, [inputs](JobSender sender) {
    std::apply([&sender](F& f, Args&... a) { std::invoke(f, std::move(sender), std::move(a)...); },
               *inputs);
  });
}

// Called after every sent result, from the worker thread: wakes the event
// loop so the result is picked up without waiting for input. Null by default.
void set_job_wakeup(void (*wake)());
// Calls that wake-up (if one is set): for jobs that report on a channel of
// their own, such as the key check.
void wake_event_loop();

// "WARNING: " and `text` as one line on the warning stream (the standard
// error stream unless redirected). Lines of several jobs never interleave.
void print_warning(std::string_view text);
// Text that already holds whole warning lines (as a library routine wrote
// them), passed on to the warning stream unchanged.
void forward_warnings(std::string_view lines);
// One line on the job output stream (the standard output stream unless
// redirected).
void print_output_line(std::string_view text);

// Sends warnings and output lines to the given streams while it lives (for
// tests); null keeps that stream as it was.
class ScopedJobStreams {
 public:
  ScopedJobStreams(std::ostream* warnings, std::ostream* output);
  ~ScopedJobStreams();
  ScopedJobStreams(const ScopedJobStreams&) = delete;
  ScopedJobStreams& operator=(const ScopedJobStreams&) = delete;

 private:
  std::ostream* old_warnings_;
  std::ostream* old_output_;
};

}  // namespace kestrove::gui
