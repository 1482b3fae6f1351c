#include "Core/Logging/Kestrix.Core.Logging.IdCache.h"

namespace Kestrix {

void TLogIdCache::Add(const String& Key, Integer InstanceID, Integer LogID) {
  FCache.insert_or_assign(Key, TCacheEntry{InstanceID, LogID});
}

Integer TLogIdCache::TestCache(const String& ActionID, Integer InstanceID) const {
  const auto it = FCache.find(ActionID);
  return it != FCache.end() && it->second.InstanceID == InstanceID ? it->second.LogID : -1;
}

}  // namespace Kestrix
