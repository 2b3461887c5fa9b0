#pragma once
// The programs' application object: any exception that leaves an event
// handler is shown in the standard error box (through the dialog service)
// and the program goes on.
#include <QApplication>
#include <QLocale>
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
