#include "Core/Logging/Kestrix.Core.Logging.IdCache.h"

namespace Kestrix {

void TLogIdCache::Add(const String& Key, Integer InstanceID, Integer LogID) {
  FLast = &*FCache.insert_or_assign(Key, TCacheEntry{InstanceID, LogID}).first;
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
