#pragma once
// The error values of the store library.
//
// CoreError is the error of the record readers and writers and the store
// primitives: one variant per kind of failure, each with a fixed message
// template. ContextError is the error of larger operations: a root cause
// wrapped in context texts, shown as one chain.

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json_error.h"
#include "platform/io_error.h"
#include "platform/result.h"

namespace kestrove {

// Writes a duration as Rust-style text: "10.05s", "10s", "1.5ms", "3µs", "7ns".
std::string format_duration(std::chrono::nanoseconds d);

// How much of a text read from a file or given by a caller a message quotes.
inline constexpr size_t kQuotedChars = 100;

// At most the first kQuotedChars characters of `s`, then "…" when there were
// more: how a message shows a text whose length it does not control (a whole
// field of a ledger line can be megabytes long). Bytes that are not UTF-8
// show as U+FFFD.
std::string short_text(std::string_view s);

// A text in double quotes with quotes, backslashes and control characters
// escaped: the diagnostic form of a text in messages. Like short_text, at
// most kQuotedChars characters are shown, then "…" inside the quotes.
std::string debug_quote(std::string_view s);

// Who may hold a store lock that could not be taken, as every lock failure
// says it.
inline constexpr std::string_view kLockHolderHint =
    "(another Quillcast window may be signing a take in this session)";

class CoreError {
 public:
  enum class Kind {
    Io,
    Serialize,
    MalformedLedgerLine,
    MalformedManifest,
    MalformedConfig,
    MalformedBundle,
    MalformedRegistry,
    InvalidBase64,
    InvalidKeyMaterial,
    InvalidSignature,
    AlreadyInitialized,
    NotInitialized,
    UnknownContributor,
    LockTimeout,
  };

  static CoreError io(std::filesystem::path path, IoError source);
  static CoreError serialize(JsonError error);
  static CoreError malformed_ledger_line(std::filesystem::path path, std::uint64_t line,
                                         std::string message);
  static CoreError malformed_manifest(std::filesystem::path path, std::string message);
  static CoreError malformed_config(std::filesystem::path path, std::string message);
  static CoreError malformed_bundle(std::filesystem::path path, std::string message);
  static CoreError malformed_registry(std::filesystem::path path, std::string message);
  static CoreError invalid_base64(std::string context, std::string message);
  static CoreError invalid_key_material(std::string context, std::string message);
  static CoreError invalid_signature(std::string text);
  static CoreError already_initialized(std::filesystem::path path);
  static CoreError not_initialized(std::filesystem::path path);
  static CoreError unknown_contributor(std::string contributor_id);
  static CoreError lock_timeout(std::filesystem::path path, std::chrono::nanoseconds waited);

  Kind kind() const { return kind_; }
  // The variant's message template with its arguments filled in.
  std::string message() const;
  // The message of the underlying error: the I/O error of Io, the JSON error
  // of Serialize; nothing for the other variants.
  std::optional<std::string> cause_message() const;
  // Variant name and fields, for callers that ask for the inner structure.
  std::string diagnostic() const;

  const std::filesystem::path& path() const { return path_; }
  const std::optional<IoError>& io_source() const { return io_; }
  const std::optional<JsonError>& json_error() const { return json_; }
  std::uint64_t line() const { return line_; }
  const std::string& text() const { return text_; }
  const std::string& context() const { return context_; }
  std::chrono::nanoseconds waited() const { return waited_; }

 private:
  explicit CoreError(Kind k) : kind_(k) {}

  Kind kind_;
  std::filesystem::path path_;
  std::optional<IoError> io_;
  std::optional<JsonError> json_;
  std::uint64_t line_ = 0;
  std::string context_;  // InvalidBase64 / InvalidKeyMaterial
  std::string text_;     // message or the unnamed text value
  std::chrono::nanoseconds waited_{0};
};

// A root cause with zero or more context texts around it, outermost first.
class ContextError {
 public:
  ContextError(CoreError root);
  ContextError(IoError root);
  // A root cause that is a plain message.
  static ContextError message(std::string text);
  // A root cause given as its message and the messages of its own causes.
  static ContextError chain(std::string root, std::vector<std::string> causes);

  // Puts a context text in front of the existing ones.
  ContextError& context(std::string text) &;
  ContextError&& context(std::string text) &&;

  // Each context text and ": ", then the root message, then ": " and the
  // message of each further cause. A CoreError root brings no further cause:
  // its message already ends in the I/O or JSON error's text, which is said
  // once.
  std::string display() const;

  const std::vector<std::string>& contexts() const { return contexts_; }
  const std::string& root_message() const { return chain_.front(); }
  const std::optional<CoreError>& core() const { return core_; }

 private:
  ContextError() = default;
  std::vector<std::string> contexts_;  // outermost first
  std::vector<std::string> chain_;     // root message, then its causes
  std::optional<CoreError> core_;
};

// Wraps a CoreError into a ContextError with one context text.
ContextError with_context(CoreError e, std::string text);
ContextError with_context(ContextError e, std::string text);

// Runs `op`, which returns a Result or Status. Running out of memory inside
// it (an allocation refused, or a size no container can hold, as a hostile
// file can ask for) becomes the error `as_error` makes of the I/O error
// "Cannot allocate memory", instead of an exception that would end the
// process.
template <class Op, class AsError>
auto out_of_memory_as_error(Op&& op, AsError&& as_error) -> decltype(op()) {
  try {
    return op();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return fail(as_error(IoError::from_errno(ENOMEM)));
}

}  // namespace kestrove
