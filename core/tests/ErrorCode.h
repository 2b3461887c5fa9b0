#pragma once
// The code of the framework error a call raises; 0 when it raises none.
#include "uError.h"

#include <functional>

inline int errorCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const OvError& e) {
    return e.Code;
  }
  return 0;
}
