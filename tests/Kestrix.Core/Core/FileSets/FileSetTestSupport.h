// A stand-in action for preparing file sets, small trees, and the scripting service file sets talk to.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

#include "Core/FileSets/Kestrix.Core.FileSets.FileSet.h"
#include "Core/FileSets/Kestrix.Core.FileSets.Filters.h"
#include "Core/FileSets/Kestrix.Core.FileSets.Patterns.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Service.h"
#include "RTL/Classes.h"
#include "RTL/Variants.h"
#include "TestSupport.h"

namespace Kestrix::Testing {

// A scripting service that records what is registered and hands objects out as a small automation object.
class TFakeScriptingService : public TInterfacedObject, public virtual ICoreScriptingService {
 public:
  class TObjectDispatch : public TZCInterfacedDispatchWrapper {
   public:
    explicit TObjectDispatch(TObject* object) : FObject(object) {}
    TObject* GetImplementation() override { return FObject; }

   protected:
    DISPID GetIDOfName(const String&) override { return -1; }

   private:
    TObject* FObject;
  };

  std::vector<std::pair<String, Variant>> Constants;
  std::vector<std::pair<String, String>> Methods;  // class.method, alias
  std::vector<const TClassInfo*> GlobalWrappers;
  std::vector<std::pair<String, Ref<IDispatch>>> GlobalObjects;

  Variant GetDispatchWrapper(TObject* instance, bool) override {
    return Variant::FromDispatch(Ref<IDispatch>(New<TObjectDispatch>(instance)));
  }
  Variant GetDispatchWrapper2(TObject* instance, bool owns) override { return GetDispatchWrapper(instance, owns); }
  Variant GetDispatchWrapper3(TObject* instance, bool owns) override { return GetDispatchWrapper(instance, owns); }
  TObject* ObjectFromVar(const Variant& value) override {
    auto w = Supports<IZCDispatchWrapper>(VariantInterface(value));
    return w ? w->GetImplementation() : nullptr;
  }
  void RegisterConstant(const String& name, const Variant& value) override {
    std::lock_guard g(FLock);
    Constants.emplace_back(name, value);
  }
  void RegisterEnum(const TTypeInfo*) override {}
  void RegisterSet(const TTypeInfo*) override {}
  void RegisterMethod(const TClassInfo* cls, const String& methodName, const String& alias) override {
    std::lock_guard g(FLock);
    Methods.emplace_back(cls->ClassName() + u"." + methodName, alias);
  }
  void RegisterScriptProc(const TClassInfo*, const String&, const String&) override {}
  void RegisterScriptFunction(const TClassInfo*, const String&, const String&) override {}
  void RegisterGlobalWrapper(const TClassInfo* wrapperClass) override {
    std::lock_guard g(FLock);
    GlobalWrappers.push_back(wrapperClass);
  }
  void RegisterGlobalObject(const String& name, const Ref<IDispatch>& object) override {
    std::lock_guard g(FLock);
    GlobalObjects.emplace_back(name, object);
  }

 private:
  std::mutex FLock;
};

// For one test: a fresh recording scripting service in place of the registered one. The start-up runs its
// scripting steps for it, as it does for any scripting service that turns up.
class TScopedFakeScripting {
 public:
  TScopedFakeScripting()
      : FService(Make<TFakeScriptingService>()),
        FOverride(true, [s = FService] { return Ref<ICoreScriptingService>(s.get()); }) {
    InitCore();
  }
  TFakeScriptingService& Service() { return *FService; }

 private:
  Ref<TFakeScriptingService> FService;
  TCoreIoC::TScopedOverride<ICoreScriptingService> FOverride;
};

// Expands %NAME% from its table, as an action does, and records what it sends.
class TFakeAction : public TInterfacedObject, public virtual IZCActionInternal {
 public:
  std::map<String, String> Vars;
  std::map<String, Variant> Values;
  std::vector<std::pair<String, TStatusTag>> Messages;
  // Stops once IsStopSignalled has been asked this many times (negative: never).
  Integer StopAfter = -1;
  Integer StopChecks = 0;

  bool TryExpandExpression(const String& label, const String& text, String& result, bool failIfEmpty) override {
    result.clear();
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == u'%') {
        const size_t end = text.find(u'%', i + 1);
        if (end == String::npos) {
          SendMessage(u"Error expanding " + label + u" : unterminated reference", TStatusTag::Error);
          return false;
        }
        result += Vars[text.substr(i + 1, end - i - 1)];
        i = end;
      } else {
        result.push_back(text[i]);
      }
    }
    if (failIfEmpty && result.empty()) {
      SendMessage(label + u" is empty", TStatusTag::Error);
      return false;
    }
    return true;
  }
  void SendMessage(const String& text, TStatusTag tag) override { Messages.emplace_back(text, tag); }
  bool IsStopSignalled() override {
    ++StopChecks;
    return StopAfter >= 0 && StopChecks > StopAfter;
  }
  Variant GetVariableValue(const String& name) override {
    auto it = Values.find(name);
    return it == Values.end() ? Variant(String()) : it->second;
  }
};

inline void WriteFile(const std::filesystem::path& p, const std::string& content = std::string()) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

// The names of the list below base, with "/" between the parts.
inline std::vector<String> Relative(TZCFileSetObject& fs, const String& base) {
  std::vector<String> out;
  for (Integer i = 0; i < fs.GetCount(); ++i) {
    String n = fs.GetFileName(i);
    if (n.rfind(base, 0) == 0) n = n.substr(base.size());
    if (!n.empty() && n.front() == u'/') n.erase(0, 1);
    out.push_back(n);
  }
  return out;
}

}  // namespace Kestrix::Testing
