// Key-backup cryptography: files written by the encrypting half open again;
// every refusal comes with its message and in the order of the checks.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/base64.h"
#include "core/key_backup_crypto.h"
#include "core/keys.h"

namespace kestrove {
namespace {

std::string b64(std::string_view bytes) { return base64_encode(bytes); }
// Well-formed Base64 of exactly `n` bytes, so a row can get past the decoding step and fail on the
// decoded length alone.
std::string b64n(size_t n, char fill) { return base64_encode(std::string(n, fill)); }

// An unexpected success returns the opened text inside a marker, so it can't equal an expected
// refusal and the failed comparison shows what came out.
std::string error_of(const Result<SecretBuffer, CoreError>& r) {
  return r.ok() ? "<opened: " + std::string(r->view()) + ">" : r.error().message();
}

// `pair` and `subject` belong together: the contributor in `subject` carries the public half of
// `pair`, and decryption checks the recovered key against that half.
struct Fixture {
  GeneratedKeyPair pair;
  KeyBackupSubject subject;
};

// The ids and times are fixed while the key is generated for each call, so tests may rely on the
// ids' characters but not on the key's. EXPECT is used because the ASSERT macros return without a
// value and can't stand in a function that returns one.
Fixture make_fixture() {
  auto pair = generate_keypair();
  EXPECT_TRUE(pair.ok());
  Fixture f{std::move(pair).value(), {}};
  f.subject.work_id = "0b7e4c1a-5d2f-4e8b-9a61-3c0d2e1f4a5b";
  f.subject.project_title = "Night Drive";
  f.subject.contributor.contributor_id = "6f1d2c3b-4a59-4e87-b6c5-d4e3f2a1b0c9";
  f.subject.contributor.display_name = "Ada";
  f.subject.contributor.public_key = f.pair.public_key;
  f.subject.contributor.key_created_at = "2025-03-01T14:02:11.250+01:00";
  return f;
}

// A file sealed with cheap costs, so the table below runs quickly.
KeyBackupFile cheap_file(const Fixture& f, std::string_view passphrase,
                         std::string_view plaintext) {
  // Builds by hand the fields that decryption needs. The title, display name and times stay at
  // their defaults, since decryption doesn't look at them.
  KeyBackupFile file;
  file.format = "kestrove-key-backup";
  file.version = 1;
  file.work_id = f.subject.work_id;
  file.contributor_id = f.subject.contributor.contributor_id;
  file.public_key = f.pair.public_key;
  // A 16-byte salt, 8 KiB, one pass and one lane. Argon2 requires at least 8 KiB for each lane, so
  // this is the lowest memory cost that is accepted, and rows that lower it or add lanes start
  // from that edge.
  file.kdf = KdfParams{"argon2id", b64n(16, 's'), 8, 1, 1};
  std::array<std::uint8_t, 24> nonce{};
  nonce.fill(9);
  // The file must carry the very bytes that seal the plaintext below, or the tag would not verify.
  file.nonce = base64_encode(std::span<const std::uint8_t>(nonce.data(), nonce.size()));
  // Uses `file.kdf` after it has been filled in, so the key comes from the same salt and costs
  // that decryption will later read from the file.
  auto key = derive_backup_key(passphrase, file.kdf);
  EXPECT_TRUE(key.ok());
  // The associated data takes the contributor id first and the work id second. Decryption rebuilds
  // it from the file's own fields, so both must already hold their final values here.
  file.ciphertext = b64(seal_backup_plaintext(
      key->span(), nonce, format_backup_aad(file.contributor_id, file.work_id), plaintext));
  return file;
}

// Follows one backup through writing, opening, conversion to text and reading back, then writes a
// second one to show what differs between two runs with the same key and passphrase.
TEST(KeyBackupCrypto, WrittenBackupsOpenWithTheirPassphrase) {
  const Fixture f = make_fixture();
  auto one = encrypt_key_backup(f.subject, f.pair.private_key.view(), "correct horse battery",
                                "2025-03-02T10:00:00+01:00");
  ASSERT_TRUE(one.ok()) << one.error().display();
  EXPECT_EQ(one->format, "kestrove-key-backup");
  EXPECT_EQ(one->version, 1u);
  EXPECT_EQ(one->work_id, f.subject.work_id);
  EXPECT_EQ(one->project_title, "Night Drive");
  EXPECT_EQ(one->contributor_id, f.subject.contributor.contributor_id);
  EXPECT_EQ(one->display_name, "Ada");
  EXPECT_EQ(one->public_key, f.pair.public_key);
  EXPECT_EQ(one->key_created_at, f.subject.contributor.key_created_at);
  EXPECT_EQ(one->backed_up_at, "2025-03-02T10:00:00+01:00");
  EXPECT_EQ(one->kdf.algorithm, "argon2id");
  // These costs are chosen by the encrypting half, as the caller passes none. They also lie within
  // the ceilings that decryption enforces.
  EXPECT_EQ(one->kdf.memory_kib, 19456u);
  EXPECT_EQ(one->kdf.iterations, 2u);
  EXPECT_EQ(one->kdf.parallelism, 1u);
  // The sizes are Base64 lengths, four characters for each three bytes begun. A 16-byte salt gives
  // 24 and a 24-byte nonce gives 32. The private key text is 44 characters, and with the 16-byte
  // tag that makes 60 bytes, hence 80.
  EXPECT_EQ(one->kdf.salt.size(), 24u);
  EXPECT_EQ(one->nonce.size(), 32u);
  EXPECT_EQ(one->ciphertext.size(), 80u);
  EXPECT_EQ(one->ciphertext.find(f.pair.private_key.view()), std::string::npos);

  auto opened = decrypt_key_backup(*one, "correct horse battery");
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  EXPECT_TRUE(opened->equals(f.pair.private_key.view()));

  // The text file reads back to the same record and still opens.
  auto reread = parse_key_backup_file(key_backup_file_text(*one));
  ASSERT_TRUE(reread.ok());
  EXPECT_EQ(*reread, *one);

  auto two = encrypt_key_backup(f.subject, f.pair.private_key.view(), "correct horse battery",
                                "2025-03-02T10:00:01+01:00");
  ASSERT_TRUE(two.ok());
  // Salt and nonce must be new for each backup. The later time passed in does not account for the
  // difference, as it is only stored for information.
  EXPECT_NE(two->kdf.salt, one->kdf.salt);
  EXPECT_NE(two->nonce, one->nonce);
  EXPECT_NE(two->ciphertext, one->ciphertext);
  EXPECT_TRUE(decrypt_key_backup(*two, "correct horse battery").ok());

  // An empty passphrase is derived like any other.
  auto empty = encrypt_key_backup(f.subject, f.pair.private_key.view(), "", "t");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(decrypt_key_backup(*empty, "").ok());
}

// Decryption recomputes the key from the passphrase and the associated data from the two ids in
// the file. A change to one of these makes the tag check fail, without a sign of which input was
// wrong, so the three refusals share one message.
TEST(KeyBackupCrypto, IdentityAndPassphraseAreBoundIntoTheCiphertext) {
  const Fixture f = make_fixture();
  auto file = encrypt_key_backup(f.subject, f.pair.private_key.view(), "pass phrase 12", "t");
  ASSERT_TRUE(file.ok());
  const std::string open_failed =
      "invalid Ed25519 key material in key backup: couldn't open this backup \xE2\x80\x94 wrong "
      "passphrase, or the file is corrupted";

  EXPECT_EQ(error_of(decrypt_key_backup(*file, "pass phrase 13")), open_failed);
  KeyBackupFile other_work = *file;
  // Replaces one character with a guaranteed different one: the fixture's id ends in 'b', which
  // becomes 'c'. The length stays the same, so only the binding can cause the refusal.
  other_work.work_id.back() = other_work.work_id.back() == 'b' ? 'c' : 'b';
  EXPECT_EQ(error_of(decrypt_key_backup(other_work, "pass phrase 12")), open_failed);
  KeyBackupFile other_contributor = *file;
  other_contributor.contributor_id[0] = other_contributor.contributor_id[0] == '6' ? '7' : '6';
  EXPECT_EQ(error_of(decrypt_key_backup(other_contributor, "pass phrase 12")), open_failed);

  // Fields that only inform the user make no difference.
  KeyBackupFile informative = *file;
  // The version isn't compared on opening, and like the other fields edited here it isn't part of
  // the associated data.
  informative.version = 7;
  informative.display_name = "Someone";
  informative.project_title = "";
  informative.key_created_at = "x";
  informative.backed_up_at = "y";
  EXPECT_TRUE(decrypt_key_backup(informative, "pass phrase 12").ok());
}

// Most of the early rows break two or more things at once. The message then shows which check runs
// first, so moving a check in the code under test makes a row fail even if each check still works.
TEST(KeyBackupCrypto, RefusalsComeInTheOrderOfTheChecks) {
  const Fixture f = make_fixture();
  const KeyBackupFile good = cheap_file(f, "pw", f.pair.private_key.view());
  // The unedited file must open; otherwise the refusals below could come from the base file and
  // not from the edit.
  ASSERT_TRUE(decrypt_key_backup(good, "pw").ok());

  const std::string km = "invalid Ed25519 key material in key backup: ";
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*edit)(KeyBackupFile&);
    std::string passphrase;
    std::string expected;  // a whole message, or a prefix ending in ": "
  };
  const std::vector<Case> cases = {
      {"format, before everything else",
       [](KeyBackupFile& x) {
         // The format differs in its first letter and by an added newline, and the message shows
         // the newline escaped. Algorithm and passphrase are wrong as well, yet go unmentioned.
         x.format = "Kestrove-key-backup\n";
         x.kdf.algorithm = "scrypt";
       },
       "wrong", km + "not a kestrove key backup file (format = \"Kestrove-key-backup\\n\")"},
      {"algorithm letter case, before the salt",
       [](KeyBackupFile& x) {
         x.kdf.algorithm = "Argon2id";
         x.kdf.salt = "***";
       },
       "pw", km + "unsupported KDF algorithm \"Argon2id\""},
      {"salt not Base64, before the costs",
       [](KeyBackupFile& x) {
         // The same text as in the short-salt row but without its padding, which the decoder
         // demands. The zero memory cost would be refused next.
         x.kdf.salt = "c2FsdA";
         x.kdf.memory_kib = 0;
       },
       "pw", "invalid base64 in key backup salt: "},
      {"memory below 8", [](KeyBackupFile& x) { x.kdf.memory_kib = 4; }, "pw",
       km + "invalid Argon2 parameters: memory cost is too small"},
      {"memory below 8 per lane, before the time cost",
       [](KeyBackupFile& x) {
         // Two lanes need 2 * 8 = 16 KiB, so 15 is too small although it is above the fixed
         // minimum of 8.
         x.kdf.memory_kib = 15;
         x.kdf.parallelism = 2;
         x.kdf.iterations = 0;
       },
       "pw", km + "invalid Argon2 parameters: memory cost is too small"},
      {"no passes, before the lanes",
       [](KeyBackupFile& x) {
         x.kdf.iterations = 0;
         x.kdf.parallelism = 0;
       },
       "pw", km + "invalid Argon2 parameters: time cost is too small"},
      {"no lanes", [](KeyBackupFile& x) { x.kdf.parallelism = 0; }, "pw",
       km + "invalid Argon2 parameters: not enough threads"},
      {"too many lanes",
       [](KeyBackupFile& x) {
         // One lane more than Argon2's maximum of 0xFFFFFF. The memory is raised to exactly 8 KiB
         // for each lane, 0x8000000, so that the memory check passes and the lane check is
         // reached.
         x.kdf.parallelism = 0x1000000;
         x.kdf.memory_kib = 0x8000000;
       },
       "pw", km + "invalid Argon2 parameters: too many threads"},
      {"short salt",
       [](KeyBackupFile& x) {
         // Decodes to four bytes, below Argon2's minimum of eight. The memory cost is far above
         // this program's ceiling, which shows that the salt's length is judged before the
         // ceiling.
         x.kdf.salt = "c2FsdA==";
         x.kdf.memory_kib = 0xFFFFFFFF;
       },
       "pw", km + "key derivation failed: salt is too short"},
      {"memory above the ceiling", [](KeyBackupFile& x) { x.kdf.memory_kib = 2097153; }, "pw",
       km + "key derivation failed: the memory cost of 2097153 KiB is above the limit of 2097152 "
            "KiB this program accepts"},
      {"passes above the ceiling", [](KeyBackupFile& x) { x.kdf.iterations = 65; }, "pw",
       km + "key derivation failed: the time cost of 65 passes is above the limit of 64 this "
            "program accepts"},
      {"lanes above the ceiling",
       [](KeyBackupFile& x) {
         // 65 * 8 = 520 KiB satisfies the memory rule, which leaves the lane ceiling as the only
         // fault.
         x.kdf.parallelism = 65;
         x.kdf.memory_kib = 520;
       },
       "pw",
       km + "key derivation failed: the parallelism of 65 lanes is above the limit of 64 this "
            "program accepts"},
      {"nonce not Base64, before the passphrase is tried",
       [](KeyBackupFile& x) { x.nonce = "AAAA AAAA"; }, "wrong",
       "invalid base64 in key backup nonce: "},
      {"nonce of 23 bytes", [](KeyBackupFile& x) { x.nonce = b64n(23, 'n'); }, "wrong",
       km + "expected a 24-byte nonce, got 23"},
      {"ciphertext not Base64", [](KeyBackupFile& x) { x.ciphertext += "="; }, "wrong",
       "invalid base64 in key backup ciphertext: "},
      {"ciphertext shorter than the tag", [](KeyBackupFile& x) { x.ciphertext = b64n(15, 'c'); },
       "pw",
       km + "couldn't open this backup \xE2\x80\x94 wrong passphrase, or the file is corrupted"},
      {"nonce changed", [](KeyBackupFile& x) { x.nonce = b64n(24, 'n'); }, "pw",
       km + "couldn't open this backup \xE2\x80\x94 wrong passphrase, or the file is corrupted"},
      {"file's public key unreadable", [](KeyBackupFile& x) { x.public_key = b64n(31, 'p'); }, "pw",
       "invalid Ed25519 key material in public key: expected 32 bytes, got 31"},
  };
  for (const auto& c : cases) {
    // Each row edits its own copy, so changes don't add up from row to row.
    KeyBackupFile file = good;
    c.edit(file);
    const std::string got = error_of(decrypt_key_backup(file, c.passphrase));
    // An expectation ending in ": " is only the start of a message whose rest comes from the
    // Base64 decoder. The size test comes first because `size() - 2` would wrap around for a
    // shorter text. `rfind` with position 0 can match only at the beginning.
    if (c.expected.size() >= 2 && c.expected.substr(c.expected.size() - 2) == ": ") {
      EXPECT_EQ(got.rfind(c.expected, 0), 0u) << c.name << ": " << got;
    } else {
      EXPECT_EQ(got, c.expected) << c.name;
    }
  }

