#pragma once
// The test module "ovtestmod.so" (beside the programs): one class of a small
// interface, for tests of module loading and object creation.
#include "OvCom.h"

#include <QString>

struct IOvTestObject : IUnknown {
  static constexpr GUID IID{0x5A0C3E11, 0x7B2D, 0x4C19, {0x9E, 0x41, 0x2F, 0x6A, 0x80, 0x13, 0xC5, 0x01}};
  // The number given by the environment variable OV_TESTMOD_VALUE (else 42).
  virtual int32_t Value() = 0;
  // The module file the object's code lives in.
  virtual QString ModuleFile() = 0;

protected:
  ~IOvTestObject() = default;
};

// The class of the module's objects.
inline constexpr GUID CLSID_OvTestObject{0x5A0C3E12, 0x7B2D, 0x4C19, {0x9E, 0x41, 0x2F, 0x6A, 0x80, 0x13, 0xC5, 0x01}};
