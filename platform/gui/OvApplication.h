#pragma once
// The programs' application object: any exception that leaves an event
// handler is shown in the standard error box (through the dialog service)
// and the program goes on.
#include <QApplication>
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

private:
  std::unique_ptr<OvDialogService> qtDialogs_;
};
