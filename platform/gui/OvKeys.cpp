#include "OvKeys.h"

namespace {
#if defined(Q_OS_WIN)
// The virtual keys of the digit row are the digits on every layout.
int DigitRowKey(const QKeyEvent& event) {
  const quint32 vk = event.nativeVirtualKey();
  return vk >= '0' && vk <= '9' ? Qt::Key_0 + int(vk - '0') : 0;
}
#elif defined(Q_OS_MACOS)
int DigitRowKey(const QKeyEvent&) { return 0; }
#else
// XKB keycodes (X11, Wayland, libinput): the evdev code plus 8, so 10..18 is
// the row's 1..9 and 19 its 0. A platform without native codes gives 0.
constexpr quint32 kXkbDigit1 = 10;
constexpr quint32 kXkbDigit0 = 19;

int DigitRowKey(const QKeyEvent& event) {
  const quint32 code = event.nativeScanCode();
  if (code < kXkbDigit1 || code > kXkbDigit0) return 0;
  return code == kXkbDigit0 ? Qt::Key_0 : Qt::Key_1 + int(code - kXkbDigit1);
}
#endif
}  // namespace

int OvPositionalKey(const QKeyEvent& event) {
  const int digit = DigitRowKey(event);
  return digit ? digit : event.key();
}
