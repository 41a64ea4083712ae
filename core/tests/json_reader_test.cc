#include <gtest/gtest.h>

#include "core/json.h"

namespace kestrove {
namespace {

TEST(JsonSmoke, EmptyText) {
  auto v = parse_json_value("");
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error().message(), "EOF while parsing a value at line 1 column 0");
}

}  // namespace
}  // namespace kestrove
