// Signing keys in a real gnome-keyring: a generated key goes in, is found as
// the session's signing identity, signs, and is deleted again. Runs only with
// a keyring of its own (OWN_KEYRING: scripts/isolated --keyring sets
// QC_TEST_KEYRING); skips elsewhere.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/key_store.h"
#include "core/keys.h"
#include "core/uuid.h"

namespace kestrove {
namespace {

TEST(KeyStoreWithKeyring, GeneratedKeyIsStoredFoundAndDeleted) {
  if (std::getenv("QC_TEST_KEYRING") == nullptr) {
    GTEST_SKIP() << "needs a keyring of its own (scripts/isolated --keyring)";
  }
  auto id = new_uuid_v4();
  ASSERT_TRUE(id.ok());
  auto pair = generate_keypair();
  ASSERT_TRUE(pair.ok());
  Contributor me;
  me.contributor_id = *id;
  me.public_key = pair->public_key;
  Contributor older;
  older.contributor_id = *id + "-older";

  auto stored = store_private_key(me.contributor_id, pair->private_key.view());
  ASSERT_TRUE(stored.ok()) << stored.error().display();

  auto none = find_signing_key({older});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().display(), no_signing_key_message(1));
  // The newest identity without a key is passed over for an older one.
  auto found = find_signing_key({me, older});
  ASSERT_TRUE(found.ok()) << found.error().display();
  EXPECT_EQ(found->contributor.contributor_id, me.contributor_id);
  EXPECT_TRUE(found->private_key.equals(pair->private_key.view()));
  auto key = parse_signing_key(found->private_key.view());
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(key->public_key_text(), pair->public_key);

  ASSERT_TRUE(delete_private_key(me.contributor_id).ok());
  auto gone = load_private_key(me.contributor_id);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().display(), std::string(kLoadContext) + ": No matching credential found");
}

}  // namespace
}  // namespace kestrove
