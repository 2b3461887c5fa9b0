#pragma once
// The programs' application object: any exception that leaves an event
// handler is shown in the standard error box (through the dialog service)
// and the program goes on.
#include <QApplication>
#include <QLocale>
#include <functional>
#include <memory>

class OvDialogService;

class OvApplication : public QApplication {
  Q_OBJECT
public:
  OvApplication(int& argc, char** argv);
  ~OvApplication() override;

  bool notify(QObject* receiver, QEvent* event) override;

  // Shows the message of the exception being handled (call from a catch block).
  static void showCurrentException();

  // Qt's own texts (box buttons, file dialog) in the language of locale, when
  // its translation is installed; the translator belongs to the application.
  static bool installQtTranslations(const QLocale& locale);

private:
  std::unique_ptr<OvDialogService> qtDialogs_;
};

// A signal handler whose exception goes to the error box right where it is
// raised: Qt's own frames between a signal and the application object are
// built without unwinding clean-up, so nothing may be thrown through them.
template <class F>
auto OvHandled(F handler) {
  return [handler = std::move(handler)]() mutable {
    try {
      std::invoke(handler);
    } catch (...) {
      OvApplication::showCurrentException();
    }
  };
}

template <class T, class R>
auto OvHandled(T* object, R (T::*method)()) {
  return OvHandled([object, method] { (object->*method)(); });
}