  // Another key's public key in the file.
  auto other = generate_keypair();
  ASSERT_TRUE(other.ok());
  // The public key isn't bound into the ciphertext, so this file still opens. The mismatch is
  // found afterwards, by comparing the decrypted key with the recorded one, and gets its own
  // message.
  KeyBackupFile swapped = good;
  swapped.public_key = other->public_key;
  EXPECT_EQ(error_of(decrypt_key_backup(swapped, "pw")),
            km + "decrypted key does not match the public key recorded in this backup file (the "
                 "file may be corrupted)");
}

// The contents are sealed properly, so the tag verifies and the checks on the plaintext itself are
// reached: UTF-8 first, then Base64, then the length of 32 bytes. The first sample breaks off
// inside a three-byte character that begins at index 2.
TEST(KeyBackupCrypto, DecryptedContentMustBeAPrivateKeyText) {
  const Fixture f = make_fixture();
  const std::string km = "invalid Ed25519 key material in key backup: ";
  EXPECT_EQ(
      error_of(decrypt_key_backup(cheap_file(f, "pw", "ab\xE2\x82"), "pw")),
      km + "decrypted content is not valid UTF-8: incomplete utf-8 byte sequence from index 2");
  EXPECT_EQ(error_of(decrypt_key_backup(cheap_file(f, "pw", "not a key"), "pw"))
                .rfind("invalid base64 in private key: ", 0),
            0u);
  EXPECT_EQ(error_of(decrypt_key_backup(cheap_file(f, "pw", b64n(16, 'k')), "pw")),
            "invalid Ed25519 key material in private key: expected 32 bytes, got 16");
}

