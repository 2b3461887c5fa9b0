// Running scripts on both engines: statements, transactions, the failing
// statement's line, substitutions, SET TERM bodies and the connection.
#include "SqlTestEngines.h"

namespace {

class ScriptRun : public SqlEngineTest {
protected:
  // The script's error, or a failed test when it runs through.
  EOvScriptError failure(const QStringList& lines) {
    try {
      run(lines);
    } catch (const EOvScriptError& e) {
      return e;
    }
    ADD_FAILURE() << "the script ran through";
    return EOvScriptError(0, {}, {});
  }
  // The order is fixed so that the result can be compared with idRows directly. The table name
  // goes in unquoted and follows the engine's own rules for case.
  QList<QVariantList> ids(const QString& table = QStringLiteral("t")) {
    return query(QStringLiteral("SELECT id FROM %1 ORDER BY id").arg(table));
  }
  QString createT() const {
    return QStringLiteral("CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY, s VARCHAR(100));");
  }
  // Firebird uses new tables only after they are committed.
  QString ddlCommit() const { return QStringLiteral("COMMIT;"); }
};

// Builds the shape that ids returns, one row with one value for each id: {1, 5} becomes two rows.
QList<QVariantList> idRows(std::initializer_list<int> ids) {
  QList<QVariantList> rows;
  for (int id : ids) rows << QVariantList{id};
  return rows;
}

} // namespace

TEST_P(ScriptRun, TerminatorsInLiteralsAndCommentsDoNotSplit) {
  // Each string is one script line. The second literal runs over two of them, so the line break
  // between them becomes part of the stored value.
  run({createT(), ddlCommit(),
       "INSERT INTO t VALUES (1, 'a;b -- c /* d */');  -- a comment; with terminator",
       "/* a block;", "   comment */ INSERT INTO t VALUES (2, 'it''s;",
       "two lines');",
       "INSERT INTO t VALUES (3, 'no terminator at the end')"});
  const auto rows = query("SELECT id, s FROM t ORDER BY id");
  // The checks below index three rows, so the test must stop here if there are fewer.
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[0][1].toString(), "a;b -- c /* d */");
  EXPECT_EQ(rows[1][1].toString(), "it's;\ntwo lines");
  EXPECT_EQ(rows[2][1].toString(), "no terminator at the end");
}

TEST_P(ScriptRun, FailingStatementRollsBackTheOpenTransactionAndNamesItsLine) {
  const EOvScriptError e = failure({createT(),                                // 1
                                    "COMMIT;",                                // 2
                                    "INSERT INTO t VALUES (1, 'kept');",      // 3
                                    "COMMIT;",                                // 4
                                    "INSERT INTO t VALUES (2, 'gone');",      // 5
                                    "-- the next statement fails",            // 6
                                    "INSERT INTO",                            // 7
                                    "  missing VALUES (3);",                  // 8
                                    "INSERT INTO t VALUES (4, 'never');"});   // 9
  EXPECT_EQ(e.Line, 7);
  // For a statement that goes on over further lines, the start shown is its first line and an
  // ellipsis.
  EXPECT_EQ(e.Start, "INSERT INTO ...");
  EXPECT_FALSE(e.Reason.isEmpty());
  EXPECT_TRUE(e.message().startsWith("Line 7: ")) << e.message().toStdString();
  EXPECT_EQ(ids(), idRows({1}));
  // The connection stays usable for the next run.
  run({"INSERT INTO t VALUES (5, 'next run');"});
  // The second script holds no COMMIT, yet its row is there: a script that runs to its end keeps
  // its work.
  EXPECT_EQ(ids(), idRows({1, 5}));
}

TEST_P(ScriptRun, RollbackStatementDropsWhatRanSinceTheLastEnd) {
  // The table is committed first, so ROLLBACK WORK cannot take it away together with row 1. Row 3
  // is undone by going back to the savepoint, which leaves the transaction and row 2 in place.
  run({createT(), ddlCommit(), "INSERT INTO t VALUES (1, 'x');", "ROLLBACK WORK;", "INSERT INTO t VALUES (2, 'y');",
       "SAVEPOINT s1;", "INSERT INTO t VALUES (3, 'z');", "ROLLBACK TO SAVEPOINT s1;"});
  EXPECT_EQ(ids(), idRows({2}));
}

TEST_P(ScriptRun, CompileFaultStopsBeforeAnythingRuns) {
  run({createT(), ddlCommit()});
  // The first statement is valid and would insert a row. The count of 0 below shows that the whole
  // script is checked before its first statement runs.
  const EOvScriptError e = failure({"INSERT INTO t VALUES (1, 'x');", "SHOW TABLES;"});
  EXPECT_EQ(e.Line, 2);
  EXPECT_EQ(count("t"), 0);
}

TEST_P(ScriptRun, SubstitutionsReachNamesButNotData) {
  // With this pair {F}items becomes F01items, and so does the quoted column name, while literals
  // and comments keep {F} as it stands.
  script_->Substitutions = {{"{F}", "F01"}};
  run({"CREATE TABLE {F}items (id INTEGER NOT NULL, s VARCHAR(40), \"{F}note\" VARCHAR(10));", ddlCommit(),
       "INSERT INTO {F}items (id, s, \"{F}note\") VALUES (1, '{F} stays -- {F}', 'n'); -- {F} in a comment",
       "UPDATE {F}ITEMS SET s = s || '/{F}' WHERE id = 1;"});
  // The query spells out the F01 names itself. The stored text still holds both {F} of the INSERT
  // and the one added by the UPDATE.
  EXPECT_EQ(query("SELECT s, \"F01note\" FROM F01ITEMS"), (QList<QVariantList>{{"{F} stays -- {F}/{F}", "n"}}));
  QStringList tables;
  script_->GetTableNames(tables);
  // SQLite keeps a table name as it was written, while Firebird folds an unquoted one to upper
  // case.
  EXPECT_EQ(tables, QStringList{pick("F01items", "F01ITEMS")});
}

