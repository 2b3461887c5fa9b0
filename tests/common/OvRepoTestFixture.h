#pragma once
// Tests on a repository of their own (for test programs that link the
// framework): a fresh storage file per test, read by the object manager.
#include "OvRepoTestConfig.h"
#include "OvTestSupport.h"
#include "uObjects.h"

#include <gtest/gtest.h>

#include <initializer_list>

// A one-dimensional variant array of the items (from low on).
inline OvVariant OvTestArray(std::initializer_list<OvVariant> items, uint16_t elementType = varVariant,
                             int32_t low = 0) {
  OvVariant a = OvVariant::CreateArray(low, low + int32_t(items.size()) - 1, elementType);
  int32_t i = low;
  for (const OvVariant& v : items) a.SetElement(i++, v);
  return a;
}

inline OvTestRepository OvFreshTestRepository(const OvTestRepositoryOptions& options = {},
                                              const QString& suffix = QString()) {
  OvTestRepository r = OvMakeTestRepository(OvCurrentTestName() + suffix, options);
  OvReloadObjectManager({});
  return r;
}

class OvRepositoryTest : public ::testing::Test {
protected:
  void SetUp() override { repo = OvFreshTestRepository(); }
  OvTestRepository repo;
};
