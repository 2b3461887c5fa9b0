#include "uClasses.h"

#include <chrono>

std::unique_ptr<QStringList> OvCreateTStringList() { return std::make_unique<QStringList>(); }

uint32_t OvTickCount() {
  // The monotonic clock counts from boot on Linux, as the Windows tick count does.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<uint32_t>(ms.count());
}
