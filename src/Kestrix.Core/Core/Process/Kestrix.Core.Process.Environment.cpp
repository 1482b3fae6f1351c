/*
 * Builds the environment block for a started program from a list of name=value entries. Changes go
 * to the list and set FChanged, and the bytes are rebuilt on the next request. Loading discards
 * earlier entries, so overrides must be applied after it.
 */
#include "Core/Process/Kestrix.Core.Process.Environment.h"

#include "RTL/Classes.h"
#include "RTL/SysUtils.h"

namespace Kestrix {

void TEnvBlock::Clear() {
  FEntries.clear();
  FChanged = true;
  FBlock.clear();
}

void TEnvBlock::LoadCurrentEnvironmentBlock() {
  FEntries.clear();
  for (String& entry : TProcessEnvironment::Snapshot()) {
    if (Trim(entry).empty() || entry == u"=::=::\\") continue;
    FEntries.push_back(std::move(entry));
  }
  FChanged = true;
}

Integer TEnvBlock::IndexOfName(StringView name) const {
  for (size_t i = 0; i < FEntries.size(); ++i) {
    const String& e = FEntries[i];
    // The size test keeps the index in range, and the "=" test stops PATH from matching PATHEXT=x.
    if (e.size() > name.size() && e[name.size()] == u'=' && StringView(e).substr(0, name.size()) == name)
      return static_cast<Integer>(i);
  }
  return -1;
}

void TEnvBlock::AddOrSet(const String& name, const String& value) {
  const Integer i = IndexOfName(name);
  if (i >= 0)
    FEntries[static_cast<size_t>(i)] = name + u"=" + value;
  else
    FEntries.push_back(name + u"=" + value);
  FChanged = true;
}

void TEnvBlock::ApplyValues(const TStrings* values) {
  if (!values) return;
  for (Integer i = 0; i < values->Count(); ++i) {
    const String& v = values->Get(i);
    const size_t eq = v.find(u'=');
    if (eq == String::npos) continue;
    // Only the first "=" splits, so A=b=c sets A to b=c; a later duplicate name replaces the
    // earlier value.
    AddOrSet(v.substr(0, eq), v.substr(eq + 1));
  }
}

bool TEnvBlock::RemoveVariable(const String& name) {
  const Integer i = IndexOfName(name);
  if (i >= 0) FEntries.erase(FEntries.begin() + i);
  FChanged = true;
  return i >= 0;
}

const TBytes& TEnvBlock::GetEnvironmentBlock() {
  // Callers get a reference to FBlock itself, and TZCProcess::Start keeps pointers into it, so the
  // block must stay unchanged until the child is started.
  if (!FChanged && !FBlock.empty()) return FBlock;
  FBlock.clear();
  for (const String& e : FEntries) {
    const std::string u = ToUTF8(e);
    FBlock.insert(FBlock.end(), u.begin(), u.end());
    FBlock.push_back(0);
  }
  // With no entries the block is this single NUL, and the loop in Start, which stops one byte
  // short, then yields no variables.
  FBlock.push_back(0);
  FChanged = false;
  return FBlock;
}

String TEnvBlock::GetEnvironmentBlockText() {
  String r;
  for (size_t i = 0; i < FEntries.size(); ++i) {
    if (i) r += u"\r\n";
    r += FEntries[i];
  }
  return r;
}

Ref<IEnvironmentBlock> TEnvironmentBlockFactory::Create(const TStrings* values) {
  auto* block = New<TEnvBlock>();
  Ref<IEnvironmentBlock> r(block);
  block->LoadCurrentEnvironmentBlock();
  block->ApplyValues(values);
  return r;
}

}  // namespace Kestrix
