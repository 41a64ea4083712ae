// Ed25519 keys: generation, parsing and its errors, signing, verification by
// libsodium's strict rules, the evidence file-list signature; secret buffers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base64.h"
#include "core/keys.h"
#include "core/secret.h"
#include "core/sha256.h"

namespace kestrove {
namespace {

// Each pair of digits becomes one byte, so "d75a" gives 0xd7, 0x5a. The bound i + 1 < size leaves
// out an odd last digit, and empty text gives no bytes.
std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

std::string b64(const std::vector<std::uint8_t>& bytes) { return base64_encode(bytes); }

// An accepted key yields a fixed text rather than a call to error(), so a test expecting a failure
// reports a plain mismatch. One overload is needed for each result type.
std::string error_of(const Result<SigningKey, CoreError>& r) {
  return r.ok() ? "<accepted>" : r.error().message();
}
std::string error_of(const Result<VerifyingKey, CoreError>& r) {
  return r.ok() ? "<accepted>" : r.error().message();
}

TEST(Keys, Rfc8032KnownAnswer) {
  // RFC 8032, section 7.1, test 1 (empty message).
  const auto seed = from_hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  const auto pk = from_hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  const auto sig = from_hex(
      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9"
      "b46bd25bf5f0595bbe24655141438e7a100b");
  // The private key text is the base64 of the 32-byte seed alone; the public half is derived from
  // it, which the next check proves.
  auto key = parse_signing_key(b64(seed));
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(key->public_key_text(), b64(pk));
  const SignatureBytes made = key->sign("");
  // Ed25519 signing is deterministic, so the signature can be compared byte for byte with the
  // published one.
  EXPECT_EQ(std::vector<std::uint8_t>(made.begin(), made.end()), sig);
  // 64 bytes fill 22 groups of three, the last one padded, and each group takes four characters:
  // 88.
  EXPECT_EQ(key->sign_base64("").size(), 88u);

  auto vk = parse_verifying_key(b64(pk));
  ASSERT_TRUE(vk.ok());
  EXPECT_TRUE(vk->verify("", made));
  EXPECT_FALSE(vk->verify("x", made));
}

TEST(Keys, GeneratedPairParsesBackAndSigns) {
  auto pair = generate_keypair();
  ASSERT_TRUE(pair.ok());
  // 32 bytes make 11 base64 groups, hence 44 characters with one "=" at the end.
  EXPECT_EQ(pair->private_key.size(), 44u);
  EXPECT_EQ(pair->public_key.size(), 44u);
  auto key = parse_signing_key(pair->private_key.view());
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(key->public_key_text(), pair->public_key);

  auto other = generate_keypair();
  ASSERT_TRUE(other.ok());
  EXPECT_NE(other->public_key, pair->public_key);

  const std::string hash(64, 'a');
  SignatureBytes sig = key->sign(hash);
  auto vk = parse_verifying_key(pair->public_key);
  ASSERT_TRUE(vk.ok());
  EXPECT_TRUE(vk->verify(hash, sig));
  // One flipped bit in the first half of the signature is enough to make it fail.
  sig[10] ^= 1;
  EXPECT_FALSE(vk->verify(hash, sig));
  auto other_vk = parse_verifying_key(other->public_key);
  ASSERT_TRUE(other_vk.ok());
  EXPECT_FALSE(other_vk->verify(hash, key->sign(hash)));
}

TEST(Keys, ParseErrors) {
  const std::string k32 = b64(std::vector<std::uint8_t>(32, 7));
  // Cutting the 44th character removes only the "=" padding, so this shows that unpadded text is
  // refused.
  EXPECT_EQ(
      error_of(parse_signing_key(k32.substr(0, 43))).rfind("invalid base64 in private key: ", 0),
      0u);
  // Surrounding white space is not trimmed: a key read with its line feed must be stripped by the
  // caller.
  EXPECT_EQ(error_of(parse_signing_key(k32 + "\n")).rfind("invalid base64 in private key: ", 0),
            0u);
  EXPECT_EQ(error_of(parse_signing_key(b64(std::vector<std::uint8_t>(31, 7)))),
            "invalid Ed25519 key material in private key: expected 32 bytes, got 31");
  // Empty text is valid base64 for zero bytes, so it gets past decoding and fails on the length
  // instead.
  EXPECT_EQ(error_of(parse_signing_key("")),
            "invalid Ed25519 key material in private key: expected 32 bytes, got 0");
  auto bad64 = parse_signing_key("!!!!");
  ASSERT_FALSE(bad64.ok());
  EXPECT_EQ(bad64.error().kind(), CoreError::Kind::InvalidBase64);
  EXPECT_EQ(bad64.error().context(), "private key");

  EXPECT_EQ(error_of(parse_verifying_key(k32.substr(1))).rfind("invalid base64 in public key: ", 0),
            0u);
  EXPECT_EQ(error_of(parse_verifying_key(b64(std::vector<std::uint8_t>(33, 7)))),
            "invalid Ed25519 key material in public key: expected 32 bytes, got 33");

  // Bytes that are no point of the curve (y = 2), the neutral point (y = 1,
  // small order: it would accept a forged signature for every message), the
  // point of order 2 (y = -1) and a non-canonical encoding (y = p + 1).
  std::vector<std::uint8_t> not_on_curve(32, 0), neutral(32, 0), order2, non_canonical;
  not_on_curve[0] = 2;
  neutral[0] = 1;
  // The encoding is little-endian and p is 2^255 - 19, whose lowest byte is 0xed: 0xec in front
  // gives p - 1, which is -1, and 0xee gives p + 1. The last byte is 0x7f because its top bit
  // holds the sign of x.
  order2 = from_hex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  non_canonical = from_hex("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  // All four are 32 bytes long, so they pass the length check and reach the check of the point
  // itself.
  for (const auto& bytes : {not_on_curve, neutral, order2, non_canonical}) {
    EXPECT_EQ(error_of(parse_verifying_key(b64(bytes))),
              "invalid Ed25519 key material in public key: signature error")
        << b64(bytes);
  }
}

TEST(Keys, NonCanonicalSignatureScalarIsRefused) {
  auto pair = generate_keypair();
  ASSERT_TRUE(pair.ok());
  auto key = parse_signing_key(pair->private_key.view());
  auto vk = parse_verifying_key(pair->public_key);
  ASSERT_TRUE(key.ok() && vk.ok());
  SignatureBytes sig = key->sign("m");
  ASSERT_TRUE(vk->verify("m", sig));
  // S + L is the same scalar mod L but not canonical: a malleated copy.
  const auto order = from_hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  // S is the little-endian second half of the signature, so the addition runs from byte 32
  // upwards. For example 0xff + 0xed = 0x1ec stores 0xec and carries 1. Both S and L are below
  // 2^253, so nothing is carried out of the last byte.
  unsigned carry = 0;
  for (size_t i = 0; i < 32; ++i) {
    const unsigned sum = sig[32 + i] + order[i] + carry;
    sig[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  // The curve equation still holds for this sum, so only a range check on S can refuse it.
  EXPECT_FALSE(vk->verify("m", sig));
}

TEST(Keys, FileListDigestSortsByNameBytesAndSignsTheDigestText) {
  auto pair = generate_keypair();
  ASSERT_TRUE(pair.ok());
  auto key = parse_signing_key(pair->private_key.view());
  ASSERT_TRUE(key.ok());

  // The names are given out of order, so the expected digest matches only if the list is sorted
  // first.
  const auto signed_list = sign_file_list_digest({{"b", "h2"}, {"a", "h1"}}, *key);
  EXPECT_EQ(signed_list.digest, sha256_hex("a\nh1\nb\nh2\n"));
  EXPECT_EQ(signed_list.signature.size(), 88u);
  auto sig = base64_decode(signed_list.signature);
  ASSERT_TRUE(sig.ok());
  auto vk = parse_verifying_key(pair->public_key);
  ASSERT_TRUE(vk.ok());
  // The signed message is the digest's hex text, not its 32 raw bytes; a verifier must pass the
  // same text.
  EXPECT_TRUE(vk->verify(signed_list.digest, std::span<const std::uint8_t, 64>(sig->data(), 64)));

  EXPECT_EQ(sign_file_list_digest({}, *key).digest, sha256_hex(""));
  // Byte order ("B" < "a" < "é"), and equal names keep their given order.
  EXPECT_EQ(file_list_digest({{"\xC3\xA9", "1"}, {"a", "2"}, {"B", "3"}, {"a", "4"}}),
            sha256_hex("B\n3\na\n2\na\n4\n\xC3\xA9\n1\n"));
}

TEST(SecretBuffer, KeepsBytesAcrossGrowthAndZeroesWhatItDrops) {
  SecretBuffer s;
  EXPECT_EQ(s.capacity(), 0u);
  wipe_secret(s);  // never allocated: nothing to do
  std::string expected;
  // Pushing single bytes from a capacity of zero forces the buffer to grow along the way, and the
  // changing letters would reveal a lost or misplaced byte.
  for (int i = 0; i < 200; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    s.push_back(c);
    expected.push_back(c);
  }
  EXPECT_EQ(s.view(), expected);
  EXPECT_TRUE(s.equals(expected));
  EXPECT_FALSE(s.equals(expected.substr(1)));

  // Shrinking and clearing overwrite the dropped bytes inside the block.
  s.resize(10);
  // This reads beyond size() on purpose: the block once held 200 bytes, and shrinking must keep it
  // in place for the zeroes to be seen.
  for (size_t i = 10; i < 200; ++i) EXPECT_EQ(s.data()[i], '\0') << i;
  s.clear();
  EXPECT_EQ(s.size(), 0u);
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(s.data()[i], '\0') << i;

  SecretBuffer t("key text");
  SecretBuffer u = std::move(t);
  // A capacity of zero shows that the move handed the block over, leaving no second copy of the
  // secret behind.
  EXPECT_EQ(t.capacity(), 0u);
  EXPECT_EQ(u.view(), "key text");
  SecretBuffer v = u.copy();
  // Unlike clear(), wiping also gives up the block. The copy in v has its own memory and must
  // survive this.
  wipe_secret(u);
  EXPECT_EQ(u.size(), 0u);
  EXPECT_EQ(u.capacity(), 0u);
  EXPECT_EQ(v.view(), "key text");
  u.append("again");  // usable after a wipe
  EXPECT_EQ(u.view(), "again");
}

}  // namespace
}  // namespace kestrove
