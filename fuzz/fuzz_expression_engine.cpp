// Expands arbitrary text over a fixed chain (variables referring to each other, a cycle, a macro, a password,
// a file set and a property set), raising and not. A crash, hang or unbounded recursion is a finding, and so is
// any difference in the masked form's result or error text between two chains that differ only in the
// password's value: that would be the password getting out.
#include <cstdint>
#include <cstdlib>

#include "Core/Kestrix.Core.ExpressionExpander.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Kestrix.Core/Core/ExpansionWorld.h"
#include "VariableSense/Kestrix.VariableSense.Interfaces.h"

using namespace Kestrix;

namespace {

using VT = TVariableType;

void Check(bool ok) {
  if (!ok) std::abort();
}

struct TWorld : Testing::TExpansionWorld {
  explicit TWorld(const String& password) {
    Add(u"Name", u"Sam");
    Add(u"X", u"abcdef");
    Add(u"A", u"42", VT::btInteger);
    Add(u"When", u"3/1/2024 10:20:30 AM", VT::btDateTime);
    Add(u"Flag", u"True", VT::btBoolean);
    Add(u"Pass", password, VT::btPassword);
    Add(u"Full", u"%Name% %Last%");
    Add(u"Last", u"Smith-%A%");
    Add(u"Holder", u"pw=%Pass%");
    Add(u"Via", u"[%Holder%|%Full%]");
    Add(u"C1", u"<%C2%>");
    Add(u"C2", u"%C1%");
    Add(u"Macro", u"m:%Pass%:%X.Length%", VT::btString, true);
    Add(u"My.Dotted", u"d");
    Add(Local, u"L", u"%Via%%Macro%");
    Owner->AddFileSet(u"Sources", {u"a.txt", u"b.txt", u"c.txt"});
    Owner->AddVersionNumbers(u"Version", u"1", u"2");
  }
};

struct TOutcome {
  String Text, Error;
  bool operator==(const TOutcome&) const = default;
};

TOutcome Expand(const TWorld& w, const String& text, bool safe, bool raise) {
  TOutcome o;
  try {
    o.Text = safe ? w.Safe(text, raise) : w.Expand(text, raise);
  } catch (const EInvalidExpressionException& e) {
    Check(raise);  // only asked-for errors are raised
    o.Error = e.Message();
  } catch (...) {
    std::abort();
  }
  return o;
}

void ExpandAll(const String& text) {
  // The two passwords differ in length and in holding reference characters.
  static TWorld* plain = [] {
    InitCore();
    return new TWorld(u"sec1");  // lives for the process
  }();
  static TWorld* other = new TWorld(u"p%s$(Name)%%");
  for (bool raise : {false, true}) {
    (void)Expand(*plain, text, false, raise);
    (void)plain->Defaults(text, false);
    Check(Expand(*plain, text, true, raise) == Expand(*other, text, true, raise));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ExpandAll(UTF8ToString(std::string_view(reinterpret_cast<const char*>(data), size)));
  return 0;
}
