// For the script host tests: a small automation object scripts call, and a back-end that records what the
// site asks of it.
#pragma once

#include <functional>
#include <vector>

#include "ActiveScripting/Kestrix.ActiveScripting.Backend.h"
#include "TestSupport.h"

namespace Kestrix::Testing {

// Value (read and write), Echo(x) gives x back, Fail() raises "boom", its default member (obj(i)) and the
// property Twice(i) give i * 2, and Calls counts the member calls.
class TScriptProbe : public TZCTableDispatchWrapper<TScriptProbe> {
 public:
  static const TDispatchTable<TScriptProbe>& DispatchMembers() {
    using S = TScriptProbe;
    using A = std::span<Variant>;
    static const TDispatchTable<S> table{
        {u"Value", 1, dkProperty, 0, [](S& s, A) { return s.Value; },
         [](S& s, const Variant& v, std::span<const Variant>) { s.Value = v; }},
        {u"Echo", 2, dkMethod, 1,
         [](S& s, A a) {
           ++s.Calls;
           s.Last = a[0];
           return a[0];
         }},
        {u"Fail", 3, dkMethod, 0, [](S&, A) -> Variant { throw Exception(u"boom"); }},
        {u"Item", 0, dkMethod, 1, [](S&, A a) { return Variant(a[0].AsInteger() * 2); }},
        {u"Twice", 4, dkProperty, 1, [](S&, A a) { return Variant(a[0].AsInteger() * 2); }},
    };
    return table;
  }
  Variant Value;
  Variant Last;
  Integer Calls = 0;
};

// What a fake back-end was asked.
struct TBackendLog {
  struct TOpen {
    String Text;
    std::vector<TScriptItem> Items;
  };
  std::vector<String> Languages;  // of the back-ends made
  std::vector<TOpen> Opens;
  // A parked script: whether the back-end keeps one, and the texts and items it was taken up again with.
  bool Keeps = false;
  Integer Parks = 0;
  std::vector<TOpen> Resumes;
  std::vector<String> Added;  // items added while open
  Integer Closes = 0;
  std::vector<String> Calls;
  std::vector<String> Evaluated;
  std::vector<String> Checked;
  // Answers: the functions the script "defines", and an error each call reports.
  std::vector<String> Defined;
  std::function<void(const TScriptErrorCallback&)> OnCall;
  TScriptErrorInfo SyntaxError;
  bool SyntaxOk = true;
};

class TFakeBackend : public TScriptBackend {
 public:
  explicit TFakeBackend(TBackendLog& log) : FLog(log) {}
  void SetErrorCallback(TScriptErrorCallback callback) override { FOnError = std::move(callback); }
  void Open(const String& text, const std::vector<TScriptItem>& items) override {
    FLog.Opens.push_back({text, items});
    FOpen = true;
  }
  void AddItem(const TScriptItem& item) override { FLog.Added.push_back(item.Name); }
  void Close() override {
    if (!FOpen) return;
    ++FLog.Closes;
    FOpen = false;
    FParked = false;
  }
  bool IsOpen() const override { return FOpen && !FParked; }
  bool Park() override {
    if (!FOpen || !FLog.Keeps) {
      Close();
      return false;
    }
    ++FLog.Parks;
    FParked = true;
    return true;
  }
  bool Resume(const String& text, std::vector<TScriptItem> items) override {
    if (!FParked || FLog.Opens.empty() || text != FLog.Opens.back().Text) {
      Close();
      return false;
    }
    FParked = false;
    FLog.Resumes.push_back({text, std::move(items)});
    return true;
  }
  bool Call(const String& name, std::span<Variant>, Variant& result) override {
    FLog.Calls.push_back(name);
    if (FLog.OnCall) FLog.OnCall(FOnError);
    for (const auto& d : FLog.Defined)
      if (d == name) {
        result = Variant(u"called");
        return true;
      }
    return false;
  }
  void Evaluate(const String& expression, Variant& result) override {
    FLog.Evaluated.push_back(expression);
    result = Variant(true);
  }
  bool CheckSyntax(const String& text, TScriptErrorInfo& error) override {
    FLog.Checked.push_back(text);
    error = FLog.SyntaxError;
    return FLog.SyntaxOk;
  }
  void Interrupt() override {}
  void ClearInterrupt() override {}

 private:
  TBackendLog& FLog;
  TScriptErrorCallback FOnError;
  bool FOpen = false;
  bool FParked = false;
};

inline TScriptBackendFactory FakeBackendFactory(TBackendLog& log) {
  return [&log](const String& language) {
    log.Languages.push_back(language);
    return std::unique_ptr<TScriptBackend>(new TFakeBackend(log));
  };
}

}  // namespace Kestrix::Testing
