#pragma once
// Keys by their place on the keyboard. Commands bound to a key by place
// (Ctrl with a key of the digit row) must work whatever the layout writes on
// that key: a Czech layout writes "+ěščřžýáíé" on the digit row, and Qt
// names such a key by what it writes.
#include <QKeyEvent>

// The digit row as Qt::Key_1 .. Qt::Key_9, Qt::Key_0 on every layout, found
// by the key's native code. Every other key, and every key whose native code
// the platform does not tell (the offscreen platform), is event.key().
int OvPositionalKey(const QKeyEvent& event);
