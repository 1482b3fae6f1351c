#include "RTL/ComObj.h"

#include <filesystem>
#include <functional>

#include "ComObjTestSupport.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchBase.h"
#include "Core/Utils/Kestrix.Core.Utils.MiniReg.h"
#include "Core/Utils/Kestrix.Core.Utils.SQLite.h"
#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

// What the call raised as EOleSysError: its message and code.
struct TOleFailure {
  String Message;
  HRESULT Code = S_OK;
};
TOleFailure OleFailureOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EOleSysError& e) {
    return {e.Message(), e.ErrorCode};
  }
  return {u"<nothing raised>", S_OK};
}

// A COM entry as the engine's registry helpers keep it: the key's default value, a plain text value.
bool ReadEntry(const String& key, String& value) { return RegGetString(HKEY_CLASSES_ROOT, key + u"\\", value); }
bool WriteEntry(const String& key, const String& value) {
  return RegSetString(HKEY_CLASSES_ROOT, key + u"\\", value);
}
bool ClassKeyExists(const String& key) { return TRegistryStore::KeyExists(HKEY_CLASSES_ROOT, key); }

Integer CallCounter(const Ref<IInterface>& object, const char16_t* member) {
  Ref<IDispatch> counter = Supports<IDispatch>(object);
  EXPECT_TRUE(counter);
  if (!counter) return -1;
  DISPID id = 0;
  EXPECT_EQ(S_OK, DispatchGetIDOfName(counter.get(), member, id));
  Variant result;
  EXPECT_EQ(S_OK, DispatchInvoke(counter.get(), id, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, &result));
  return result.AsInteger();
}

TEST_F(ComClassStoreTest, RegisteredServerIsMadeByProgIDAndClassIDUntilUnregistered) {
  RegisterComServer(CounterLibrary(), false);
  String value;
  ASSERT_TRUE(ReadEntry(u"CLSID\\" + GUIDToString(cCounterClass) + u"\\InprocServer32", value));
  EXPECT_EQ(CounterLibrary(), value);
  ASSERT_TRUE(ReadEntry(u"Lumacron.TestCounter\\CLSID", value));
  EXPECT_EQ(GUIDToString(cCounterClass), value);
  ASSERT_TRUE(ReadEntry(u"CLSID\\" + GUIDToString(cCounterClass) + u"\\ProgID", value));
  EXPECT_EQ(u"Lumacron.TestCounter", value);
  // The bytes themselves: UTF-16 little-endian with one terminator, under the empty value name.
  Cardinal type = 0;
  TBytes data;
  ASSERT_TRUE(TRegistryStore::ReadValue(HKEY_CLASSES_ROOT, u"Lumacron.TestCounter\\CLSID", u"", type, data));
  EXPECT_EQ(REG_SZ, type);
  TBytes expected;
  for (Char c : GUIDToString(cCounterClass)) expected.insert(expected.end(), {static_cast<Byte>(c), Byte{0}});
  expected.insert(expected.end(), 2, 0);
  EXPECT_EQ(expected, data);

  EXPECT_TRUE(ProgIDToClassID(u"lumacron.TESTCOUNTER") == cCounterClass);
  const Ref<IInterface> byProgID = CreateOleObject(u"Lumacron.TestCounter");
  EXPECT_EQ(1, CallCounter(byProgID, u"Increment"));
  EXPECT_EQ(2, CallCounter(byProgID, u"increment"));
  // Each creation is a new object.
  const Ref<IInterface> byClassID = CreateComObject(cCounterClass, IDispatch::IID);
  EXPECT_EQ(0, CallCounter(byClassID, u"Count"));

  const TOleFailure wrongInterface = OleFailureOf([] { CreateComObject(cCounterClass, IID_IStringsObject); });
  EXPECT_EQ(E_NOINTERFACE, wrongInterface.Code);

  RegisterComServer(CounterLibrary(), true);
  const TOleFailure gone = OleFailureOf([] { CreateComObject(cCounterClass, IDispatch::IID); });
  EXPECT_EQ(u"Class not registered: {5B0C7E2A-3F41-4C8E-9A6D-1E2F3A4B5C6D}", gone.Message);
  EXPECT_EQ(REGDB_E_CLASSNOTREG, gone.Code);
  const TOleFailure progID = OleFailureOf([] { CreateOleObject(u"Lumacron.TestCounter"); });
  EXPECT_EQ(u"Invalid class string: Lumacron.TestCounter", progID.Message);
  EXPECT_EQ(CO_E_CLASSSTRING, progID.Code);
  EXPECT_FALSE(ClassKeyExists(u"Lumacron.TestCounter"));
  EXPECT_FALSE(ClassKeyExists(u"CLSID\\" + GUIDToString(cCounterClass)));
}

