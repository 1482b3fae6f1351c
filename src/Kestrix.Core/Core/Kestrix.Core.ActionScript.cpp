/*
 * Holds an event script in memory together with its parameters and breakpoints, and registers the
 * script class for serialization. The engine exchanges values through the parameter list made in
 * the constructor, while name, text, language and breakpoints are stored as properties. The
 * breakpoint list goes through the store as one comma-separated text, written and parsed by the
 * BreakPointsStore pair.
 */
#include "Core/Kestrix.Core.ActionScript.h"

#include <algorithm>

#include "RTL/Reflection.h"

namespace Kestrix {

// ---- Parameters ---------------------------------------------------------------------------------------------

Ref<IZCActionScriptParameter> TScriptParams::GetItem(Integer index) {
  // An index out of range gives nil here, whereas Delete raises the list index error for it.
  if (index < 0 || index >= GetCount()) return nullptr;
  return FItems[static_cast<size_t>(index)];
}

Ref<IZCActionScriptParameter> TScriptParams::GetByName(const String& name) {
  // Names compare ignoring case and Add accepts a name already present, so the first parameter
  // added under a name is the one found.
  for (const auto& p : FItems)
    if (AnsiSameText(p->GetName(), name)) return p;
  return nullptr;
}

Ref<IZCActionScriptParameter> TScriptParams::Add() {
  Ref<IZCActionScriptParameter> p = Make<TScriptParam>();
  FItems.push_back(p);
  return p;
}

Ref<IZCActionScriptParameter> TScriptParams::Add(const String& name, TScriptParamType paramType) {
  Ref<IZCActionScriptParameter> p = Add();
  p->SetName(name);
  p->SetParamType(paramType);
  return p;
}

void TScriptParams::Delete(Integer index) {
  if (index < 0 || index >= GetCount()) RaiseListIndexError(index);
  FItems.erase(FItems.begin() + index);
}

// ---- Script -------------------------------------------------------------------------------------------------

TBuildScript::TBuildScript() : FParams(Make<TScriptParams>()) {}

void TBuildScript::SetScript(const String& value) {
  const size_t n = value.size();
  // At most one trailing CR LF is dropped: "a\r\n\r\n" is kept as "a\r\n", and a lone LF at the
  // end stays.
  if (n >= 2 && value[n - 2] == u'\r' && value[n - 1] == u'\n')
    FScript = value.substr(0, n - 2);
  else
    FScript = value;
}

void TBuildScript::AddBreakPoint(Integer line) {
  // A line already listed is not added again; the list keeps the order of adding, not the order of
  // the lines.
  if (std::find(FBreakPoints.begin(), FBreakPoints.end(), line) == FBreakPoints.end()) FBreakPoints.push_back(line);
}

void TBuildScript::RemoveBreakPoint(Integer line) {
  auto it = std::find(FBreakPoints.begin(), FBreakPoints.end(), line);
  if (it != FBreakPoints.end()) FBreakPoints.erase(it);
}

Integer TBuildScript::GetBreakPoint(Integer index) {
  if (index < 0 || index >= GetBreakPointCount())
    RaiseListIndexError(index);
  return FBreakPoints[static_cast<size_t>(index)];
}

String TBuildScript::GetBreakPointsStore() {
  String out;
  for (size_t i = 0; i < FBreakPoints.size(); ++i) {
    if (i) out += u',';
    out += IntToStr(FBreakPoints[i]);
  }
  return out;
}

void TBuildScript::SetBreakPointsStore(const String& value) {
  FBreakPoints.clear();
  size_t start = 0;
  // The bound includes value.size() so that the piece after the last comma is read too. Pieces
  // that are not numbers are skipped: "3,x,7" gives 3 and 7, and an empty text leaves the list
  // empty.
  while (start <= value.size()) {
    size_t comma = value.find(u',', start);
    if (comma == String::npos) comma = value.size();
    Integer line = 0;
    if (TryStrToInt(StringView(value).substr(start, comma - start), line)) FBreakPoints.push_back(line);
    start = comma + 1;
  }
}

Ref<IZCActionScript> CreateScriptObject() { return Ref<IZCActionScript>(Make<TBuildScript>()); }

KX_REGISTER_CLASS(TBuildScript, TSerializableObject) {
  c.Attribute<SerializeAsAttribute>(u"action.script");
  c.Property(u"Name", &T::GetName, &T::SetName);
  c.Property(u"Script", &T::GetScriptText, &T::SetScriptText);
  c.Property(u"ScriptLanguage", &T::GetScriptLanguage, &T::SetScriptLanguage);
  c.Property(u"BreakPointsStore", &T::GetBreakPointsStore, &T::SetBreakPointsStore);
}

}  // namespace Kestrix
