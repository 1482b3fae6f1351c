// What the class registry's tests share: a class store of their own and the fixture server's names.
#pragma once

#include "Libraries/ZC80ActionCtx/ZC80ActionCtx.h"
#include "RTL/ComObj.h"
#include "TestSupport.h"

namespace Kestrix::Testing {

inline constexpr TGUID cCounterClass = TGUID::Parse("{5B0C7E2A-3F41-4C8E-9A6D-1E2F3A4B5C6D}");

inline String CounterLibrary() { return FromUTF8(LUMACRON_TEST_COMSERVER_DIR "/TestCounter.so"); }

// The machine-wide folder (and so the class store) points at a folder of the test's own.
class ComClassStoreTest : public ::testing::Test {
 protected:
  ComClassStoreTest() : FEnv("LUMACRON_COMMON_APPDATA", FHome.Str()) {}

 private:
  TempDir FHome;
  TScopedEnv FEnv;
};

// A class registered in the process for the scope: a strings object under the given id.
class TScopedComClass {
 public:
  TScopedComClass(const TGUID& clsid, const String& progID) : FClass(clsid) {
    RegisterComClass(clsid, progID, Ref<IClassFactory>(Make<TComClassFactory<TTestStrings, IStringsObject>>()));
  }
  ~TScopedComClass() { Reset(); }
  TScopedComClass(const TScopedComClass&) = delete;
  TScopedComClass& operator=(const TScopedComClass&) = delete;
  void Reset() {
    if (FRegistered) UnregisterComClass(FClass);
    FRegistered = false;
  }

 private:
  // Any object serving IStringsObject will do; the engine's own is made through the registry itself.
  class TTestStrings : public TInterfacedObject, public virtual IStringsObject {
   public:
    Integer Get_Count() override { return 0; }
    String Get_Item(Integer) override { return {}; }
    void Set_Item(Integer, const String&) override {}
    void Add(const String&) override {}
    void Insert(Integer, const String&) override {}
    void Delete(Integer) override {}
    void Clear() override {}
    Integer IndexOf(const String&) override { return -1; }
    String Get_Text() override { return {}; }
    void Set_Text(const String&) override {}
    String Get_CommaText() override { return {}; }
    void Set_CommaText(const String&) override {}
    String Get_Names(Integer) override { return {}; }
    String Get_Values(const String&) override { return {}; }
    void Set_Values(const String&, const String&) override {}
  };
  TGUID FClass;
  bool FRegistered = true;
};

}  // namespace Kestrix::Testing
