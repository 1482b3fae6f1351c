// Row ids of the actions and action lists written in the current run, so that messages and ends of an action's
// latest instance find their row without a query.
#pragma once

#include <unordered_map>

#include "RTL/SysUtils.h"

namespace Kestrix {

class TLogIdCache {
 public:
  // Sets the entry of Key (ids compare with case); one instance per id, the last one added.
  void Add(const String& Key, Integer InstanceID, Integer LogID);
  // The cached LogID when the entry of ActionID has this instance; -1 otherwise.
  Integer TestCache(const String& ActionID, Integer InstanceID) const;
  void Clear() {
    FCache.clear();
    FLast = nullptr;
  }

 private:
  struct TCacheEntry {
    Integer InstanceID;
    Integer LogID;
  };
  std::unordered_map<String, TCacheEntry> FCache;
  // The entry last added or found: an action's start, messages and end ask for the same id in turn, and a
  // compare of the id costs less than its hash (the map's nodes stay put, so the pointer outlives a rehash).
  mutable const std::pair<const String, TCacheEntry>* FLast = nullptr;
};

}  // namespace Kestrix
