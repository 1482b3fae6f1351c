/*
 * Walks a network depth first through a replaceable provider and keeps the accepted entries as an
 * owned tree. Opening the browser, or changing a filter while it is open, clears the tree and
 * enumerates again from the root. Each entry passes a duplicate test and the event handlers before
 * it joins its list, and a container then fills its own sub-list. One provider slot, guarded by a
 * lock, serves the whole process.
 */
#include "SPNetBrw.h"

#include <mutex>

namespace Kestrix {

namespace {

class TUnavailableNetwork : public TInterfacedObject, public virtual INetworkProvider {
 public:
  std::vector<TNetworkItem*> Enumerate(const TNetworkItem*, TNetScope, TNetResourceType, TNetUsage) override {
    throw ENotSupportedException(u"Network browsing is not available on this system.");
  }
  Integer ServerInfo(const String&, TServerData&) override { return -1; }
};

// Guards the slot only, not calls into the provider: a caller works on the reference it got after
// the lock is released.
std::mutex gProviderLock;
Ref<INetworkProvider>& Provider() {
  static Ref<INetworkProvider> p = Make<TUnavailableNetwork>();
  return p;
}

}  // namespace

Ref<INetworkProvider> GetNetworkProvider() {
  std::lock_guard<std::mutex> l(gProviderLock);
  return Provider();
}

void SetNetworkProvider(const Ref<INetworkProvider>& provider) {
  std::lock_guard<std::mutex> l(gProviderLock);
  // Null brings back the unavailable provider, so callers can use the result without a null test.
  Provider() = provider ? provider : Ref<INetworkProvider>(Make<TUnavailableNetwork>());
}

// ---- items --------------------------------------------------------------------------------------------------

TNetworkItem::TNetworkItem() : FSubItems(new TNetworkItems()) {}
TNetworkItem::~TNetworkItem() { delete FSubItems; }

Integer TNetworkItems::Add(TNetworkItem* item) {
  FItems.push_back(item);
  return Count() - 1;
}

TNetworkItem* TNetworkItems::Items(Integer index) const {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  return FItems[static_cast<size_t>(index)];
}

void TNetworkItems::SetItems(Integer index, TNetworkItem* item) {
  TNetworkItem* old = Items(index);
  FItems[static_cast<size_t>(index)] = item;
  // Storing the same pointer again must not free it, as the list still holds it.
  if (old != item) delete old;
}

void TNetworkItems::Delete(Integer index) {
  TNetworkItem* old = Items(index);
  FItems.erase(FItems.begin() + index);
  delete old;
}

void TNetworkItems::Clear() {
  for (TNetworkItem* i : FItems) delete i;
  FItems.clear();
}

// ---- browser ------------------------------------------------------------------------------------------------

TSPNetworkBrowser::~TSPNetworkBrowser() = default;

void TSPNetworkBrowser::SetScope(TNetScope value) {
  if (value == FScope) return;
  FScope = value;
  Refresh();
}

void TSPNetworkBrowser::SetResourceType(TNetResourceType value) {
  if (value == FResourceType) return;
  FResourceType = value;
  Refresh();
}

void TSPNetworkBrowser::SetUsage(TNetUsage value) {
  if (value == FUsage) return;
  FUsage = value;
  Refresh();
}

void TSPNetworkBrowser::SetActive(bool value) {
  if (value == FActive) return;
  FActive = value;
  try {
    Refresh();
  } catch (...) {
    // FActive had to be on before Refresh, which enumerates only then; a failure undoes it and
    // drops the partial tree.
    FActive = false;
    FItems.Clear();
    throw;
  }
}

void TSPNetworkBrowser::Refresh() {
  FItems.Clear();
  if (FActive) EnumerateNet(FItems, nullptr);
}

void TSPNetworkBrowser::EnumerateNet(TNetworkItems& list, const TNetworkItem* container) {
  std::vector<TNetworkItem*> entries =
      GetNetworkProvider()->Enumerate(container, FScope, FResourceType, FUsage);
  for (size_t k = 0; k < entries.size(); ++k) {
    TNetworkItem* item = entries[k];
    try {
      bool duplicate = false;
      // Compares only with siblings already accepted into this list, not with the whole tree.
      for (Integer i = 0; i < list.Count() && !duplicate; ++i) {
        const TNetworkItem* o = list.Items(i);
        duplicate = o->FDisplay == item->FDisplay && o->FLocalName == item->FLocalName &&
                    o->FRemoteName == item->FRemoteName && o->FProvider == item->FProvider;
      }
      // A duplicate starts out refused, but OnItemError may set accept to true, and OnNewItem then
      // still decides.
      bool accept = !duplicate;
      if (duplicate && OnItemError) OnItemError(this, item, accept);
      if (accept && OnNewItem) OnNewItem(this, item, accept);
      if (!accept) {
        delete item;
        continue;
      }
      list.Add(item);
    } catch (...) {
      // Entries before k are already in the list or deleted; the failing one and those after it
      // still belong to this loop.
      for (size_t j = k; j < entries.size(); ++j) delete entries[j];
      throw;
    }
    // With the nsContext scope only one level is read.
    if (item->FUsage.Contains(TNetUsageKind::nuContainer) && FScope != TNetScope::nsContext)
      EnumerateNet(*item->FSubItems, item);
  }
}

}  // namespace Kestrix
