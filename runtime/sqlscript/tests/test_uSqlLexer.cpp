// The script language without a database: where statements end, on which
// line they start, what Compile refuses and where substitutions reach.
#include "uSqlCommand.h"
#include "uSqlError.h"
#include "uSqlLexer.h"
#include "uSqlScript.h"

#include <gtest/gtest.h>

namespace {

// One statement as the splitter tests see it: the line it starts on, counted from 1, and its text
// without the terminator.
struct Split {
  int line;
  QString text;
};

// Drains the splitter until Next returns false. SET TERM statements are left out of the result, so
// an index into it counts the other statements only.
std::vector<Split> split(const QString& script, const QString& terminator = QStringLiteral(";")) {
  const QStringList lines = script.split(u'\n');
  TOvSqlSplitter splitter(lines, terminator);
  std::vector<Split> out;
  // The same object is handed to each Next call, so Line and Text are copied into the result
  // before the loop goes round again.
  TOvRawStatement st;
  while (splitter.Next(st))
    if (!st.SetTerm) out.push_back({st.Line, st.Text});
  return out;
}

// The line and reason of the fault Compile reports; line 0 when it accepts.
std::pair<int, QString> compileFault(const QString& script) {
  // Only the SQL lines are set: there is no connection and no substitution, so a fault found here
  // comes from the text alone.
  TOvInterbaseScript s;
  s.SQL = script.split(u'\n');
  try {
    s.Compile();
  } catch (const EOvScriptError& e) {
    // Lines count from 1, so a reported fault cannot be mistaken for the 0 returned on acceptance.
    return {e.Line, e.Reason};
  }
  return {0, QString()};
}

} // namespace

TEST(SqlSplitter, StatementsEndOnlyAtATerminatorInCode) {
  const struct {
    const char* name;
    QString script;
    std::vector<Split> expected;
  } cases[] = {
      {"terminator in a string literal", "INSERT INTO t VALUES ('a;b', 'it''s; ok');\nSELECT 1;",
       {{1, "INSERT INTO t VALUES ('a;b', 'it''s; ok')"}, {2, "SELECT 1"}}},
      {"terminator in a quoted name", "SELECT \"a;\"\"b\" FROM t;", {{1, "SELECT \"a;\"\"b\" FROM t"}}},
      {"terminator in comments", "SELECT 1 -- no; end here\n + 2 /* nor; here */;\nSELECT 3;",
       {{1, "SELECT 1 -- no; end here\n + 2 /* nor; here */"}, {3, "SELECT 3"}}},
      {"literal over several lines", "INSERT INTO t VALUES ('one;\n\ntwo');\n\n  SELECT 2",
       {{1, "INSERT INTO t VALUES ('one;\n\ntwo')"}, {5, "SELECT 2"}}},
      {"comments before a statement are not its start",
       "-- heading; with terminator\n/* block;\n   still; */  SELECT 1;\n\n;;\n  -- trailing comment only",
       {{3, "SELECT 1"}}},
      {"a missing terminator at the end is accepted", "SELECT 1;\nSELECT 2  \n\n", {{1, "SELECT 1"}, {2, "SELECT 2"}}},
      {"two statements on one line", "SELECT 1; SELECT 2;", {{1, "SELECT 1"}, {1, "SELECT 2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Split> got = split(c.script);
    // The sizes must match before the loop, which indexes both vectors with the same i.
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].line, c.expected[i].line) << i;
      EXPECT_EQ(got[i].text, c.expected[i].text) << i;
    }
  }
}