TEST(KeyBackupCrypto, AssociatedDataAndUtf8Faults) {
  // The explicit length is needed because a string built from the bare literal would end at the
  // zero byte. The separator keeps id pairs apart that would otherwise join to the same text, such
  // as "ab" with "c" and "a" with "bc".
  EXPECT_EQ(format_backup_aad("C", "W"), std::string("C\0W", 3));
  EXPECT_EQ(format_backup_aad("", ""), std::string(1, '\0'));

  // An empty description means valid text. The byte count is the part of the sequence that was
  // still acceptable before the offending byte: E1 80 41 gives 2, while ED A0 80 gives 1 because
  // A0 may not follow ED. "Incomplete" is kept for text that ends before the sequence does.
  const std::vector<std::pair<std::string, std::string>> faults = {
      {"plain text \xC3\xA9", ""},
      {"\xFF", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"a\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 1"},
      {"ab\xE0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xE1\x80\x41", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"\xF0\x90\x80\x41", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"xy\xF0\x90\x80", "incomplete utf-8 byte sequence from index 2"},
      {"\xC3", "incomplete utf-8 byte sequence from index 0"},
  };
  for (const auto& [bytes, text] : faults) EXPECT_EQ(utf8_error_description(bytes), text);
}

// Pins the derivation to an outside result, which the round trips can't do, since both halves
// would share the same mistake. The tool's `-m 16` is an exponent, so the memory cost here is 2^16
// = 65536 KiB.
TEST(KeyBackupCrypto, DerivationMatchesArgon2idReference) {
  // RFC 9106 has no vector without secret and associated data; this one is
  // the reference implementation's (argon2 CLI: -id -m 16 -t 2 -p 1 -l 32,
  // password "password", salt "somesalt").
  auto key = derive_backup_key("password", KdfParams{"argon2id", b64("somesalt"), 65536, 2, 1});
  ASSERT_TRUE(key.ok());
  std::string hex;
  static const char* digits = "0123456789abcdef";
  for (std::uint8_t b : key->span()) {
    // High half first, so the byte 0x09 becomes "09" with its leading zero kept.
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  EXPECT_EQ(hex, "09316115d5cf24ed5a15a31a3ba326e5cf32edc24702987c02b6566f61913cf7");
}

}  // namespace
}  // namespace kestrove
