// The storage module ReRor10.so through the object manager, as programs use it.
#include "OvRepoTestFixture.h"
#include "iOrvexBase.h"
#include "uObjects.h"
#include "uStgValues.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cmath>
#include <limits>

// googletest finds PrintTo through the namespace of the argument's type, so it has to stand at
// global scope beside QString and not in the unnamed namespace below. With it, a failed comparison
// shows the text itself.
[[maybe_unused]] static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Walks the array by its own bounds, both inclusive, so it does not rely on a start at 0. An empty
// array with bounds 0 and -1 gives an empty list.
QStringList names(const OvVariant& list) {
  QStringList out;
  for (int32_t i = list.LowBound(); i <= list.HighBound(); ++i) out << list.Element(i).ToString();
  return out;
}

// Gives each test a repository from the base fixture and one open, shared connection in stg. Tests
// that need a second connection call open() again.
class Storage : public OvRepositoryTest {
protected:
  void SetUp() override {
    // The base goes first: it prepares the repository that open() then works in.
    OvRepositoryTest::SetUp();
    stg = open();
  }
  // Each call makes a new storage object, so two calls are two connections. An empty file name
  // opens the repository's own storage file. When Open raises, the exception passes through to the
  // test, which is how the refusal tests use this helper.
  OvComPtr<IOvComStorage> open(bool exclusive = false, const QString& file = QString()) {
    auto s = OvCreateObject<IOvComStorage>(CLSID_OvComStorage);
    s->Open(file, exclusive, QStringLiteral("machine"), QStringLiteral("user"));
    return s;
  }
  QStringList keyNames(IOvComStorage* s) {
    OvVariant n;
    s->GetKeyNames(n);
    return names(n);
  }
  OvComPtr<IOvComStorage> stg;
};
} // namespace

TEST_F(Storage, EveryVariantReadsBackEqual) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The cases sit at the edges of their types: lowest values, infinity, empty text and empty
  // bytes, arrays with lower bounds other than 0, and an array inside an array. The lowest integer
  // is written as -2147483647 - 1 because 2147483648 does not fit an int, and the byte case gives
  // its length because it begins with a zero byte.
  struct { const char* what; OvVariant value; } cases[] = {
      {"empty", OvVariant()},
      {"null", OvVariant::Null()},
      {"smallint", OvVariant::Smallint(-32768)},
      {"integer", OvVariant(int32_t(-2147483647 - 1))},
      {"single", OvVariant::Single(1.5e-30f)},
      {"double", OvVariant(-1.0 / 3.0)},
      {"infinite", OvVariant(std::numeric_limits<double>::infinity())},
      {"currency", OvVariant(OvCurrency::FromRaw(INT64_MIN))},
      {"date", OvVariant::Date(45678.75)},
      {"olestr", OvVariant(QStringLiteral("Příliš žluťoučký kůň 😀"))},
      {"empty text", OvVariant(QString())},
      {"native string", OvVariant::String(QStringLiteral("ANSI"))},
      {"error", OvVariant::Error(-5)},
      {"true", OvVariant(true)},
      {"byte", OvVariant::Byte(255)},
      {"bytes", OvVariant::ByteArray(QByteArray("\0\1\2\xFF", 4))},
      {"no bytes", OvVariant::ByteArray(QByteArray())},
      {"bytes from 5", OvVariant::ByteArray(QByteArray("ab"), 5)},
      {"integers", OvTestArray({1, 2, 3}, varInteger, -1)},
      {"nested", OvTestArray({OvVariant(QStringLiteral("x")), OvTestArray({OvVariant::ByteArray("r"), OvVariant::Null()}),
                        OvVariant(2.5)})},
      {"empty array", OvVariant::CreateArray(0, -1, varVariant)},
  };
  for (const auto& c : cases) {
    // Each case gets a value named after it, so all of them lie side by side in the root key and
    // none overwrites another.
    stg->WriteData(QString::fromLatin1(c.what), c.value);
    EXPECT_EQ(stg->ReadData(QString::fromLatin1(c.what)), c.value) << c.what;
  }
  // NaN is not equal to itself; it must still come back a double NaN.
  stg->WriteData(QStringLiteral("nan"), OvVariant(nan));
  const OvVariant back = stg->ReadData(QStringLiteral("nan"));
  EXPECT_EQ(back.VarType(), varDouble);
  EXPECT_TRUE(std::isnan(back.ToDouble()));
  // An interface reference cannot be stored: the write raises and leaves nothing.
  EXPECT_THROW(stg->WriteData(QStringLiteral("unk"), OvVariant::Unknown(nullptr)), OvException);
  // Shows that the refused write did not leave a value with that name behind.
  EXPECT_FALSE(stg->ValueExists(QStringLiteral("unk")));
}

