#include "Core/Actions/Kestrix.Core.Actions.ImageManager.h"

#include <atomic>

#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Kestrix.Core.IoC.h"
#include "RTL/KnownCast.h"

namespace Kestrix {

const TZCImageSlot& TZCImageList::Slot(Integer index) const {
  if (index < 0 || index >= Count()) throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
  return FSlots[static_cast<size_t>(index)];
}

Integer TZCImageList::Add(TZCImageSlot slot) {
  FSlots.push_back(std::move(slot));
  return Count() - 1;
}

void TZCImageList::Replace(Integer index, TZCImageSlot slot) {
  Slot(index);  // checks the index
  FSlots[static_cast<size_t>(index)] = std::move(slot);
}

namespace {
std::atomic<TActionImageProvider> gImageProvider{nullptr};
}  // namespace

void SetActionImageProvider(TActionImageProvider provider) noexcept { gImageProvider.store(provider); }
TActionImageProvider GetActionImageProvider() noexcept { return gImageProvider.load(); }

// Asked by every new action: without a registry (a test's empty service registry) there is simply no image.
Ref<ICoreActionImageManager> ActionImageManager() {
  if (TCoreIoC::RegistrationSerial<ICoreActionService>() == 0) return nullptr;
  return Ref<ICoreActionImageManager>(KnownCast<ICoreActionImageManager>(ActionService().get()));
}

}  // namespace Kestrix
