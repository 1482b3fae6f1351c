#include "Core/Kestrix.Core.TriggerFiles.h"

namespace Kestrix {

Ref<IZCTriggerFileInfo> TZCTriggerFiles::GetItem(Integer index) {
  if (index < 0 || index >= GetCount()) return nullptr;
  return FItems[static_cast<size_t>(index)];
}

namespace Core::TriggerFiles {

Ref<IZCTriggerFiles> TriggerFiles() {
  static const Ref<IZCTriggerFiles> instance(Make<TZCTriggerFiles>());
  return instance;
}

}  // namespace Core::TriggerFiles

}  // namespace Kestrix