// A plain TEST without the fixture: it calls the encoding functions directly and needs no
// repository.
TEST(StorageValues, DamagedStoredFormsAreRefused) {
  const QByteArray good = OvStgEncodeValue(OvTestArray({1, OvVariant(QStringLiteral("abc"))}));
  // The undamaged form has to decode first; otherwise the refusals below could come from a decoder
  // that rejects everything.
  EXPECT_EQ(OvStgDecodeValue(good), OvTestArray({1, OvVariant(QStringLiteral("abc"))}));
  // The damaged forms are one byte short, one byte long, or wrong inside. Lengths are given
  // explicitly because the literals contain zero bytes, at which a plain C string would end.
  struct { const char* what; QByteArray bytes; } cases[] = {
      {"truncated", good.left(good.size() - 1)},
      {"trailing", good + 'x'},
      {"unknown type", QByteArray("\x63\x00", 2)},
      {"huge count", QByteArray("\x0C\x20\0\0\0\0\x0C\0\xFF\xFF\xFF\x7F", 12)},
      {"empty", QByteArray()},
  };
  for (const auto& c : cases) EXPECT_THROW(OvStgDecodeValue(c.bytes), OvException) << c.what;
  // Here the stored form and the declared type disagree, an integer labelled as text. That must
  // raise, not be converted.
  TOvStgData wrongType{int64_t(1), varOleStr};
  EXPECT_THROW(OvStgDecode(wrongType), OvException);
}

TEST_F(Storage, KeysAreCaseBlindKeepTheirCaseAndListInNameOrder) {
  ASSERT_TRUE(stg->CreateKey(QStringLiteral("\\Top\\beta")));
  // \TOP has to find the key made as \Top, and the levels missing below it are made on the way.
  ASSERT_TRUE(stg->CreateKey(QStringLiteral("\\TOP\\Alpha\\deep")));
  EXPECT_EQ(stg->Get_CurrentPath(), QStringLiteral("\\"));  // creating does not move
  EXPECT_TRUE(stg->KeyExists(QStringLiteral("\\top\\ALPHA\\Deep")));
  EXPECT_FALSE(stg->KeyExists(QStringLiteral("\\Top\\gamma")));
  EXPECT_FALSE(stg->OpenKey(QStringLiteral("\\Top\\gamma"), false));
  ASSERT_TRUE(stg->OpenKey(QStringLiteral("\\top"), false));
  // Both children are in one key although its name was spelled in two ways. beta was made first,
  // so the list is not in order of creation, and each name has the case it was created with.
  EXPECT_EQ(keyNames(stg.get()), QStringList({"Alpha", "beta"}));
  EXPECT_TRUE(stg->HasSubKeys());
  ASSERT_TRUE(stg->OpenKey(QStringLiteral("beta\\new"), true));  // relative, created
  // The path repeats the spelling used to open the key, \top, and not the stored name Top.
  EXPECT_EQ(stg->Get_CurrentPath(), QStringLiteral("\\top\\beta\\new"));
  EXPECT_FALSE(stg->HasSubKeys());
  // The number before the colon is the root key, followed by the current path.
  EXPECT_EQ(stg->Get_RootPath(), QStringLiteral("0:\\top\\beta\\new"));
  stg->CloseKey();
  // CloseKey goes back to the root, not one level up to \top\beta.
  EXPECT_EQ(stg->Get_CurrentPath(), QStringLiteral("\\"));
  stg->Set_RootKey(3);
  EXPECT_EQ(stg->Get_RootKey(), 3);
  EXPECT_EQ(stg->Get_RootPath(), QStringLiteral("3:\\"));
  EXPECT_FALSE(stg->KeyExists(QStringLiteral("\\Top")));  // roots are apart
  EXPECT_TRUE(keyNames(stg.get()).isEmpty());
  stg->Set_RootKey(0);
  EXPECT_FALSE(stg->DeleteKey(QStringLiteral("\\")));  // the root stays
  EXPECT_FALSE(stg->DeleteKey(QStringLiteral("\\nothing")));
  EXPECT_TRUE(stg->DeleteKey(QStringLiteral("\\TOP\\alpha")));
  // Deleting a key takes its subkeys along, while its sibling beta keeps its own, as the next
  // check shows.
  EXPECT_FALSE(stg->KeyExists(QStringLiteral("\\Top\\Alpha\\deep")));
  EXPECT_TRUE(stg->KeyExists(QStringLiteral("\\Top\\beta\\new")));
}

