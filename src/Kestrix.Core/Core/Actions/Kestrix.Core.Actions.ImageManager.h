// The registry's small images: the standard tree images first, then the action icons. Only the slots are
// kept here (which resource of which module, or the bitmap itself); a design host draws them.
#pragma once

#include <memory>
#include <vector>

#include "RTL/TypInfo.h"

namespace Kestrix {

class TBitmap;
struct IZCAction;
class TZCActionClassInfo;
using TZCActionClass = const TZCActionClassInfo*;

// The standard images; each value is its index in the list.
KX_ENUM(TZCImageType, Byte, aiBuild, aiActionList, aiStatusRunning, aiStatusCompleted, aiStatusError,
        aiStatusErrorIgnored, aiStatusSkipped, aiTextNode, aiBreakPoint, aiDisabledBreakPoint, aiCurrentBreakPoint,
        aiWarning, aiProgramOutput, aiOtherMessages, aiExecuteCondition)

// Every image is 16 x 16; a slot names the resource and the library holding it, or carries a bitmap.
struct TZCImageSlot {
  String ResourceName;
  String Module;  // the library's file
  std::shared_ptr<const TBitmap> Bitmap;
};

class TZCImageList {
 public:
  static constexpr Integer Width = 16;
  static constexpr Integer Height = 16;
  Integer Count() const { return static_cast<Integer>(FSlots.size()); }
  const TZCImageSlot& Slot(Integer index) const;
  // The new slot's index.
  Integer Add(TZCImageSlot slot);
  void Replace(Integer index, TZCImageSlot slot);

 private:
  std::vector<TZCImageSlot> FSlots;
};

struct ICoreActionImageManager : virtual IInterface {
  KX_INTERFACE_NOGUID(ICoreActionImageManager)
  // -1 for a type that is not registered or has no icon.
  virtual Integer GetImageIndex(const String& actionTypeIDOrClassName) = 0;
  virtual Integer GetImageIndexByClass(TZCActionClass actionClass) = 0;
  virtual Integer GetImageIndexByClassName(const String& classNameOrActionTypeID) = 0;
  // Sets the action's image index to its class's.
  virtual void AssignImageIndex(const Ref<IZCAction>& action) = 0;
  virtual const TZCImageList& GetImageList() = 0;
  virtual Integer GetStandardImageIndex(TZCImageType imageType) = 0;
};

// Empty when the registry is missing or does not offer the view.
Ref<ICoreActionImageManager> ActionImageManager();

// Loads an icon resource of a library into image; false when there is none. A design host installs one;
// without it no icon is loaded and action types have image index -1.
using TActionImageProvider = bool (*)(const String& module, const String& resourceName, TBitmap& image);
void SetActionImageProvider(TActionImageProvider provider) noexcept;
TActionImageProvider GetActionImageProvider() noexcept;

}  // namespace Kestrix