TEST(SqlSplitter, SetTermLetsBodiesHoldSemicolons) {
  const QString script = "CREATE TABLE t (a INTEGER);\n"
                         "SET TERM ^ ;\n"
                         "CREATE PROCEDURE p AS\n"
                         "BEGIN\n"
                         "  INSERT INTO t VALUES (1); -- a ^ in a comment\n"
                         "  INSERT INTO t VALUES ('^');\n"
                         "END^\n"
                         "SET TERM ; ^\n"
                         "EXECUTE PROCEDURE p;\n"
                         "SET TERM !! ;\n"
                         "SELECT 1 !!";
  const std::vector<Split> got = split(script);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].line, 1);
  EXPECT_EQ(got[1].line, 3);
  // The body comes back whole, with its line breaks, comment and inner semicolons, but without the
  // closing ^.
  EXPECT_EQ(got[1].text, "CREATE PROCEDURE p AS\nBEGIN\n  INSERT INTO t VALUES (1); -- a ^ in a comment\n"
                         "  INSERT INTO t VALUES ('^');\nEND");
  EXPECT_EQ(got[2].text, "EXECUTE PROCEDURE p");
  // A terminator may have several characters. The blank between SELECT 1 and !! is trimmed from
  // the text.
  EXPECT_EQ(got[3].line, 11);
  EXPECT_EQ(got[3].text, "SELECT 1");
}

