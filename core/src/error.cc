/*
 * Turns failures into text in two forms: a plain message for reading and a diagnostic that quotes
 * and escapes its strings. Each CoreError factory fills just the fields its kind needs, and
 * message() and diagnostic() later switch on that kind to read the same fields back, so all three
 * have to agree. ContextError holds an error's text as a chain of causes, with outer contexts kept
 * apart, and display() joins both into one line. with_context() wraps an error on its way up to
 * the caller.
 */
#include "core/error.h"

#include "core/utf8.h"

namespace kestrove {

namespace {

// The byte length of the first kQuotedChars characters of `s` (an ill-formed
// byte counting as one), or s.size() when it has no more.
size_t quoted_prefix_length(std::string_view s) {
  size_t i = 0;
  for (size_t chars = 0; i < s.size() && chars < kQuotedChars; ++chars) {
    char32_t cp;
    const size_t n = utf8_decode(s, i, &cp);
    // A result of 0 marks an ill-formed byte. Stepping by 1 gets past it; adding 0 would use up
    // the whole character count on the same byte.
    i += n == 0 ? 1 : n;
  }
  return i;
}

// Comes on top of the kQuotedChars characters kept, so it is not counted in the limit.
constexpr std::string_view kEllipsis = "\u2026";

}  // namespace

// The cut is measured on the raw bytes before the conversion, so it falls between characters and
// lossy_utf8() never sees half of one. Whether text was dropped is judged on raw lengths too,
// since the converted text may differ in length.
std::string short_text(std::string_view s) {
  const size_t n = quoted_prefix_length(s);
  std::string out = lossy_utf8(s.substr(0, n));
  if (n < s.size()) out += kEllipsis;
  return out;
}

// The limit applies to the characters of the source, before escaping, so the result can be several
// times longer than kQuotedChars.
std::string debug_quote(std::string_view whole) {
  const size_t shown = quoted_prefix_length(whole);
  const std::string_view s = whole.substr(0, shown);
  std::string out = "\"";
  static const char* hex = "0123456789abcdef";
  for (size_t k = 0; k < s.size(); ++k) {
    const unsigned char c = static_cast<unsigned char>(s[k]);
    // U+0080 to U+009F (C2 80 to C2 9F) are control characters too.
    if (c == 0xC2 && k + 1 < s.size()) {
      const unsigned char next = static_cast<unsigned char>(s[k + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        out += "\\u{";
        out += hex[next >> 4];
        out += hex[next & 15];
        out += "}";
        // Two bytes were used up: this step and the loop's own pass both. Without it the second
        // byte would be copied out raw.
        ++k;
        continue;
      }
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\u{";
          if (c >= 0x10) out += hex[c >> 4];
          out += hex[c & 15];
          out += "}";
        } else {
          // Bytes from 0x80 up land here as well, so multi-byte characters are copied through byte
          // by byte.
          out += static_cast<char>(c);
        }
    }
  }
  // Placed inside the closing quote, so the quoted text itself shows that it was cut.
  if (shown < whole.size()) out += kEllipsis;
  out += '"';
  return out;
}

namespace {

std::string debug_path(const std::filesystem::path& p) { return debug_quote(path_text(p)); }

}  // namespace

// Picks the largest unit whose whole part is at least 1 and keeps the remainder as exact decimals,
// with no rounding: 1500000 ns gives 1.5ms, 2000000000 ns gives 2s. A negative duration is shown
// as 0ns.
std::string format_duration(std::chrono::nanoseconds d) {
  const std::uint64_t ns = static_cast<std::uint64_t>(d.count() < 0 ? 0 : d.count());
  std::uint64_t whole, frac;
  int frac_digits;
  const char* unit;
  if (ns >= 1'000'000'000ULL) {
    whole = ns / 1'000'000'000ULL;
    frac = ns % 1'000'000'000ULL;
    frac_digits = 9;
    unit = "s";
  } else if (ns >= 1'000'000ULL) {
    whole = ns / 1'000'000ULL;
    frac = ns % 1'000'000ULL;
    frac_digits = 6;
    unit = "ms";
  } else if (ns >= 1'000ULL) {
    whole = ns / 1'000ULL;
    frac = ns % 1'000ULL;
    frac_digits = 3;
    unit = "\xC2\xB5s";
  } else {
    whole = ns;
    frac = 0;
    frac_digits = 0;
    unit = "ns";
  }
  std::string out = std::to_string(whole);
  if (frac != 0) {
    std::string digits = std::to_string(frac);
    // Restores the zeros to_string() drops in front. For 1050000 ns, frac is 50000 and becomes
    // "050000", then "05" once the trailing zeros go, giving 1.05ms. frac has at most frac_digits
    // digits, so the subtraction cannot wrap.
    digits.insert(0, static_cast<size_t>(frac_digits) - digits.size(), '0');
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    out += "." + digits;
  }
  return out + unit;
}

// An error built from text alone has no position yet; JsonReader::fix_position() can add one
// later.
std::string JsonError::message() const {
  if (!has_position()) return text;
  return text + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Unlike message(), prints line and column whether or not a position was set.
std::string JsonError::diagnostic() const {
  return "Error(" + debug_quote(text) + ", line: " + std::to_string(line) +
         ", column: " + std::to_string(column) + ")";
}

// io_ has to be set for this kind: message(), cause_message() and diagnostic() all dereference it.
CoreError CoreError::io(std::filesystem::path path, IoError source) {
  CoreError e(Kind::Io);
  e.path_ = std::move(path);
  e.io_ = std::move(source);
  return e;
}
// json_ plays the same part here as io_ does for Kind::Io, and is dereferenced by the same three
// methods.
CoreError CoreError::serialize(JsonError error) {
  CoreError e(Kind::Serialize);
  e.json_ = std::move(error);
  return e;
}
// The line number is printed as passed in; nothing here adds an offset.
CoreError CoreError::malformed_ledger_line(std::filesystem::path path, std::uint64_t line,
                                           std::string message) {
  CoreError e(Kind::MalformedLedgerLine);
  e.path_ = std::move(path);
  e.line_ = line;
  e.text_ = std::move(message);
  return e;
}
CoreError CoreError::malformed_manifest(std::filesystem::path path, std::string message) {
  CoreError e(Kind::MalformedManifest);
  e.path_ = std::move(path);
  e.text_ = std::move(message);
  return e;
}
CoreError CoreError::malformed_config(std::filesystem::path path, std::string message) {
  CoreError e(Kind::MalformedConfig);
  e.path_ = std::move(path);
  e.text_ = std::move(message);
  return e;
}
CoreError CoreError::malformed_bundle(std::filesystem::path path, std::string message) {
  CoreError e(Kind::MalformedBundle);
  e.path_ = std::move(path);
  e.text_ = std::move(message);
  return e;
}
CoreError CoreError::malformed_registry(std::filesystem::path path, std::string message) {
  CoreError e(Kind::MalformedRegistry);
  e.path_ = std::move(path);
  e.text_ = std::move(message);
  return e;
}
// context_ says where the bad text was found. It takes the place a path has in the file errors.
CoreError CoreError::invalid_base64(std::string context, std::string message) {
  CoreError e(Kind::InvalidBase64);
  e.context_ = std::move(context);
  e.text_ = std::move(message);
  return e;
}
CoreError CoreError::invalid_key_material(std::string context, std::string message) {
  CoreError e(Kind::InvalidKeyMaterial);
  e.context_ = std::move(context);
  e.text_ = std::move(message);
  return e;
}
CoreError CoreError::invalid_signature(std::string text) {
  CoreError e(Kind::InvalidSignature);
  e.text_ = std::move(text);
  return e;
}
CoreError CoreError::already_initialized(std::filesystem::path path) {
  CoreError e(Kind::AlreadyInitialized);
  e.path_ = std::move(path);
  return e;
}
CoreError CoreError::not_initialized(std::filesystem::path path) {
  CoreError e(Kind::NotInitialized);
  e.path_ = std::move(path);
  return e;
}
// The id is stored whole in text_; message() shortens it, and diagnostic() quotes it.
CoreError CoreError::unknown_contributor(std::string contributor_id) {
  CoreError e(Kind::UnknownContributor);
  e.text_ = std::move(contributor_id);
  return e;
}
CoreError CoreError::lock_timeout(std::filesystem::path path, std::chrono::nanoseconds waited) {
  CoreError e(Kind::LockTimeout);
  e.path_ = std::move(path);
  e.waited_ = waited;
  return e;
}

namespace {

// Which lock a lock file is, and who may be holding it, from the name of the
// file it guards ("<name>.lock"): the ledger lock's words unless the name says
// otherwise.
struct LockWords {
  // Both views must refer to text that outlives the struct, which is why lock_words() fills them
  // from constants and not from the path.
  std::string_view name;
  std::string_view holder;
};
// The whole last component has to match: "a/objects.lock" gets the objects words,
// "my-objects.lock" the ledger's.
LockWords lock_words(const std::filesystem::path& lock_file) {
  const std::string file = lock_file.filename().string();
  if (file == "registry.json.lock") {
    return {"the registry lock", "(another Quillcast window may be changing the list of sessions)"};
  }
  if (file == "objects.lock") {
    return {"the objects lock",
            "(a take may be saving copies of its files, or stored copies are being removed)"};
  }
  return {"the ledger lock", kLockHolderHint};
}

}  // namespace

std::string CoreError::message() const {
  const std::string p = path_text(path_);
  // There is no default case, so a compiler can warn when a new Kind has no branch. The return
  // after the switch only covers values outside the listed ones.
  switch (kind_) {
    case Kind::Io:
      return "I/O error at " + p + ": " + io_->message;
    case Kind::Serialize:
      return "failed to serialize JSON: " + json_->message();
    case Kind::MalformedLedgerLine:
      return "failed to parse JSON at " + p + " line " + std::to_string(line_) + ": " + text_;
    case Kind::MalformedManifest:
      return "failed to parse manifest at " + p + ": " + text_;
    case Kind::MalformedConfig:
      return "failed to parse config at " + p + ": " + text_;
    case Kind::MalformedBundle:
      return "failed to parse export bundle at " + p + ": " + text_;
    case Kind::MalformedRegistry:
      return "failed to parse project registry at " + p + ": " + text_;
    case Kind::InvalidBase64:
      return "invalid base64 in " + context_ + ": " + text_;
    case Kind::InvalidKeyMaterial:
      return "invalid Ed25519 key material in " + context_ + ": " + text_;
    case Kind::InvalidSignature:
      return "invalid Ed25519 signature: " + text_;
    case Kind::AlreadyInitialized:
      return "project already initialized at " + p;
    case Kind::NotInitialized:
      return "project not initialized at " + p + " (open this folder with New session first)";
    case Kind::UnknownContributor:
      // The id can have any length and any bytes; short_text() bounds it and repairs ill-formed
      // UTF-8.
      return "unknown contributor_id " + short_text(text_) + " referenced by ledger entry";
    case Kind::LockTimeout: {
      const LockWords words = lock_words(path_);
      // The views are copied into strings because std::string has no operator+ for string_view
      // before C++26.
      return "timed out after " + format_duration(waited_) + " waiting for " +
             std::string(words.name) + " at " + p + " " + std::string(words.holder);
    }
  }
  return {};
}

// Only these two kinds wrap another error. Their message() already ends in this text, so printing
// both would say it twice.
std::optional<std::string> CoreError::cause_message() const {
  if (kind_ == Kind::Io) return io_->message;
  if (kind_ == Kind::Serialize) return json_->message();
  return std::nullopt;
}

// Paths and strings held here go through debug_quote(), so a newline in a path shows up as \n
// instead of breaking the line.
std::string CoreError::diagnostic() const {
  switch (kind_) {
    case Kind::Io:
      return "Io { path: " + debug_path(path_) + ", source: " + io_->diagnostic() + " }";
    case Kind::Serialize:
      return "Serialize(" + json_->diagnostic() + ")";
    case Kind::MalformedLedgerLine:
      return "MalformedLedgerLine { path: " + debug_path(path_) +
             ", line: " + std::to_string(line_) + ", message: " + debug_quote(text_) + " }";
    case Kind::MalformedManifest:
      return "MalformedManifest { path: " + debug_path(path_) + ", message: " + debug_quote(text_) +
             " }";
    case Kind::MalformedConfig:
      return "MalformedConfig { path: " + debug_path(path_) + ", message: " + debug_quote(text_) +
             " }";
    case Kind::MalformedBundle:
      return "MalformedBundle { path: " + debug_path(path_) + ", message: " + debug_quote(text_) +
             " }";
    case Kind::MalformedRegistry:
      return "MalformedRegistry { path: " + debug_path(path_) + ", message: " + debug_quote(text_) +
             " }";
    case Kind::InvalidBase64:
      return "InvalidBase64 { context: " + debug_quote(context_) +
             ", message: " + debug_quote(text_) + " }";
    case Kind::InvalidKeyMaterial:
      return "InvalidKeyMaterial { context: " + debug_quote(context_) +
             ", message: " + debug_quote(text_) + " }";
    case Kind::InvalidSignature:
      return "InvalidSignature(" + debug_quote(text_) + ")";
    case Kind::AlreadyInitialized:
      return "AlreadyInitialized(" + debug_path(path_) + ")";
    case Kind::NotInitialized:
      return "NotInitialized(" + debug_path(path_) + ")";
    case Kind::UnknownContributor:
      return "UnknownContributor(" + debug_quote(text_) + ")";
    case Kind::LockTimeout:
      return "LockTimeout { path: " + debug_path(path_) + ", waited: " + format_duration(waited_) +
             " }";
  }
  return {};
}

ContextError::ContextError(CoreError root) : core_(std::move(root)) {
  // The messages of Io and Serialize end in their cause's text already: it is
  // said once.
  chain_.push_back(core_->message());
}

// Keeps the message alone: core_ is not set, so a holder of this error finds no CoreError behind
// it.
ContextError::ContextError(IoError root) { chain_.push_back(std::move(root.message)); }

ContextError ContextError::message(std::string text) {
  ContextError e;
  e.chain_.push_back(std::move(text));
  return e;
}

// Order is kept, outermost first: root "a" with causes "b" and "c" displays as "a: b: c".
ContextError ContextError::chain(std::string root, std::vector<std::string> causes) {
  ContextError e;
  e.chain_.push_back(std::move(root));
  for (auto& c : causes) e.chain_.push_back(std::move(c));
  return e;
}

// Each new context goes to the front, because the last one added is the outermost: adding "x" and
// then "y" to "root" displays as "y: x: root".
ContextError& ContextError::context(std::string text) & {
  contexts_.insert(contexts_.begin(), std::move(text));
  return *this;
}

// Chosen for temporaries and moved values. It returns a reference to the same object, so the
// result must be moved out before that object goes away.
ContextError&& ContextError::context(std::string text) && {
  contexts_.insert(contexts_.begin(), std::move(text));
  return std::move(*this);
}

std::string ContextError::display() const {
  std::string out;
  // Each context can end in a separator because a chain entry follows: the constructors and
  // factories here put at least one in chain_.
  for (const auto& c : contexts_) out += c + ": ";
  for (size_t i = 0; i < chain_.size(); ++i) {
    if (i) out += ": ";
    out += chain_[i];
  }
  return out;
}

ContextError with_context(CoreError e, std::string text) {
  // The temporary lives until the end of this statement, long enough for the returned reference to
  // be moved into the result.
  return ContextError(std::move(e)).context(std::move(text));
}

ContextError with_context(ContextError e, std::string text) {
  return std::move(e).context(std::move(text));
}

}  // namespace kestrove
