/*
 * Forwards to an owned TSPComputerList: Refresh has it read the computers, and GetCount and
 * GetItem answer from what it holds, with the index passed on as it is.
 */
#include "Core/Kestrix.Core.ComputerList.h"

#include "SPCmpLst.h"

namespace Kestrix {

TZCListComputers::TZCListComputers() : FList(std::make_unique<TSPComputerList>()) {}
TZCListComputers::~TZCListComputers() = default;

Integer TZCListComputers::GetCount() { return FList->Count(); }
String TZCListComputers::GetItem(Integer index) { return FList->Items(index).Name; }
void TZCListComputers::Refresh() { FList->Read(); }

Ref<IZCComputerList> CreateComputerList() { return Ref<IZCComputerList>(Make<TZCListComputers>()); }

}  // namespace Kestrix
