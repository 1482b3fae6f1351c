/*
 * Builds a flat list of servers by running a network browser for the length of one Read call.
 * While the browser opens, NewItem asks the provider about each server item and appends the
 * result, unless the OnNewServer handler sets stop. FStopped then makes later items be refused, so
 * the walk runs out without an exception; the server at which it stopped is not added.
 */
#include "SPCmpLst.h"

namespace Kestrix {

TServerType ServerTypeFromBits(Cardinal bits) {
  TServerType t;
  // Bits 24 to 28 are ignored.
  for (int i = 0; i < 24; ++i)
    if (bits & (1u << i)) t.Include(static_cast<TServerTypes>(i));
  if (bits & (1u << 29)) t.Include(TServerTypes::stAlternateXport);
  if (bits & (1u << 30)) t.Include(TServerTypes::stLocalListOnly);
  if (bits & (1u << 31)) t.Include(TServerTypes::stDomainEnum);
  return t;
}

TServerData TSPComputerList::Items(Integer index) const {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  return FList[static_cast<size_t>(index)];
}

void TSPComputerList::Read() {
  FList.clear();
  FStopped = false;
  TSPNetworkBrowser browser;
  browser.OnNewItem = [this](TObject* sender, TNetworkItem* item, bool& accept) { NewItem(sender, item, accept); };
  browser.Open();
}

void TSPComputerList::NewItem(TObject*, TNetworkItem* item, bool& accept) {
  if (FStopped) {
    accept = false;
    return;
  }
  if (item->FDisplay != TNetDisplay::ndServer) return;  // domains and networks are walked
  TServerData data;
  const Integer rc = GetNetworkProvider()->ServerInfo(item->FRemoteName, data);
  if (rc < 0) return;  // no server information here
  if (rc != 0) {
    // Drops whatever the failed query left in data; a remote name of \\SRV is listed as SRV.
    data = TServerData();
    size_t start = 0;
    while (start < item->FRemoteName.size() && item->FRemoteName[start] == u'\\') ++start;
    data.Name = item->FRemoteName.substr(start);
    data.Connected = rc != 53;  // the network path was not found
  } else {
    data.Connected = true;
  }
  bool stop = false;
  if (OnNewServer) OnNewServer(this, data, stop);
  if (stop)
    FStopped = true;
  else
    FList.push_back(data);
}

}  // namespace Kestrix