// Unregistering removes only what names the library's own path: a class taken over by another library stays.
TEST_F(ComClassStoreTest, UnregisteringLeavesClassesOfOtherLibraries) {
  RegisterComServer(CounterLibrary(), false);
  const String key = u"CLSID\\" + GUIDToString(cCounterClass) + u"\\InprocServer32";
  ASSERT_TRUE(WriteEntry(key, u"/elsewhere/Counter.so"));
  RegisterComServer(CounterLibrary(), true);
  String value;
  EXPECT_TRUE(ReadEntry(key, value));
  EXPECT_EQ(u"/elsewhere/Counter.so", value);
}

// Unregistering deletes a class's key only when nothing else is left below it.
TEST_F(ComClassStoreTest, UnregisteringKeepsAClassKeyThatHoldsOtherEntries) {
  RegisterComServer(CounterLibrary(), false);
  const String key = u"CLSID\\" + GUIDToString(cCounterClass);
  ASSERT_TRUE(WriteEntry(key + u"\\Version", u"1.0"));
  RegisterComServer(CounterLibrary(), true);
  EXPECT_FALSE(ClassKeyExists(key + u"\\InprocServer32"));
  EXPECT_FALSE(ClassKeyExists(key + u"\\ProgID"));
  String value;
  EXPECT_TRUE(ReadEntry(key + u"\\Version", value));
  EXPECT_EQ(u"1.0", value);
  EXPECT_FALSE(ClassKeyExists(u"Lumacron.TestCounter"));
}

// What a store entry points at is checked when an object is made, never before.
TEST_F(ComClassStoreTest, BadServerEntriesFailAtCreationNamingThePath) {
  const String dir = FromUTF8(LUMACRON_TEST_COMSERVER_DIR);
  struct Case {
    const char* Name;
    String Path;
    String Prefix;
    HRESULT Code;
  } cases[] = {
      {"relative path", u"TestCounter.so", u"The server library TestCounter.so is not named by an absolute path",
       CO_E_DLLNOTFOUND},
      {"missing file", dir + u"/Missing.so", u"Cannot load the server library " + dir + u"/Missing.so: ",
       CO_E_DLLNOTFOUND},
      {"text file", dir + u"/NotALibrary.so", u"Cannot load the server library " + dir + u"/NotALibrary.so: ",
       CO_E_DLLNOTFOUND},
      {"no export", dir + u"/NoClassExport.so",
       u"The server library " + dir + u"/NoClassExport.so has no DllGetClassObject: ", CO_E_ERRORINDLL},
  };
  const TGUID clsid = TGUID::Parse("{0D6C1B7E-5A3F-4E21-8B9C-7A6E5D4C3B2A}");
  const String key = u"CLSID\\" + GUIDToString(clsid) + u"\\InprocServer32";
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteEntry(key, c.Path)) << c.Name;
    const TOleFailure failure = OleFailureOf([&] { CreateComObject(clsid, IDispatch::IID); });
    EXPECT_EQ(c.Prefix, failure.Message.substr(0, c.Prefix.size())) << c.Name << ": " << ToUTF8(failure.Message);
    EXPECT_EQ(c.Code, failure.Code) << c.Name;
  }
}