TEST_F(Storage, ValuesByName) {
  ASSERT_TRUE(stg->OpenKey(QStringLiteral("\\V"), true));
  stg->WriteData(QStringLiteral("Data"), OvVariant::ByteArray("12345"));
  stg->WriteData(QStringLiteral("text"), OvVariant(QStringLiteral("žluť")));
  stg->WriteData(QStringLiteral("n"), OvVariant(7));
  // Written as Data and found as DATA: value names ignore case as key names do.
  EXPECT_EQ(stg->ReadData(QStringLiteral("DATA")), OvVariant::ByteArray("12345"));
  // Reading a missing value gives an empty variant and does not raise, so callers tell it apart by
  // ValueExists or by the type dtNone.
  EXPECT_TRUE(stg->ReadData(QStringLiteral("missing")).IsEmpty());

  // The size of text counts characters: the word has 4 of them but takes 6 bytes in UTF-8. Bytes
  // count as they are, the integer has 4, and a missing value reports -1 so that it differs from
  // an empty one.
  struct { const char* name; TOvDataType type; int32_t size; } info[] = {
      {"Data", dtBinary, 5}, {"text", dtString, 4}, {"n", dtInteger, 4}, {"missing", dtNone, -1},
  };
  for (const auto& c : info) {
    EXPECT_EQ(stg->GetDataType(QString::fromLatin1(c.name)), c.type) << c.name;
    EXPECT_EQ(stg->GetDataSize(QString::fromLatin1(c.name)), c.size) << c.name;
  }
  OvVariant di;
  ASSERT_TRUE(stg->GetDataInfo(QStringLiteral("text"), di));
  // The info is an array of two, the data type and then the size.
  EXPECT_EQ(di, OvTestArray({OvVariant(int32_t(dtString)), OvVariant(4)}));
  EXPECT_FALSE(stg->GetDataInfo(QStringLiteral("missing"), di));
  EXPECT_EQ(stg->GetStringOfType(dtBinary), QStringLiteral("Binary"));
  // A number that is no data type gives an empty text instead of an exception.
  EXPECT_EQ(stg->GetStringOfType(200), QString());

  EXPECT_TRUE(stg->RenameValue(QStringLiteral("text"), QStringLiteral("TEXT")));  // its case only
  // The name text now finds the value TEXT, and the target data collides with Data because the
  // comparison ignores case. Only a value's own name may be reused, as in the line above.
  EXPECT_FALSE(stg->RenameValue(QStringLiteral("text"), QStringLiteral("data")));  // taken
  EXPECT_FALSE(stg->RenameValue(QStringLiteral("missing"), QStringLiteral("x")));
  EXPECT_TRUE(stg->RenameValue(QStringLiteral("n"), QStringLiteral("Number")));
  OvVariant list;
  stg->GetValueNames(list);
  EXPECT_EQ(names(list), QStringList({"Data", "Number", "TEXT"}));
  EXPECT_TRUE(stg->DeleteValue(QStringLiteral("number")));
  EXPECT_FALSE(stg->DeleteValue(QStringLiteral("number")));
  EXPECT_FALSE(stg->ValueExists(QStringLiteral("Number")));

  OvVariant ki;
  ASSERT_TRUE(stg->GetKeyInfo(ki));
  EXPECT_EQ(ki.Element(0).ToInteger(), 0);  // subkeys
  // Data and TEXT are left, after n became Number and was deleted.
  EXPECT_EQ(ki.Element(2).ToInteger(), 2);  // values
  // Data and TEXT both have four letters; the deleted Number, with six, must no longer count.
  EXPECT_EQ(ki.Element(3).ToInteger(), 4);  // longest value name
  // The five bytes of Data win over the four characters of TEXT.
  EXPECT_EQ(ki.Element(4).ToInteger(), 5);  // largest data
  // This date differs from run to run, so it is only held against a lower bound.
  EXPECT_GT(ki.Element(5).ToDate(), 40000.0);
}

