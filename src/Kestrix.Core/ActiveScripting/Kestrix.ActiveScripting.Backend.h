// The script language under the host wrapper and its site: what a back-end does with a script text and the
// named items the site gives it. The JScript back-end runs on Duktape; tests put a fake in its place.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchBase.h"

namespace Kestrix {

// A compile or run error: 0-based line and character, -1 where the back-end cannot tell.
struct TScriptErrorInfo {
  String Source;
  String Description;
  Integer Line = -1;
  Integer Char = -1;
};

// One named item: a global one offers its members as script globals, any other is an object of that name.
// The user-variable item answers the names that are left after every other item (project variables,
// by-reference parameters, property and file sets).
struct TScriptItem {
  String Name;
  Ref<IDispatch> Disp;
  bool Global = false;
  bool UserVariables = false;
};

using TScriptErrorCallback = std::function<void(const TScriptErrorInfo& error)>;

class TScriptBackend {
 public:
  virtual ~TScriptBackend() = default;
  // Where compile and run errors go; an error the callback has seen is not raised.
  virtual void SetErrorCallback(TScriptErrorCallback callback) = 0;
  // Loads the text with the items (in order) and runs its global code. Errors of the text go to the callback;
  // what keeps the back-end from opening at all raises.
  virtual void Open(const String& text, const std::vector<TScriptItem>& items) = 0;
  // An item made visible while open.
  virtual void AddItem(const TScriptItem& item) = 0;
  // Forgets everything the script defined.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // Done with a run: keeps the open script for the next run of the same text, when that run would find it as a
  // new open makes it; the items and what the runs made are let go. False, and closed, when it cannot be kept.
  virtual bool Park() {
    Close();
    return false;
  }
  // Done with a run whose engine stays bound for the next run of the same action: the open script, its items
  // and the objects the runs made that something else still holds stay for that run, when it would find them
  // as a new open makes them. False, with nothing changed, when they cannot stay (Park or Close follows).
  virtual bool Settle() { return false; }
  // A parked script taken up again for the text it was opened with, with the items (in order); false, and
  // closed, for another text.
  virtual bool Resume(const String& text, std::vector<TScriptItem> items) {
    (void)text;
    (void)items;
    Close();
    return false;
  }
  // Calls a function of the open script with the arguments in natural order. False (nothing called) when the
  // script defines no function of that name. A back-end with by-reference arguments writes them back into args.
  virtual bool Call(const String& name, std::span<Variant> args, Variant& result) = 0;
  // The value of an expression in the open script's global scope.
  virtual void Evaluate(const String& expression, Variant& result) = 0;
  // Compiles a program text without running it; false with the error.
  virtual bool CheckSyntax(const String& text, TScriptErrorInfo& error) = 0;
  // From any thread: the running code stops with "Script execution interrupted." as soon as it can.
  virtual void Interrupt() = 0;
  // Forgets an interrupt that came after the code it was meant for had ended.
  virtual void ClearInterrupt() = 0;
};

// Makes the back-end of a language; raises for a language it does not know.
using TScriptBackendFactory = std::function<std::unique_ptr<TScriptBackend>(const String& language)>;

// The built-in back-ends: "JavaScript" (ignoring case) on Duktape and "VBScript" on our interpreter.
std::unique_ptr<TScriptBackend> CreateScriptBackend(const String& language);

}  // namespace Kestrix