TEST_F(ComClassStoreTest, LocalServerOnlyClassIsRefused) {
  const TGUID clsid = TGUID::Parse("{0D6C1B7E-5A3F-4E21-8B9C-7A6E5D4C3B2B}");
  ASSERT_TRUE(WriteEntry(u"CLSID\\" + GUIDToString(clsid) + u"\\LocalServer32", u"/usr/bin/x"));
  const TOleFailure failure = OleFailureOf([&] { CreateComObject(clsid, IDispatch::IID); });
  EXPECT_EQ(u"Local COM servers are not available here: {0D6C1B7E-5A3F-4E21-8B9C-7A6E5D4C3B2B}", failure.Message);
}

TEST_F(ComClassStoreTest, RegisteringABadLibraryFailsNamingIt) {
  const String dir = FromUTF8(LUMACRON_TEST_COMSERVER_DIR);
  struct Case {
    const char* Name;
    String Path;
    String Prefix;
  } cases[] = {
      {"missing file", dir + u"/Missing.so", u"Cannot load the server library " + dir + u"/Missing.so: "},
      {"text file", dir + u"/NotALibrary.so", u"Cannot load the server library " + dir + u"/NotALibrary.so: "},
      {"no export", dir + u"/NoClassExport.so",
       u"The server library " + dir + u"/NoClassExport.so has no DllGetClassList: "},
  };
  for (const Case& c : cases) {
    const TOleFailure failure = OleFailureOf([&] { RegisterComServer(c.Path, false); });
    EXPECT_EQ(c.Prefix, failure.Message.substr(0, c.Prefix.size())) << c.Name << ": " << ToUTF8(failure.Message);
  }
}

// A factory that raises reports its own message, and the registry goes on serving the library's other classes.
TEST_F(ComClassStoreTest, RaisingFactoryReportsItsMessageAndLeavesTheRegistryWhole) {
  RegisterComServer(CounterLibrary(), false);
  EXPECT_EQ(u"The test server refuses to make this",
            MessageOf([] { CreateOleObject(u"Lumacron.TestRefusing"); }));
  EXPECT_EQ(1, CallCounter(CreateOleObject(u"Lumacron.TestCounter"), u"Increment"));
  RegisterComServer(CounterLibrary(), true);
}

// A class id stored under a ProgID is read strictly: anything but the braced 38-character form names no class.
TEST_F(ComClassStoreTest, StoredClassIDsParseStrictly) {
  const String bad[] = {
      u"",
      u"5B0C7E2A-3F41-4C8E-9A6D-1E2F3A4B5C6D",
      u"{5B0C7E2A-3F41-4C8E-9A6D-1E2F3A4B5C6D",
      u"{5B0C7E2A-3F41-4C8E-9A6D-1E2F3A4B5C6G}",
      u"{5B0C7E2A3F41-4C8E-9A6D-1E2F3A4B5C6D0}",
      u"{5B0C7E2A-3F41-4C8E-9A6D1E2F3A4B5C6D0}",
      u" {5B0C7E2A-3F41-4C8E-9A6D-1E2F3A4B5C6D}",
      u"{5B0C7E2A-3F41-4C8E-9A6D-1E2F3A4B5C6D} ",
      u"{{5B0C7E2A-3F41-4C8E-9A6D-1E2F3A4B5C6D}}",
  };
  for (const String& text : bad) {
    ASSERT_TRUE(WriteEntry(u"Lumacron.BadID\\CLSID", text));
    const TOleFailure failure = OleFailureOf([] { ProgIDToClassID(u"Lumacron.BadID"); });
    EXPECT_EQ(u"Invalid class string: Lumacron.BadID", failure.Message) << ToUTF8(text);
  }
  // Only a plain text value is an entry.
  ASSERT_TRUE(RegSetExpandString(HKEY_CLASSES_ROOT, u"Lumacron.BadID\\CLSID\\", GUIDToString(cCounterClass)));
  EXPECT_EQ(CO_E_CLASSSTRING, OleFailureOf([] { ProgIDToClassID(u"Lumacron.BadID"); }).Code);
  // A ProgID that would reach into other keys names nothing.
  EXPECT_EQ(u"Invalid class string: CLSID\\x", OleFailureOf([] { ProgIDToClassID(u"CLSID\\x"); }).Message);
}

