#pragma once
// Scripter's code editor: QScintilla with the SQL lexer (comments italic,
// keywords bold), an undo history of at most ten steps, and the Tab key
// left to the dialog's focus chain.
#include <Qsci/qsciscintilla.h>

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <deque>

class TOvSqlEditor : public QsciScintilla {
  Q_OBJECT
public:
  static constexpr int kMaxUndo = 10;

  explicit TOvSqlEditor(QWidget* parent = nullptr);

  // The text as lines (no line break at the end of the last one).
  QStringList Lines() const;
  // Replaces the text; the undo history starts afresh.
  void SetLines(const QStringList& lines);
  // Replaces the text as one step that can be undone.
  void ReplaceLines(const QStringList& lines);

  // Each key press, paste or drop is one step; the oldest steps beyond
  // kMaxUndo are forgotten.
  int UndoSteps() const { return int(undo_.size()); }
  int RedoSteps() const { return int(redo_.size()); }
  void undo() override;
  void redo() override;

protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool focusNextPrevChild(bool next) override;

private:
  struct Change {
    bool insert = false;
    int position = 0;
    QByteArray text;  // the document's bytes (UTF-8)
  };
  using Step = QList<Change>;

  void setUpLexer();
  void takeOverUndoKeys();
  void modified(int position, int type, const char* text, int length);
  void record(Change change);
  void apply(const Change& change, bool forward);
  void clearHistory();

  std::deque<Step> undo_;
  std::deque<Step> redo_;
  bool stepOpen_ = false;
  bool replaying_ = false;
  QByteArray pendingDelete_;
  QList<int> undoKeys_;
  QList<int> redoKeys_;
};
