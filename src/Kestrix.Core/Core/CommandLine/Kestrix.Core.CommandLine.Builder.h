// A tool's command line as an ordered list of arguments, rendered once for running the tool and once for the
// run log, where secrets show as "****". The runner splits the rendering into argv by the Windows rules, so
// only double quotes group words; a single-quoted value reaches the tool as separate words, quotes included.
#pragma once

#include <vector>

#include "RTL/TypInfo.h"

namespace Kestrix {

KX_ENUM(TQuoted, Byte, qtNone, qtSingle, qtDouble, qtAutoSingle, qtAutoDouble)

struct IArgument : virtual IInterface {
  KX_INTERFACE_NOGUID(IArgument)
  virtual TObject* GetImplementation() = 0;
  virtual String GetSep() = 0;
  virtual void SetSep(const String& value) = 0;
  virtual String GetNameSep() = 0;
  virtual void SetNameSep(const String& value) = 0;
  virtual String GetValue() = 0;
  virtual void SetValue(const String& value) = 0;
  virtual String GetName() = 0;
  virtual void SetName(const String& value) = 0;
  virtual TQuoted GetQuoted() = 0;
  virtual void SetQuoted(TQuoted value) = 0;
  virtual String GetAsString() = 0;
  virtual String GetAsLogString() = 0;
  virtual bool GetQuoteName() = 0;
  virtual void SetQuoteName(bool value) = 0;
};

// Reference arguments are found by identity or by name (case-sensitive, first match). Operations that take a
// reference argument which is not in the list change nothing and answer none or false.
struct ICommandLineBuilder : virtual IInterface {
  KX_INTERFACE_NOGUID(ICommandLineBuilder)
  virtual TObject* GetImplementation() = 0;
  // Read when an argument is created; later changes leave existing arguments alone.
  virtual String GetDefValueSep() = 0;
  virtual void SetDefValueSep(const String& value) = 0;
  virtual String GetDefArgSep() = 0;
  virtual void SetDefArgSep(const String& value) = 0;
  virtual String GetAsString() = 0;
  virtual String GetAsLogString() = 0;
  virtual Ref<IArgument> AddArgument(const String& name, const String& value, TQuoted quoted) = 0;
  virtual Ref<IArgument> AddPasswordArgument(const String& name, const String& value, TQuoted quoted) = 0;
  virtual void RemoveArgument(const Ref<IArgument>& arg) = 0;
  virtual void RemoveArgument2(const String& argName) = 0;
  virtual Integer GetCount() = 0;
  // None outside 0 .. count-1.
  virtual Ref<IArgument> GetArgument(Integer index) = 0;
  virtual Ref<IArgument> GetArgumentByName(const String& name) = 0;
  virtual Ref<IArgument> AddArgumentBefore(const Ref<IArgument>& arg, const String& name, const String& value,
                                           TQuoted quoted) = 0;
  virtual Ref<IArgument> AddArgumentBefore(const String& argName, const String& name, const String& value,
                                           TQuoted quoted) = 0;
  virtual Ref<IArgument> AddArgumentAfter(const Ref<IArgument>& arg, const String& name, const String& value,
                                          TQuoted quoted) = 0;
  virtual Ref<IArgument> AddArgumentAfter(const String& argName, const String& name, const String& value,
                                          TQuoted quoted) = 0;
  // An argument may be inserted more than once; each occurrence is rendered.
  virtual bool InsertArgumentBefore(const Ref<IArgument>& newArg, const Ref<IArgument>& beforeArg) = 0;
  virtual bool InsertArgumentBefore(const Ref<IArgument>& newArg, const String& beforeArgName) = 0;
  virtual bool InsertArgumentAfter(const Ref<IArgument>& newArg, const Ref<IArgument>& afterArg) = 0;
  virtual bool InsertArgumentAfter(const Ref<IArgument>& newArg, const String& afterArgName) = 0;
  virtual void Clear() = 0;
};

class TArgument : public TInterfacedObject, public virtual IArgument {
 public:
  TArgument(const String& name, const String& value, bool isPassword = false);