// Another process's write to the store reaches this one's caches: its data version moves.
TEST_F(ComClassStoreTest, WritesOfAnotherConnectionDropTheCaches) {
  RegisterComServer(CounterLibrary(), false);
  EXPECT_TRUE(ProgIDToClassID(u"Lumacron.TestCounter") == cCounterClass);
  CreateComObject(cCounterClass, IDispatch::IID);
  {
    TSQLiteDatabase other(TRegistryStore::DatabaseFile(HKEY_CLASSES_ROOT));
    other.Exec("DELETE FROM vals");
  }
  EXPECT_EQ(CO_E_CLASSSTRING, OleFailureOf([] { ProgIDToClassID(u"Lumacron.TestCounter"); }).Code);
  EXPECT_EQ(REGDB_E_CLASSNOTREG, OleFailureOf([] { CreateComObject(cCounterClass, IDispatch::IID); }).Code);
}

// A class registered in this process comes before the store's and is found by its ProgID; removing it
// uncovers nothing stale.
TEST_F(ComClassStoreTest, BuiltInClassComesFirstAndGoesAway) {
  RegisterComServer(CounterLibrary(), false);
  TScopedComClass builtIn(cCounterClass, u"Lumacron.BuiltInCounter");
  EXPECT_TRUE(ProgIDToClassID(u"Lumacron.BuiltInCounter") == cCounterClass);
  EXPECT_TRUE(Supports<IStringsObject>(CreateComObject(cCounterClass, IID_IStringsObject)));
  builtIn.Reset();
  EXPECT_EQ(CO_E_CLASSSTRING, OleFailureOf([] { ProgIDToClassID(u"Lumacron.BuiltInCounter"); }).Code);
  EXPECT_EQ(0, CallCounter(CreateComObject(cCounterClass, IDispatch::IID), u"Count"));
}

// What a ProgID's earlier look-ups answered never hides a class registered in this process afterwards under that
// name in another case, nor outlives the class: the name goes back to the store's answer, or to none.
TEST_F(ComClassStoreTest, LookUpsBeforeABuiltInClassRegistersDoNotHideIt) {
  RegisterComServer(CounterLibrary(), false);
  constexpr TGUID cLater = TGUID::Parse("{5B0C7E2A-3F41-4C8E-9A6D-1E2F3A4B5C70}");
  constexpr TGUID cShadow = TGUID::Parse("{5B0C7E2A-3F41-4C8E-9A6D-1E2F3A4B5C71}");
  EXPECT_TRUE(ProgIDToClassID(u"Lumacron.TestCounter") == cCounterClass);
  EXPECT_EQ(CO_E_CLASSSTRING, OleFailureOf([] { ProgIDToClassID(u"Lumacron.Later"); }).Code);
  {
    TScopedComClass shadow(cShadow, u"LUMACRON.testcounter");
    TScopedComClass later(cLater, u"lumacron.LATER");
    EXPECT_TRUE(ProgIDToClassID(u"Lumacron.TestCounter") == cShadow);
    EXPECT_TRUE(ProgIDToClassID(u"Lumacron.Later") == cLater);
    EXPECT_TRUE(Supports<IStringsObject>(CreateComObjectOfProgID(u"Lumacron.Later", IID_IStringsObject)));
  }
  EXPECT_TRUE(ProgIDToClassID(u"Lumacron.TestCounter") == cCounterClass);
  EXPECT_EQ(CO_E_CLASSSTRING, OleFailureOf([] { ProgIDToClassID(u"Lumacron.Later"); }).Code);
}

}  // namespace
}  // namespace Kestrix::Testing
