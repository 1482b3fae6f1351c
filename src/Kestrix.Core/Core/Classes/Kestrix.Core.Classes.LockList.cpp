#include "Core/Classes/Kestrix.Core.Classes.LockList.h"

#include <memory>
#include <vector>

#include "RTL/SyncObjs.h"

namespace Kestrix {

namespace {

struct TLockRecord {
  TCriticalSection Lock;
  Integer Count = 0;  // threads holding or waiting for the name, one per Lock call
};

class TZCLockList : public TInterfacedObject, public virtual IZCLockList {
 public:
  ~TZCLockList() override {
    TLockGuard g(FGrabLock);
    FLockList.clear();
  }

  void Lock(const String& name) override {
    FGrabLock.Enter();
    size_t i = IndexOf(name);
    if (i == npos) {
      FLockList.push_back({name, std::make_unique<TLockRecord>()});
      TLockRecord& rec = *FLockList.back().Record;
      rec.Count = 1;
      rec.Lock.Enter();  // a new record is free: this cannot block
      FGrabLock.Leave();
      return;
    }
    TLockRecord* rec = FLockList[i].Record.get();
    ++rec->Count;
    FGrabLock.Leave();
    // Wait outside the list's lock so that other names stay usable; the count keeps the record alive.
    rec->Lock.Enter();
  }

  void Unlock(const String& name) override {
    TLockGuard g(FGrabLock);
    size_t i = IndexOf(name);
    if (i == npos) return;
    TLockRecord& rec = *FLockList[i].Record;
    // Releasing another thread's hold would let two threads into the resource at once.
    if (!rec.Lock.HeldByCurrentThread())
      throw EInvalidOperation(u"Lock \"" + name + u"\" is not held by the calling thread");
    --rec.Count;
    rec.Lock.Leave();  // never blocks
    if (rec.Count == 0) FLockList.erase(FLockList.begin() + static_cast<std::ptrdiff_t>(i));
  }

 private:
  static constexpr size_t npos = static_cast<size_t>(-1);
  struct TEntry {
    String Name;
    std::unique_ptr<TLockRecord> Record;
  };

  // Names compare ignoring case (Unicode folding), in list order.
  size_t IndexOf(const String& name) const {
    for (size_t i = 0; i < FLockList.size(); ++i)
      if (AnsiSameText(FLockList[i].Name, name)) return i;
    return npos;
  }

  std::vector<TEntry> FLockList;
  TCriticalSection FGrabLock;
};

}  // namespace

Ref<IZCLockList> LockList() {
  static Ref<IZCLockList> instance = Make<TZCLockList>();
  return instance;
}

}  // namespace Kestrix