TEST_F(Storage, ReadAndWriteValuesEx) {
  OvVariant v;
  // The key is missing and may not be created, so the call fails, and makeCurrent has no effect,
  // as the unchanged path below shows.
  EXPECT_FALSE(stg->ReadValuesEx(QStringLiteral("\\R"), false, true, QStringLiteral("A;"), v));
  EXPECT_EQ(stg->Get_CurrentPath(), QStringLiteral("\\"));
  EXPECT_FALSE(stg->WriteValuesEx(QStringLiteral("\\R"), false, false, QStringLiteral("A;"), OvTestArray({1})));
  // Two names but one value. The semicolon after the last name ends it and does not start a third,
  // empty one.
  EXPECT_FALSE(stg->WriteValuesEx(QStringLiteral("\\R"), true, false, QStringLiteral("A;B;"), OvTestArray({1})));  // too few
  EXPECT_FALSE(stg->WriteValuesEx(QStringLiteral("\\R"), true, false, QStringLiteral("A;"), OvVariant(1)));  // not an array
  // Two of the refused writes were allowed to create the key, so the arguments must be checked
  // before anything is made.
  EXPECT_FALSE(stg->KeyExists(QStringLiteral("\\R")));  // refused writes made nothing

  // An array that starts at index 3. Values are matched to names by position from the lower bound:
  // element 3 goes to A and element 4 to B.
  const OvVariant from3 = OvTestArray({OvVariant(QStringLiteral("a")), OvVariant(2)}, varVariant, 3);
  ASSERT_TRUE(stg->WriteValuesEx(QStringLiteral("\\R"), true, true, QStringLiteral("A;B;"), from3));
  EXPECT_EQ(stg->Get_CurrentPath(), QStringLiteral("\\R"));
  ASSERT_TRUE(stg->ReadValuesEx(QStringLiteral("\\R"), false, false, QStringLiteral("b;Missing;a"), v));
  // The answers follow the order of the request, not the stored order: b gives 2, Missing an empty
  // variant, a its text. An unknown name does not make the call fail.
  EXPECT_EQ(v, OvTestArray({2, OvVariant(), OvVariant(QStringLiteral("a"))}));
  ASSERT_TRUE(stg->ReadValuesEx(QStringLiteral("\\R\\sub"), true, true, QStringLiteral("x"), v));  // made
  // A key just created has no values, yet the call succeeds and returns one empty element for the
  // one name asked.
  EXPECT_EQ(v, OvTestArray({OvVariant()}));
  EXPECT_EQ(stg->Get_CurrentPath(), QStringLiteral("\\R\\sub"));

  // [name, value] pairs of a whole key.
  stg->WriteValues(QStringLiteral("\\Pairs"), OvTestArray({OvTestArray({OvVariant(QStringLiteral("z")), 1}),
                                                      OvTestArray({OvVariant(QStringLiteral("y")), OvVariant::Null()})}));
  stg->ReadValues(QStringLiteral("\\Pairs"), v);
  // Written as z, y and read back as y, z: the pairs come in name order. A null stays null and is
  // not dropped.
  EXPECT_EQ(v, OvTestArray({OvTestArray({OvVariant(QStringLiteral("y")), OvVariant::Null()}),
                      OvTestArray({OvVariant(QStringLiteral("z")), 1})}));
  stg->ReadValues(QStringLiteral("\\none"), v);
  // A missing key leaves an empty variant, not an empty array.
  EXPECT_TRUE(v.IsEmpty());
  // The elements are plain numbers instead of [name, value] pairs, so the write raises.
  EXPECT_THROW(stg->WriteValues(QStringLiteral("\\Pairs"), OvTestArray({1, 2})), OvException);
}

