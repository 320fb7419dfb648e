// Tests of credential entries need a real Secret Service: the one that
// scripts/fixtures/with_keyring.sh starts and announces in QV_TEST_KEYRING.
// Without it they are skipped.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#define NEEDS_KEYRING() \
  if (!std::getenv("QV_TEST_KEYRING")) GTEST_SKIP() << "needs scripts/fixtures/with_keyring.sh"
