/*
 * Looks up what a key gives on a keyboard layout by building the chain libxkbcommon needs:
 * context, compiled keymap, then a fresh state with no modifier pressed. The owning pointers
 * release the three in reverse order on every return.
 */
#include "OvTestKeys.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>

namespace {
template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* p) const { Free(p); }
};
using Context = std::unique_ptr<xkb_context, Deleter<xkb_context_unref>>;
using Keymap = std::unique_ptr<xkb_keymap, Deleter<xkb_keymap_unref>>;
using State = std::unique_ptr<xkb_state, Deleter<xkb_state_unref>>;
}  // namespace

OvLayoutKey OvXkbLayoutKey(const char* layout, quint32 keycode) {
  OvLayoutKey k;
  k.keycode = keycode;
  // Without this flag the XKB_DEFAULT_ variables of the environment could replace empty rule
  // names.
  const Context context(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
  const xkb_rule_names names{"evdev", "pc105", layout, "", ""};
  const Keymap keymap(context ? xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr);
  EXPECT_NE(keymap, nullptr) << "the XKB layout " << layout << " cannot be compiled (xkb-data)";
  if (!keymap) return k;
  const State state(xkb_state_new(keymap.get()));
  k.keysym = xkb_state_key_get_one_sym(state.get(), keycode);
  char utf8[16] = {};
  xkb_state_key_get_utf8(state.get(), keycode, utf8, sizeof utf8);
  k.text = QString::fromUtf8(utf8);
  // Only the first UTF-16 unit counts: "a" gives 'A', 65. A key that writes nothing gives 0.
  k.key = k.text.isEmpty() ? 0 : int(k.text.at(0).toUpper().unicode());
  return k;
}