TEST_F(Storage, MoveAndCopyKeys) {
  stg->WriteValues(QStringLiteral("\\A\\B"), OvTestArray({OvTestArray({OvVariant(QStringLiteral("v")), 1})}));
  ASSERT_TRUE(stg->CreateKey(QStringLiteral("\\A\\B\\C")));
  // With false as the last argument the key is copied and the source stays. The missing parent
  // \Copy is made on the way.
  EXPECT_TRUE(stg->MoveKey(QStringLiteral("\\A"), QStringLiteral("\\Copy\\A2"), false));
  EXPECT_TRUE(stg->KeyExists(QStringLiteral("\\A\\B\\C")));
  EXPECT_TRUE(stg->KeyExists(QStringLiteral("\\Copy\\A2\\B\\C")));
  OvVariant v;
  ASSERT_TRUE(stg->ReadValuesEx(QStringLiteral("\\Copy\\A2\\B"), false, false, QStringLiteral("v"), v));
  EXPECT_EQ(v, OvTestArray({1}));

  // These refusals return false and do not raise. They are tried with true, as real moves, so they
  // must also leave \A untouched: the successful move after them depends on it.
  struct { const char* from; const char* to; } refused[] = {
      {"\\A", "\\Copy\\A2"},  // the target exists
      {"\\A", "\\A\\B\\X"},   // into itself
      {"\\Nothing", "\\X"},
      {"\\", "\\X"},
  };
  for (const auto& c : refused)
    EXPECT_FALSE(stg->MoveKey(QString::fromLatin1(c.from), QString::fromLatin1(c.to), true)) << c.from << c.to;

  ASSERT_TRUE(stg->MoveKey(QStringLiteral("\\A"), QStringLiteral("\\Moved"), true));
  // With true the source is gone afterwards, subkeys included; the value under \Moved\B shows that
  // the contents went along.
  EXPECT_FALSE(stg->KeyExists(QStringLiteral("\\A")));
  ASSERT_TRUE(stg->ReadValuesEx(QStringLiteral("\\Moved\\B"), false, false, QStringLiteral("v"), v));
  EXPECT_EQ(v, OvTestArray({1}));
  stg->Set_RootKey(3);
  EXPECT_TRUE(stg->MoveKey(QStringLiteral("\\none"), QStringLiteral("\\x"), true) == false);
}

TEST_F(Storage, SaveKeyAndLoadKeyThroughAFileOfTheFolder) {
  stg->WriteValues(QStringLiteral("\\Src\\Sub"), OvTestArray({OvTestArray({OvVariant(QStringLiteral("b")), OvVariant::ByteArray("xyz")})}));
  stg->WriteValues(QStringLiteral("\\Src"), OvTestArray({OvTestArray({OvVariant(QStringLiteral("a")), 1})}));
  ASSERT_TRUE(stg->OpenKey(QStringLiteral("\\Src"), false));
  // Saves the current key, here \Src with its subkey, which is why it is opened first. The name is
  // taken relative to the repository's folder.
  ASSERT_TRUE(stg->SaveKey(QStringLiteral("saved.key")));
  EXPECT_TRUE(QFileInfo::exists(repo.Folder + QStringLiteral("/saved.key")));

  stg->WriteValues(QStringLiteral("\\Dst\\Old"), OvTestArray({OvTestArray({OvVariant(QStringLiteral("gone")), 1})}));
  ASSERT_TRUE(stg->OpenKey(QStringLiteral("\\Dst"), false));
  // Loads into the current key, so the contents of \Src appear directly under \Dst, without a Src
  // level between.
  ASSERT_TRUE(stg->LoadKey(QStringLiteral("saved.key")));
  EXPECT_FALSE(stg->KeyExists(QStringLiteral("\\Dst\\Old")));  // replaced, not merged
  OvVariant v;
  ASSERT_TRUE(stg->ReadValuesEx(QStringLiteral("\\Dst\\Sub"), false, false, QStringLiteral("b"), v));
  EXPECT_EQ(v, OvTestArray({OvVariant::ByteArray("xyz")}));
  // Read without opening a key again: \Dst is still the current key after the load.
  EXPECT_EQ(stg->ReadData(QStringLiteral("a")), OvVariant(1));

  // Only plain names of the folder, and never the open file or its companions.
  const QString outside = OvTestRoot() + QStringLiteral("/outside.key");
  // Names that lead out of the folder or into a subfolder raise, while the names of the storage's
  // own files further down only return false.
  for (const QString& bad : {QStringLiteral("../outside.key"), outside, QStringLiteral("sub/x"), QStringLiteral("..")})
    EXPECT_THROW(stg->SaveKey(bad), OvException) << bad.toStdString();
  EXPECT_FALSE(QFileInfo::exists(outside));
  // The size is taken before the two attempts, so a write over the open database would show as a
  // difference. The -wal file is SQLite's write-ahead log.
  const qint64 size = QFileInfo(repo.StorageFile).size();
  EXPECT_FALSE(stg->SaveKey(QStringLiteral("Storage.db")));
  EXPECT_FALSE(stg->SaveKey(QStringLiteral("Storage.db-wal")));
  EXPECT_EQ(QFileInfo(repo.StorageFile).size(), size);
  EXPECT_FALSE(stg->LoadKey(QStringLiteral("missing.key")));
}