TEST(SqlCompile, ReportsTheFirstFaultWithItsLine) {
  const struct {
    const char* name;
    QString script;
    int line;
    const char* reason; // a part of the reason
  } cases[] = {
      {"unterminated string", "SELECT 1;\nINSERT INTO t VALUES ('open\n;\n", 2, "unterminated string literal"},
      {"unterminated comment", "SELECT 1;\n\n/* open\nSELECT 2;", 3, "unterminated comment"},
      {"unterminated quoted name", "SELECT \"a FROM t;", 1, "unterminated quoted name"},
      {"client setting", "SELECT 1;\nSET AUTODDL ON;", 2, "unknown command SET AUTODDL"},
      {"client command", "\n  SHOW TABLES;", 2, "unknown command SHOW"},
      {"dot command", ".dump\nSELECT 1;", 1, "unknown command .dump"},
      {"commit with retain", "COMMIT RETAIN;", 1, "unknown command COMMIT"},
      {"export without entry", "EXPORT TABLE t TO;", 1, "EXPORT takes the form"},
      {"export with empty condition", "EXPORT TABLE t WHERE TO 'x';", 1, "EXPORT takes the form"},
      {"export of no table", "EXPORT t TO 'x';", 1, "EXPORT takes the form"},
      {"import with a condition", "IMPORT TABLE t WHERE a = 1 FROM 'x';", 1, "IMPORT takes the form"},
      {"entry name too long", QString("IMPORT TABLE t FROM '%1';").arg(QString(51, 'n')), 1, "longer than 50"},
      {"empty entry name", "EXPORT TABLE t TO '';", 1, "entry name is empty"},
      {"terminator of letters", "SET TERM GO;", 1, "cannot be a terminator"},
      {"terminator that starts a comment", "SET TERM -- ;\nSELECT 1;", 1, "cannot be a terminator"},
      {"no terminator", "SET TERM ;", 1, "needs a terminator"},
      {"fault after a new terminator", "SET TERM ^ ;\nSELECT 1;^\nSHOW x^", 3, "unknown command SHOW"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [line, reason] = compileFault(c.script);
    EXPECT_EQ(line, c.line);
    // Only a part of the reason is compared, so the wording around it may change without breaking
    // the case.
    EXPECT_TRUE(reason.contains(QString::fromUtf8(c.reason))) << reason.toStdString();
  }
}

TEST(SqlCompile, AcceptsTheLanguage) {
  // These lines sit close to refused ones. SET GENERATOR passes although SET AUTODDL is an unknown
  // command, and SHOW inside a literal is data. A comment and a line break may stand between an
  // EXPORT condition and its TO. The {F} names pass without any substitution being set, so Compile
  // does not need their values.
  const QString script = "-- a script of every kind of statement\n"
                         "CREATE TABLE {F}items (id INTEGER);\n"
                         "COMMIT WORK;\n"
                         "SET GENERATOR g TO 5;\n"
                         "SAVEPOINT s1;\n"
                         "ROLLBACK TO SAVEPOINT s1;\n"
                         "ROLLBACK;\n"
                         "EXPORT TABLE {F}items WHERE id > 3 -- only the new ones\n  TO 'Items';\n"
                         "EXPORT TABLE \"Odd \"\"name\" TO 'Odd';\n"
                         "IMPORT TABLE items FROM 'Items';\n"
                         "SELECT 'SHOW; SET AUTODDL' FROM t";
  EXPECT_EQ(compileFault(script), std::make_pair(0, QString()));
}

TEST(SqlCommand, ReadsExportAndImport) {
  // Keywords match in any case. Table and entry names arrive with their doubled quotes undone, so
  // "a ""b" becomes a "b and 'it''s' becomes it's, while the condition keeps its text exactly as
  // written. The TO inside the condition's literal does not end the condition; the later one in
  // code does. ROLLBACK TO s1 is classified as plain Sql, because it goes back to a savepoint and
  // does not end the transaction.
  const struct {
    QString text;
    TOvStatementKind kind;
    QString table;
    bool quoted;
    QString where;
    QString entry;
  } cases[] = {
      {"EXPORT TABLE items TO 'Items'", TOvStatementKind::Export, "items", false, "", "Items"},
      {"export table \"a \"\"b\" where x = 'TO ''y''' and z < 3 to 'it''s'", TOvStatementKind::Export, "a \"b", true,
       "x = 'TO ''y''' and z < 3", "it's"},
      {"IMPORT TABLE F01ITEMS FROM 'Items'", TOvStatementKind::Import, "F01ITEMS", false, "", "Items"},
      {"COMMIT", TOvStatementKind::Commit, "", false, "", ""},
      {"rollback work", TOvStatementKind::Rollback, "", false, "", ""},
      {"ROLLBACK TO s1", TOvStatementKind::Sql, "", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    // The line number is passed in and must come back unchanged; 7 has no other meaning here.
    const TOvScriptStatement st = OvClassifyStatement(7, c.text);
    EXPECT_EQ(st.Kind, c.kind);
    EXPECT_EQ(st.Line, 7);
    EXPECT_EQ(st.Table, c.table);
    EXPECT_EQ(st.TableQuoted, c.quoted);
    EXPECT_EQ(st.Where, c.where);
    EXPECT_EQ(st.Entry, c.entry);
  }
}

TEST(SqlSubstitution, ReplacesNamesOutsideLiteralsAndComments) {
  // One name is the beginning of another, so the longer one has to win: {F}X gives LONG and not
  // F01X. Matching is case-sensitive, so {f} stays, and {F}x is {F} followed by an x, which gives
  // F01x. Quoted names are reached as well, and a -- inside one does not start a comment, so the
  // {F} after it is still replaced. An empty value simply removes the name.
  const TOvSubstituter subs({{"{F}", "F01"}, {"{F}X", "LONG"}, {"{empty}", ""}});
  const struct {
    QString text;
    QString expected;
  } cases[] = {
      {"SELECT * FROM {F}items", "SELECT * FROM F01items"},
      {"SELECT '{F}' FROM {F}a, {F}b", "SELECT '{F}' FROM F01a, F01b"},
      {"SELECT 1 -- {F} stays\nFROM {F}t /* {F} */", "SELECT 1 -- {F} stays\nFROM F01t /* {F} */"},
      {"SELECT \"{F}Name\" FROM t", "SELECT \"F01Name\" FROM t"},
      {"SELECT \"a--{F}\" FROM t", "SELECT \"a--F01\" FROM t"},
      {"SELECT 'it''s {F}' || {F}c FROM t", "SELECT 'it''s {F}' || F01c FROM t"},
      {"{F}X {f} {F}x", "LONG {f} F01x"},
      {"a{empty}b", "ab"},
      {"no names here", "no names here"},
  };
  for (const auto& c : cases) EXPECT_EQ(subs.Apply(c.text), c.expected) << c.text.toStdString();
}

TEST(SqlCompile, NeedsNoConnectionAndKeepsTheScript) {
  TOvInterbaseScript s;
  s.SQL = QStringList{"SELECT 1;", "SELECT 2"};
  EXPECT_NO_THROW(s.Compile());
  EXPECT_FALSE(s.GetConnected());
  // Compile leaves the lines as they were given; the last one does not gain a terminator.
  EXPECT_EQ(s.SQL, (QStringList{"SELECT 1;", "SELECT 2"}));
  // Running needs the connection, and says so.
  try {
    s.Execute();
    FAIL() << "ran without a connection";
  } catch (const EOvSqlError& e) {
    EXPECT_TRUE(e.message().contains("not connected"));
  }
}
