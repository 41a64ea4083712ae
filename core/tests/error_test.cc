/*
 * Fixes the exact wording of errors and of the helpers that format durations and quoted or
 * shortened text. Most tests are tables of an input and its expected text. The helpers come first
 * because the error texts use the same forms: waiting times, quoted paths and replacement
 * characters. The last test covers the chain that joins added contexts, the root error and its
 * causes.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "core/error.h"

namespace kestrove {
namespace {

using namespace std::chrono_literals;

// The largest unit that gives at least 1 is chosen and trailing zeros are dropped: 1500us becomes
// 1.5ms, while 999us stays below a millisecond. Zero is shown in nanoseconds.
TEST(Duration, Forms) {
  const std::pair<std::chrono::nanoseconds, const char*> cases[] = {
      {10s + 50ms, "10.05s"},  {10s + 1ns, "10.000000001s"}, {10s, "10s"}, {1500us, "1.5ms"},
      {999us, "999\xC2\xB5s"}, {1001ns, "1.001\xC2\xB5s"},   {7ns, "7ns"}, {0ns, "0ns"},
  };
  for (const auto& [d, text] : cases) EXPECT_EQ(format_duration(d), text);
}

TEST(DebugQuote, EscapesQuotesBackslashesAndEveryControlCharacter) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\"b\\c", R"("a\"b\\c")"},
      {std::string("\t\n\r\0", 4), R"("\t\n\r\0")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      // U+0080 and U+009F are control characters as well; é and "/" are not.
      {"\xC2\x80x\xC2\x9F", R"("\u{80}x\u{9f}")"},
      {"\xC3\xA9/\xC2\xA9", "\"\xC3\xA9/\xC2\xA9\""},
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(debug_quote(text), quoted);
}

TEST(ShortText, AtMostAHundredCharactersThenAnEllipsis) {
  // Each of these characters takes two bytes, so this is 200 bytes but 100 characters: a limit
  // counted in bytes would cut it in half.
  const std::string e100 = [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "\u00e9";
    return s;
  }();
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {std::string(100, 'a'), std::string(100, 'a')},
      {std::string(101, 'a'), std::string(100, 'a') + "\u2026"},
      // Characters are counted, not bytes; a character is never cut.
      {e100, e100},
      {e100 + "x", e100 + "\u2026"},
      {"bad \xff byte", "bad \uFFFD byte"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(short_text(text), shown);
  EXPECT_EQ(debug_quote(std::string(100, 'a')), "\"" + std::string(100, 'a') + "\"");
  // The limit applies to the text before escaping: of five million quotes 100 are kept and become
  // 200 characters. The ellipsis stands inside the closing quote.
  EXPECT_EQ(
      debug_quote(std::string(5'000'000, '"')), "\"" + [] {
        std::string s;
        for (int i = 0; i < 100; ++i) s += "\\\"";
        return s;
      }() + "\u2026\"");
}

TEST(CoreErrorMessages, EveryVariant) {
  const std::filesystem::path p = "/s/p/x.json";
  const JsonError json{"EOF while parsing a value", 1, 0};
  // The two lock timeouts differ in wording by the lock file's path: registry.json.lock is called
  // the registry lock and ledger.jsonl.lock the ledger lock.
  const std::pair<CoreError, std::string> cases[] = {
      {CoreError::io(p, IoError::from_errno(ENOENT)),
       "I/O error at /s/p/x.json: No such file or directory (os error 2)"},
      {CoreError::serialize(JsonError{"end_object called before begin_object"}),
       "failed to serialize JSON: end_object called before begin_object"},
      {CoreError::malformed_ledger_line(p, 7, "bad"),
       "failed to parse JSON at /s/p/x.json line 7: bad"},
      {CoreError::malformed_manifest(p, json.message()),
       "failed to parse manifest at /s/p/x.json: EOF while parsing a value at line 1 column 0"},
      {CoreError::malformed_config(p, "m"), "failed to parse config at /s/p/x.json: m"},
      {CoreError::malformed_bundle(p, "m"), "failed to parse export bundle at /s/p/x.json: m"},
      {CoreError::malformed_registry(p, "m"), "failed to parse project registry at /s/p/x.json: m"},
      {CoreError::invalid_base64("private key", "Invalid padding"),
       "invalid base64 in private key: Invalid padding"},
      {CoreError::invalid_key_material("public key", "expected 32 bytes, got 3"),
       "invalid Ed25519 key material in public key: expected 32 bytes, got 3"},
      {CoreError::invalid_signature("x"), "invalid Ed25519 signature: x"},
      {CoreError::already_initialized("/f"), "project already initialized at /f"},
      {CoreError::not_initialized("/f"),
       "project not initialized at /f (open this folder with New session first)"},
      {CoreError::unknown_contributor("c1"),
       "unknown contributor_id c1 referenced by ledger entry"},
      {CoreError::lock_timeout("/s/registry.json.lock", 10s + 50ms),
       "timed out after 10.05s waiting for the registry lock at /s/registry.json.lock (another "
       "Quillcast window may be changing the list of sessions)"},
      {CoreError::lock_timeout("/s/projects/x/ledger.jsonl.lock", 10s),
       "timed out after 10s waiting for the ledger lock at /s/projects/x/ledger.jsonl.lock "
       "(another Quillcast window may be signing a take in this session)"},
  };
  for (const auto& [e, text] : cases) EXPECT_EQ(e.message(), text);
  // These checks pick rows by index, so the first three rows must stay in place. I/O and serialize
  // errors carry a cause; a malformed ledger line holds its parser text only in its own message.
  EXPECT_EQ(*cases[0].first.cause_message(), "No such file or directory (os error 2)");
  EXPECT_EQ(*cases[1].first.cause_message(), "end_object called before begin_object");
  EXPECT_FALSE(cases[2].first.cause_message().has_value());
}

TEST(CoreErrorMessages, PathsThatAreNotUnicodeShowReplacementCharacters) {
  // A lone 0xFF byte is not valid UTF-8 and shows as U+FFFD, the bytes EF BF BD. The literals are
  // split before the b because a hexadecimal escape would take it as another digit.
  EXPECT_EQ(CoreError::not_initialized(std::string("/a\xff") + "b").message(),
            "project not initialized at /a\xEF\xBF\xBD"
            "b (open this folder with New session first)");
}

// Variants with named fields are written with braces, unnamed ones with parentheses. Strings are
// quoted and escaped, so a quote inside a path can't be mistaken for its end.
TEST(CoreErrorDiagnostics, NamedAndUnnamedFields) {
  EXPECT_EQ(CoreError::malformed_ledger_line("/l \"q\"", 3, "a\\b").diagnostic(),
            R"(MalformedLedgerLine { path: "/l \"q\"", line: 3, message: "a\\b" })");
  EXPECT_EQ(CoreError::unknown_contributor("c").diagnostic(), R"(UnknownContributor("c"))");
  EXPECT_EQ(CoreError::lock_timeout("/k", 10s).diagnostic(),
            R"(LockTimeout { path: "/k", waited: 10s })");
  EXPECT_EQ(
      CoreError::io("/k", IoError::from_errno(ENOENT)).diagnostic(),
      R"(Io { path: "/k", source: Os { code: 2, kind: NotFound, message: "No such file or directory" } })");
  EXPECT_EQ(CoreError::serialize(JsonError{"x", 1, 2}).diagnostic(),
            R"(Serialize(Error("x", line: 1, column: 2)))");
}

TEST(ContextErrorChain, ContextsThenRootThenCauses) {
  ContextError e = with_context(CoreError::io("/s/ledger.jsonl", IoError::from_errno(EACCES)),
                                "failed to append to /s/ledger.jsonl");
  // A context added later goes further out, so this text comes before the one given to
  // with_context.
  e.context("failed to sign take");
  // The I/O text is said once, inside the Io message.
  EXPECT_EQ(e.display(),
            "failed to sign take: failed to append to /s/ledger.jsonl: I/O error at "
            "/s/ledger.jsonl: Permission denied (os error 13)");
  EXPECT_EQ(with_context(CoreError::serialize(JsonError{"bad"}), "c").display(),
            "c: failed to serialize JSON: bad");
  EXPECT_EQ(ContextError::message("plain").display(), "plain");
  // An I/O error can be the root itself. Without an error number behind it, no "(os error N)" is
  // added.
  EXPECT_EQ(ContextError(IoError::invalid_utf8()).context("c").display(),
            "c: stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace kestrove
