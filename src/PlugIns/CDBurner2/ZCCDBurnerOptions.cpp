/*
 * Keeps the burner aliases and two scalar settings and moves them between memory and the options
 * store. Aliases and burner strings are parallel lists, stored as key pairs numbered from 0. The
 * list setters take FFieldLock and mark the object modified; loading replaces the fields under one
 * lock and does not set that flag itself.
 */
#include "ZCCDBurnerOptions.h"

#include <cassert>

#include "RTL/Reflection.h"

namespace ZCCDBurner {

void TZCCDOptions::SetBurnerAliases(const std::vector<String>& value) {
  std::lock_guard<std::mutex> g(FFieldLock);
  FBurnerAliases = value;
  FModified = true;
}

void TZCCDOptions::SetBurnerList(const std::vector<String>& value) {
  std::lock_guard<std::mutex> g(FFieldLock);
  FBurnerList = value;
  FModified = true;
}

void TZCCDOptions::LoadOptions(const Ref<IZCOptionsReader>& reader) {
  TZCOptionsObject::LoadOptions(reader);
  const bool capture = reader->ReadBool(u"CaptureAllDebugMsgs", false);
  const Integer maxSize = reader->ReadInteger(u"DefaultMaxImageSize", 640);
  std::vector<String> aliases, burners;
  // The pairs end at the first gap.
  for (Integer i = 0;; ++i) {
    String alias = reader->ReadString(u"BurnerAlias" + IntToStr(i), u"");
    String burner = reader->ReadString(u"Burner" + IntToStr(i), u"");
    // With pair 0 complete and Burner1 empty, one pair is loaded and BurnerAlias2 is never read.
    if (alias.empty() || burner.empty()) break;
    aliases.push_back(std::move(alias));
    burners.push_back(std::move(burner));
  }
  // The store is read before the lock is taken, so other users of the fields wait only for the
  // moves, and both lists change together.
  std::lock_guard<std::mutex> g(FFieldLock);
  FCaptureAllDebugMsgs = capture;
  FDefaultMaxImageSize = maxSize;
  FBurnerAliases = std::move(aliases);
  FBurnerList = std::move(burners);
}

void TZCCDOptions::SaveOptions(const Ref<IZCOptionsWriter>& writer) {
  TZCOptionsObject::SaveOptions(writer);
  writer->WriteBool(u"CaptureAllDebugMsgs", GetCaptureAllDebugMsgs());
  writer->WriteInteger(u"DefaultMaxImageSize", GetDefaultMaxImageSize());
  const std::vector<String> aliases = GetBurnerAliases(), burners = GetBurnerList();
  assert(aliases.size() == burners.size());
  // The numbers run without gaps, as LoadOptions needs. Where assert is compiled out, the shorter
  // list sets the end.
  for (size_t i = 0; i < aliases.size() && i < burners.size(); ++i) {
    writer->WriteString(u"BurnerAlias" + IntToStr(Integer(i)), aliases[i]);
    writer->WriteString(u"Burner" + IntToStr(Integer(i)), burners[i]);
  }
}

void RegisterOptions() { OptionsService()->RegisterOptionsClass(OptionsClassOf<TZCCDOptions>(), u"CDOPTIONS"); }

KX_REGISTER_CLASS(TZCCDOptions, TZCOptionsObject) {
  c.Property(u"CaptureAllDebugMsgs", &T::GetCaptureAllDebugMsgs, &T::SetCaptureAllDebugMsgs).Default(false);
  c.Property(u"DefaultMaxImageSize", &T::GetDefaultMaxImageSize, &T::SetDefaultMaxImageSize);
}

}  // namespace ZCCDBurner
