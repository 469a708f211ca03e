#include "app/backend_handle.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kestrova {

TEST(BackendHandle, StoreReplacesAndTakeEmpties) {
  BackendHandle handle;
  EXPECT_FALSE(handle.take().has_value());
  ASSERT_TRUE(handle.store({11, -1}));
  ASSERT_TRUE(handle.store({12, -1}));
  const auto taken = handle.take();
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->pid, 12);
  EXPECT_FALSE(handle.take().has_value());
}

TEST(BackendHandle, AHolderThatThrowsPoisonsTheLock) {
  BackendHandle handle;
  ASSERT_TRUE(handle.store({11, -1}));
  try {
    auto guard = handle.lock();
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(handle.lock().has_value());
  EXPECT_FALSE(handle.store({12, -1}));
  EXPECT_FALSE(handle.take().has_value());  // nothing is taken, so nothing is killed
}

}  // namespace kestrova