  TObject* GetImplementation() override { return this; }
  String GetSep() override { return FSep; }
  void SetSep(const String& value) override { FSep = value; }
  String GetNameSep() override { return FNameSep; }
  void SetNameSep(const String& value) override { FNameSep = value; }
  String GetValue() override { return FValue; }
  void SetValue(const String& value) override { FValue = value; }
  String GetName() override { return FName; }
  void SetName(const String& value) override { FName = value; }
  TQuoted GetQuoted() override { return FQuoted; }
  void SetQuoted(TQuoted value) override { FQuoted = value; }
  String GetAsString() override;
  String GetAsLogString() override;
  bool GetQuoteName() override { return FQuoteName; }
  void SetQuoteName(bool value) override { FQuoteName = value; }
  bool IsPassword() const { return FIsPassword; }
  void SetIsPassword(bool value) { FIsPassword = value; }

 private:
  String Render(bool forLog) const;
  String FName;
  String FValue;
  String FNameSep = u" ";
  String FSep = u" ";
  TQuoted FQuoted = TQuoted::qtAutoDouble;
  bool FQuoteName = false;
  bool FIsPassword;
};

class TCommandLine : public TInterfacedObject, public virtual ICommandLineBuilder {
 public:
  TCommandLine() = default;

  TObject* GetImplementation() override { return this; }
  String GetDefValueSep() override { return FDefValueSep; }
  void SetDefValueSep(const String& value) override { FDefValueSep = value; }
  String GetDefArgSep() override { return FDefArgSep; }
  void SetDefArgSep(const String& value) override { FDefArgSep = value; }
  String GetAsString() override;
  String GetAsLogString() override;
  Ref<IArgument> AddArgument(const String& name, const String& value, TQuoted quoted) override;
  Ref<IArgument> AddPasswordArgument(const String& name, const String& value, TQuoted quoted) override;
  void RemoveArgument(const Ref<IArgument>& arg) override;
  void RemoveArgument2(const String& argName) override;
  Integer GetCount() override { return static_cast<Integer>(FArguments.size()); }
  Ref<IArgument> GetArgument(Integer index) override;
  Ref<IArgument> GetArgumentByName(const String& name) override;
  Ref<IArgument> AddArgumentBefore(const Ref<IArgument>& arg, const String& name, const String& value,
                                   TQuoted quoted) override;
  Ref<IArgument> AddArgumentBefore(const String& argName, const String& name, const String& value,
                                   TQuoted quoted) override;
  Ref<IArgument> AddArgumentAfter(const Ref<IArgument>& arg, const String& name, const String& value,
                                  TQuoted quoted) override;
  Ref<IArgument> AddArgumentAfter(const String& argName, const String& name, const String& value,
                                  TQuoted quoted) override;
  bool InsertArgumentBefore(const Ref<IArgument>& newArg, const Ref<IArgument>& beforeArg) override;
  bool InsertArgumentBefore(const Ref<IArgument>& newArg, const String& beforeArgName) override;
  bool InsertArgumentAfter(const Ref<IArgument>& newArg, const Ref<IArgument>& afterArg) override;
  bool InsertArgumentAfter(const Ref<IArgument>& newArg, const String& afterArgName) override;
  void Clear() override { FArguments.clear(); }

  // What scripts call as RemoveArgument: the argument as a script holds it.
  void ScriptRemoveArgument(const Variant& arg);

 private:
  Ref<IArgument> NewArgument(const String& name, const String& value, TQuoted quoted, bool isPassword) const;
  // The position of arg's first occurrence, or -1.
  Integer IndexOf(const Ref<IArgument>& arg) const;
  bool InsertAt(Integer index, const Ref<IArgument>& arg);
  String Render(bool forLog) const;
  std::vector<Ref<IArgument>> FArguments;
  String FDefValueSep = u" ";
  String FDefArgSep = u" ";
};

// The text quoted with the mode: every mode but qtNone first strips one pair of outer quotes (same character,
// double or single, text of at least 3 characters); the automatic modes quote only a text with a space.
KX_API String QuoteArgumentText(const String& text, TQuoted quoted);

}  // namespace Kestrix
