#pragma once
// Keys of real keyboard layouts for tests: what a key of the keyboard gives
// on a layout, taken from the system's XKB data through libxkbcommon, the
// way the desktop platforms of Qt read it.
#include <QString>

struct OvLayoutKey {
  quint32 keycode = 0;  // XKB keycode: the native scan code Qt reports
  quint32 keysym = 0;   // the native virtual key Qt reports
  QString text;         // what the key writes
  int key = 0;          // Qt's key code: a printable key is named by its text in upper case
};

// The key of keycode on the XKB layout ("us", "cz"), unshifted. Fails the
// running test (and gives keysym 0) when the layout cannot be compiled.
OvLayoutKey OvXkbLayoutKey(const char* layout, quint32 keycode);