TEST_P(ScriptRun, SetTermCarriesBodiesWithSemicolons) {
  // The literal holds both terminators and a comment mark, and the comment holds a ^; none of them
  // may end the body. The procedure inserts rows 1 to 3 when it is called.
  const QStringList firebird{createT(),
                             "SET TERM ^ ;",
                             "CREATE PROCEDURE fill (n INTEGER) AS",
                             "  DECLARE i INTEGER = 0;",
                             "BEGIN",
                             "  WHILE (i < n) DO BEGIN",
                             "    i = i + 1;",
                             "    INSERT INTO t VALUES (:i, 'row;^ -- ' || :i); /* ^ */",
                             "  END",
                             "END^",
                             "SET TERM ; ^",
                             "COMMIT;",
                             "EXECUTE PROCEDURE fill(3);"};
  // The trigger writes two log rows for each row inserted into t, one with the id and one with its
  // negative, so the second statement of the body is seen to run too.
  const QStringList sqlite{createT(),
                           "CREATE TABLE log (id INTEGER, s VARCHAR(100));",
                           "SET TERM ^ ;",
                           "CREATE TRIGGER t_log AFTER INSERT ON t BEGIN",
                           "  INSERT INTO log VALUES (new.id, 'row;^ -- ' || new.id); /* ^ */",
                           "  INSERT INTO log VALUES (-new.id, 'second; statement');",
                           "END^",
                           "SET TERM ; ^",
                           "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c');"};
  run(fb() ? firebird : sqlite);
  const QString table = pick("log", "t");
  EXPECT_EQ(query(QString("SELECT s FROM %1 WHERE id = 2").arg(table)), (QList<QVariantList>{{"row;^ -- 2"}}));
  // Firebird's procedure fills t with three rows; on SQLite three inserts with two log rows each
  // make six.
  EXPECT_EQ(count(table), fb() ? 3 : 6);
}

TEST_P(ScriptRun, StatementEventTellsLinesAndChangedRows) {
  QList<std::pair<int, qint64>> seen;
  // The handler holds a reference to seen, so it must not be called after this test body ends.
  script_->OnStatement = [&](TOvInterbaseScript&, const TOvScriptStatement& st, qint64 rows) {
    seen << std::make_pair(st.Line, rows);
  };
  run({createT(), ddlCommit(), "INSERT INTO t VALUES (1, 'a');", "INSERT INTO t VALUES (2, 'b');",
       "", "UPDATE t SET s = 'c';", "DELETE FROM t WHERE id = 9;"});
  EXPECT_EQ(seen, (QList<std::pair<int, qint64>>{{1, -1}, {2, -1}, {3, 1}, {4, 1}, {6, 2}, {7, 0}}));
}

TEST_P(ScriptRun, ConnectionFollowsItsKey) {
  EXPECT_TRUE(script_->GetConnected());
  EXPECT_EQ(script_->Connection(), "main");
  script_->SetConnection("main"); // the same key keeps the connection
  EXPECT_TRUE(script_->GetConnected());
  newDatabase("other");
  script_->SetConnection("other");
  // Another key drops the open connection but does not open the new one; that takes the Connect
  // below.
  EXPECT_FALSE(script_->GetConnected());
  script_->Connect();
  run({createT()});
  script_->Disconnect();
  EXPECT_FALSE(script_->GetConnected());
  EXPECT_THROW(run({"SELECT 1"}), EOvSqlError);
  // An unknown key is accepted here and refused only by Connect; the empty key below behaves the
  // same way.
  script_->SetConnection("unknown");
  EXPECT_THROW(script_->Connect(), EOvSqlError);
  EXPECT_FALSE(script_->GetConnected());
  script_->SetConnection("");
  EXPECT_THROW(script_->Connect(), EOvSqlError);
}

// The TEST_P bodies above run only for the parameters they are instantiated with, so without this
// line none of them would run.
OV_ON_BOTH_ENGINES(ScriptRun);

TEST(SqlConnector, ReportsDatabasesThatCannotBeOpenedOrCreated) {
  QTemporaryDir dir;
  const QString missing = dir.filePath("no/such/folder/x.fdb");
  try {
    OvCreateFirebirdDatabase(missing);
    FAIL() << "created a database in a missing folder";
  } catch (const EOvSqlError& e) {
    // The message has to name the path, so the user can see which file was meant.
    EXPECT_TRUE(e.message().contains(missing)) << e.message().toStdString();
  }
  TOvDirectConnector connector;
  // Adding a database only registers it under its key; the bad path shows when Open is called.
  connector.AddSQLite("s", dir.filePath("no/such/folder/x.db"));
  connector.AddFirebird("f", missing);
  for (const char* key : {"s", "f"}) {
    EXPECT_THROW(connector.Open(key), EOvSqlError) << key;
    // A failed opening leaves no connection behind.
    EXPECT_TRUE(QSqlDatabase::connectionNames().isEmpty()) << key;
  }
}
