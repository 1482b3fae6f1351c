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
  // Notes a row of this id (as stored) and instance as written, leaving what TestCache answers as it was; true
  // when every instance noted or added under the id before lies on one side of it, so that the row cannot
  // have the key of one written before it.
  bool NoteRow(const String& Key, Integer InstanceID);
  void Clear() {
    FCache.clear();
    FLast = nullptr;
  }

 private:
  struct TCacheEntry {
    Integer InstanceID;  // -1 with LogID -1: only noted
    Integer LogID;
    Integer Low, High;  // the instances noted or added
  };
  TCacheEntry& Entry(const String& Key, Integer InstanceID, bool& added);
  std::unordered_map<String, TCacheEntry> FCache;
  // The entry last added or found: an action's start, messages and end ask for the same id in turn, and a
  // compare of the id costs less than its hash (the map's nodes stay put, so the pointer outlives a rehash).
  mutable const std::pair<const String, TCacheEntry>* FLast = nullptr;
};

}  // namespace Kestrix
