// Private keys in the credential store, against the in-memory fake: the
// operations, their contexts, and which failure find_signing_key reports.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/key_store.h"
#include "platform/credential_store_fake.h"

namespace kestrove {
namespace {

using Op = FakeCredentialStore::Op;

class KeyStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = install_credential_store(&fake_); }
  void TearDown() override { install_credential_store(previous_); }

  static Contributor contributor(const std::string& id) {
    Contributor c;
    c.contributor_id = id;
    c.display_name = "Name " + id;
    c.public_key = "pk-" + id;
    c.key_created_at = "2025-01-01T00:00:00+00:00";
    return c;
  }

  FakeCredentialStore fake_;
  CredentialStore* previous_ = nullptr;
};

const std::string kLoad = std::string(kLoadContext);

TEST_F(KeyStoreTest, StoreLoadReplaceDelete) {
  ASSERT_TRUE(store_private_key("C", "key-one").ok());
  EXPECT_EQ(fake_.peek("kestrove-core", "C"), "key-one");
  auto loaded = load_private_key("C");
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->view(), "key-one");

  ASSERT_TRUE(store_private_key("C", "key-two").ok());
  EXPECT_EQ(load_private_key("C")->view(), "key-two");
  EXPECT_EQ(fake_.size(), 1u);

  ASSERT_TRUE(delete_private_key("C").ok());
  auto gone = load_private_key("C");
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().display(), kLoad + ": No matching credential found");

  auto again = delete_private_key("C");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().display(),
            "failed to delete private key from OS secure storage: No matching credential found");
}

TEST_F(KeyStoreTest, FailuresCarryTheirContextAndCause) {
  fake_.inject_failure(Op::Write, CredentialError::platform_failure("disk full"));
  auto s = store_private_key("C", "k");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().display(),
            "failed to store private key in OS secure storage: Platform failure: disk full: disk "
            "full");
  EXPECT_EQ(fake_.size(), 0u);

  fake_.put_raw("kestrove-core", "C", "\xFF\xFE");
  auto bad = load_private_key("C");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().display(), kLoad + ": Password data is not valid UTF-8");

  // Account names over the limit are refused before the store is asked.
  const std::string long_id(514, 'x');
  auto too_long = load_private_key(long_id);
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error().display(),
            "failed to access OS secure storage: Value of 'user' is longer than the platform limit "
            "of 513 chars");
  EXPECT_EQ(fake_.calls(Op::Read), 1);
  EXPECT_TRUE(open_key_entry(std::string(513, 'x')).ok());
}

TEST_F(KeyStoreTest, FindSigningKeyTakesTheNewestIdentityWithAKey) {
  ASSERT_TRUE(store_private_key("A", "key-a").ok());
  ASSERT_TRUE(store_private_key("B", "key-b").ok());
  auto both = find_signing_key({contributor("A"), contributor("B")});
  ASSERT_TRUE(both.ok());
  EXPECT_EQ(both->contributor, contributor("B"));
  EXPECT_EQ(both->private_key.view(), "key-b");
  EXPECT_EQ(fake_.calls(Op::Read), 1);  // stops at the first success

  ASSERT_TRUE(delete_private_key("B").ok());
  auto only_a = find_signing_key({contributor("A"), contributor("B")});
  ASSERT_TRUE(only_a.ok());
  EXPECT_EQ(only_a->contributor.contributor_id, "A");

  // A newer identity whose key can't be read is not passed over for an
  // older one whose key is there: the read's failure is the answer, and the
  // older identity is not even asked.
  fake_.put_raw("kestrove-core", "B", "\xC0");
  fake_.inject_failure(Op::Read, CredentialError::no_storage_access("locked"), "B");
  const int reads = fake_.calls(Op::Read);
  auto locked = find_signing_key({contributor("A"), contributor("B")});
  ASSERT_FALSE(locked.ok());
  EXPECT_EQ(locked.error().display(), kLoad + ": Couldn't access platform storage: locked: locked");
  EXPECT_EQ(fake_.calls(Op::Read), reads + 1);
  fake_.inject_failure(Op::Read, std::nullopt);
  auto not_text = look_up_signing_key({contributor("A"), contributor("B")});
  ASSERT_FALSE(not_text.ok());
  EXPECT_EQ(not_text.error().display(), kLoad + ": Password data is not valid UTF-8");
}

TEST_F(KeyStoreTest, FindSigningKeyWithoutAnyKey) {
  auto none = find_signing_key({});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().display(), no_signing_key_message(0));
  EXPECT_EQ(none.error().display().rfind(
                "no signing key found in OS secure storage for any of this project's 0 recorded "
                "contributor(s). This usually means",
                0),
            0u);

  auto missing = find_signing_key({contributor("A"), contributor("B")});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), no_signing_key_message(2));
  EXPECT_TRUE(missing.error().contexts().empty());

  // A store that could not be read is reported as such, not as a missing
  // key: the failure of the newest identity's read, where the search ends.
  fake_.inject_failure(
      Op::Read, CredentialError::no_storage_access("no Secret Service answered: bus closed"));
  auto unreachable = find_signing_key({contributor("A"), contributor("B")});
  ASSERT_FALSE(unreachable.ok());
  EXPECT_EQ(unreachable.error().display(),
            kLoad +
                ": Couldn't access platform storage: no Secret Service answered: bus closed: no "
                "Secret Service answered: bus closed");
  EXPECT_EQ(fake_.calls(Op::Read), 3);

  // An older identity's read failing after the newer one's "no such entry"
  // is still not a missing key.
  fake_.inject_failure(Op::Read, CredentialError::platform_failure("D-Bus timed out"), "A");
  auto older_unreadable = look_up_signing_key({contributor("A"), contributor("B")});
  ASSERT_FALSE(older_unreadable.ok());
  EXPECT_EQ(older_unreadable.error().display(),
            kLoad + ": Platform failure: D-Bus timed out: D-Bus timed out");
}

}  // namespace
}  // namespace kestrove
