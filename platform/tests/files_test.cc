#include <gtest/gtest.h>

#include "platform/files.h"

TEST(Files, Placeholder) { SUCCEED(); }