TEST_F(Storage, ExclusiveOpenAndRenamingAStorageFile) {
  stg->WriteData(QStringLiteral("kept"), OvVariant(5));
  // Another connection is open: an exclusive one is refused, and the other way round.
  EXPECT_THROW(open(true), OvException);
  // The shared connection has to be closed first, or the exclusive open in the block would be
  // refused just as above.
  stg->Close();
  {
    // The block bounds the exclusive connection's life: alone is released at its end, and only
    // then can the file be renamed.
    OvComPtr<IOvComStorage> alone = open(true);
    EXPECT_TRUE(alone->Get_Exclusive());
    EXPECT_THROW(open(), OvException);
    EXPECT_FALSE(stg->RenameStorage(QStringLiteral("Storage.db"), QStringLiteral("Other.db")));  // in use
  }
  // stg is closed at this point, so renaming needs the object but no open connection of its own.
  EXPECT_TRUE(stg->RenameStorage(QStringLiteral("Storage.db"), QStringLiteral("Other.db")));
  EXPECT_FALSE(QFileInfo::exists(repo.StorageFile));
  EXPECT_FALSE(stg->RenameStorage(QStringLiteral("Storage.db"), QStringLiteral("x.db")));  // gone
  OvComPtr<IOvComStorage> other = open(false, QStringLiteral("Other.db"));
  EXPECT_EQ(other->Get_FileName(), repo.Folder + QStringLiteral("/Other.db"));
  // The value written at the start proves that Other.db is the renamed file and not a fresh
  // storage made under that name.
  EXPECT_EQ(other->ReadData(QStringLiteral("kept")), OvVariant(5));
  EXPECT_EQ(other->Get_CurrentMachine(), QStringLiteral("machine"));
  EXPECT_EQ(other->Get_CurrentUser(), QStringLiteral("user"));
  EXPECT_THROW(open(false, QStringLiteral("../x.db")), OvException);
}

TEST_F(Storage, ClosedConnectionRefusesAndOpensAgain) {
  stg->WriteData(QStringLiteral("a"), OvVariant(1));
  EXPECT_TRUE(stg->CloseStorage());
  // The second close has nothing left to close and reports false without raising.
  EXPECT_FALSE(stg->CloseStorage());
  EXPECT_FALSE(stg->OpenKey(QStringLiteral("\\"), false));
  EXPECT_TRUE(stg->ReadData(QStringLiteral("a")).IsEmpty());
  EXPECT_EQ(stg->GetDataSize(QStringLiteral("a")), -1);
  // On a closed connection reads answer as if nothing were there, but a write raises, so data
  // cannot vanish unnoticed.
  EXPECT_THROW(stg->WriteData(QStringLiteral("a"), OvVariant(2)), OvException);
  // Taken while the connection is closed, to show that the id belongs to the object and survives a
  // new Open with another machine and user.
  const QString id = stg->Get_Id();
  stg->Open(QString(), false, QStringLiteral("m2"), QStringLiteral("u2"));
  EXPECT_EQ(stg->Get_Id(), id);  // the same connection object
  EXPECT_EQ(stg->ReadData(QStringLiteral("a")), OvVariant(1));
}

