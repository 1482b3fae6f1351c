// The network browser: walks the network neighbourhood (domains, servers, shares) into a tree of items.
// Enumerating a network is not available on this system: opening a browser raises ENotSupportedException
// rather than reporting an empty network. The walk itself runs over a network provider, which the platform
// supplies (and tests replace).
#pragma once

#include <functional>
#include <vector>

#include "RTL/Sets.h"
#include "RTL/SysUtils.h"

namespace Kestrix {

enum class TNetScope { nsConnected, nsGlobal, nsRemembered, nsContext };
enum class TNetResourceType { nrAny, nrDisk, nrPrint };
enum class TNetDisplay {
  ndDomain, ndGeneric, ndServer, ndShare, ndFile, ndGroup, ndNetwork, ndRoot, ndShareAdmin, ndDirectory, ndTree,
  ndNDSContainer
};
enum class TNetUsageKind { nuConnectable, nuContainer };
using TNetUsage = TSet<TNetUsageKind>;

class TNetworkItems;

class TNetworkItem : public TObject {
 public:
  TNetworkItem();
  ~TNetworkItem() override;
  TNetScope FScope = TNetScope::nsGlobal;
  TNetResourceType FResourceType = TNetResourceType::nrAny;
  TNetDisplay FDisplay = TNetDisplay::ndGeneric;
  TNetUsage FUsage;
  String FLocalName, FRemoteName, FComment, FProvider;
  TNetworkItems* FSubItems;  // the children found inside a container; owned
};

// An owning list of items.
class TNetworkItems : public TObject {
 public:
  ~TNetworkItems() override { Clear(); }
  Integer Add(TNetworkItem* item);
  void Delete(Integer index);
  void Clear();
  Integer Count() const { return static_cast<Integer>(FItems.size()); }
  TNetworkItem* Items(Integer index) const;
  // Replacing an entry frees the old one.
  void SetItems(Integer index, TNetworkItem* item);

 private:
  std::vector<TNetworkItem*> FItems;
};

struct TServerData;

// The platform's network facilities, as the browser and the computer list use them.
struct INetworkProvider : virtual IInterface {
  KX_INTERFACE_NOGUID(INetworkProvider)
  // The entries of a container (none: the network root), as new items the caller owns.
  virtual std::vector<TNetworkItem*> Enumerate(const TNetworkItem* container, TNetScope scope,
                                               TNetResourceType resourceType, TNetUsage usage) = 0;
  // Server information for a remote name: -1 when the facility is not available, 0 with data filled, or
  // the error of a failed query.
  virtual Integer ServerInfo(const String& remoteName, TServerData& data) = 0;
};

// The provider in use; the system's own reports that network browsing is not available.
Ref<INetworkProvider> GetNetworkProvider();
void SetNetworkProvider(const Ref<INetworkProvider>& provider);

using TNetworkItemEvent = std::function<void(TObject* sender, TNetworkItem* item, bool& accept)>;

class TSPNetworkBrowser : public TObject {
 public:
  TSPNetworkBrowser() = default;
  ~TSPNetworkBrowser() override;

  TNetScope Scope() const { return FScope; }
  void SetScope(TNetScope value);
  TNetResourceType ResourceType() const { return FResourceType; }
  void SetResourceType(TNetResourceType value);
  TNetUsage Usage() const { return FUsage; }
  void SetUsage(TNetUsage value);
  bool Active() const { return FActive; }
  // Switching on enumerates the network; where that is not available it raises and the browser stays off.
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  void Refresh();
  TNetworkItems& Items() { return FItems; }

  TNetworkItemEvent OnItemError;
  TNetworkItemEvent OnNewItem;

 private:
  void EnumerateNet(TNetworkItems& list, const TNetworkItem* container);
  TNetScope FScope = TNetScope::nsGlobal;
  TNetResourceType FResourceType = TNetResourceType::nrAny;
  TNetUsage FUsage;
  bool FActive = false;
  TNetworkItems FItems;
};

}  // namespace Kestrix
