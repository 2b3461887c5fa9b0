#pragma once
// The hourglass cursor for the lifetime of the object, restored also when
// the work in between raises. Nothing without a QApplication.
#include <QApplication>

class TOvWaitCursor {
public:
  TOvWaitCursor() : set_(qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
    if (set_) QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~TOvWaitCursor() {
    if (set_) QApplication::restoreOverrideCursor();
  }
  TOvWaitCursor(const TOvWaitCursor&) = delete;
  TOvWaitCursor& operator=(const TOvWaitCursor&) = delete;

private:
  bool set_;
};