TEST_F(Storage, AFileThatIsNotAStorageIsRefused) {
  OvPutFile(repo.Folder + QStringLiteral("/text.db"), "this is no database at all, just text long enough to be a header");
  EXPECT_THROW(open(false, QStringLiteral("text.db")), OvException);
  // Another program's SQLite database is not taken over.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(QFile::encodeName(repo.Folder + QStringLiteral("/foreign.db")).constData(), &db), SQLITE_OK);
  // SQLite writes the file only when there is something to store, so the table is what makes
  // foreign.db a real database.
  ASSERT_EQ(sqlite3_exec(db, "create table t(x)", nullptr, nullptr, nullptr), SQLITE_OK);
  // Closed before the attempt, so that the refusal can only come from what the file holds and not
  // from a handle still using it.
  sqlite3_close(db);
  EXPECT_THROW(open(false, QStringLiteral("foreign.db")), OvException);
  // The exception came out of the module and is the framework's own type.
  try {
    open(false, QStringLiteral("foreign.db"));
    // Reached only when open did not raise; FAIL then ends the test. An exception of any other
    // type would miss the handler below and fail the test too.
    FAIL();
  } catch (const OvException& e) {
    EXPECT_TRUE(e.message().contains(QStringLiteral("is not a storage file"))) << e.what();
  }
}

TEST_F(Storage, KeyLocksBelongToTheirConnection) {
  OvComPtr<IOvComStorage> other = open();
  ASSERT_TRUE(stg->OpenKey(QStringLiteral("\\K"), true));
  // \K and \k are the same key, so the two connections compete for one lock.
  ASSERT_TRUE(other->OpenKey(QStringLiteral("\\k"), true));
  // Starts as true, the opposite of the expected answer, so the check below proves that LockKey
  // really set it.
  bool elsewhere = true;
  EXPECT_TRUE(stg->LockKey(elsewhere));
  EXPECT_FALSE(elsewhere);
  EXPECT_TRUE(stg->LockKey(elsewhere));  // held already
  EXPECT_FALSE(other->LockKey(elsewhere));
  // The flag tells why the lock was refused: another connection holds it.
  EXPECT_TRUE(elsewhere);
  // A connection that does not hold the lock cannot release it, and the holder still can, as the
  // next line shows.
  EXPECT_FALSE(other->UnLockKey());
  EXPECT_TRUE(stg->UnLockKey());
  EXPECT_TRUE(other->LockKey(elsewhere));
  other->Close();  // closing gives its locks up
  EXPECT_TRUE(stg->LockKey(elsewhere));
}

// The locks objects open no storage themselves; the fixture is needed for the repository whose
// locks they share.
TEST_F(Storage, NamedLocksOfOneHolderAtATime) {
  auto a = OvCreateObject<IOvComLocks>(CLSID_OvComLocks);
  auto b = OvCreateObject<IOvComLocks>(CLSID_OvComLocks);
  EXPECT_FALSE(b->IsLocked(QStringLiteral("N")));
  EXPECT_TRUE(a->Lock(QStringLiteral("N")));
  EXPECT_TRUE(a->Lock(QStringLiteral("n")));  // names ignore case
  EXPECT_FALSE(b->Lock(QStringLiteral("N")));
  // IsLocked answers for any holder: b sees the lock although a owns it.
  EXPECT_TRUE(b->IsLocked(QStringLiteral("N")));
  EXPECT_TRUE(b->Lock(QStringLiteral("M")));
  // One UnLock is enough although a locked the name twice, as N and n. Locks are not counted.
  a->UnLock(QStringLiteral("N"));
  EXPECT_FALSE(a->IsLocked(QStringLiteral("N")));
  EXPECT_TRUE(b->Lock(QStringLiteral("N")));
  b->UnLockAll();
  // a can take M only because UnLockAll freed it, and it now holds the lock that the reset below
  // has to give up.
  EXPECT_TRUE(a->Lock(QStringLiteral("M")));
  a.reset();  // the object goes, its locks with it
  EXPECT_TRUE(b->Lock(QStringLiteral("M")));
  // The locks live in a folder beside the storage file, named after it with -locks added.
  EXPECT_TRUE(QDir(repo.StorageFile + QStringLiteral("-locks")).exists());
}
