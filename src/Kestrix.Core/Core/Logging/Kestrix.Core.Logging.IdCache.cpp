/*
 * Keeps, per action id, the row id of the instance added last and the lowest and highest instance
 * seen. Add and NoteRow reach their entry through Entry, which leaves FLast on it, so a TestCache
 * for the same id that follows needs no hash lookup.
 */
#include "Core/Logging/Kestrix.Core.Logging.IdCache.h"

namespace Kestrix {

// The entry of Key, made (with only InstanceID in its range) when missing; it becomes the last one.
TLogIdCache::TCacheEntry& TLogIdCache::Entry(const String& Key, Integer InstanceID, bool& added) {
  added = false;
  if (!FLast || FLast->first != Key) {
    const auto [it, made] = FCache.try_emplace(Key, TCacheEntry{-1, -1, InstanceID, InstanceID});
    FLast = &*it;
    added = made;
  }
  return const_cast<TCacheEntry&>(FLast->second);
}

void TLogIdCache::Add(const String& Key, Integer InstanceID, Integer LogID) {
  bool added;
  TCacheEntry& e = Entry(Key, InstanceID, added);
  e.InstanceID = InstanceID;
  e.LogID = LogID;
  if (InstanceID < e.Low) e.Low = InstanceID;
  if (InstanceID > e.High) e.High = InstanceID;
}

bool TLogIdCache::NoteRow(const String& Key, Integer InstanceID) {
  bool added;
  TCacheEntry& e = Entry(Key, InstanceID, added);
  if (added) return true;
  // With Low 2 and High 5, instance 6 widens the range and gives true; 3 gives false even if 3 was
  // never noted, because the range does not record gaps.
  if (InstanceID < e.Low) {
    e.Low = InstanceID;
    return true;
  }
  if (InstanceID > e.High) {
    e.High = InstanceID;
    return true;
  }
  return false;
}

Integer TLogIdCache::TestCache(const String& ActionID, Integer InstanceID) const {
  if (!FLast || FLast->first != ActionID) {
    const auto it = FCache.find(ActionID);
    if (it == FCache.end()) return -1;
    FLast = &*it;
  }
  return FLast->second.InstanceID == InstanceID ? FLast->second.LogID : -1;
}

}  // namespace Kestrix
