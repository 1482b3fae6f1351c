// The registrations of option classes and package-defined option groups, the options list built from them,
// and the service that holds both.
#pragma once

#include <memory>
#include <mutex>

#include "Core/Options/Kestrix.Core.Options.Interfaces.h"

namespace Kestrix {

// One registration.
class TOptionInfo : public TObject {
 public:
  TOptionInfo();
  ~TOptionInfo() override;

  TZCOptionsObjectClass OptionClass = nullptr;
  String Name;  // the key: category + "\" + name
  String Category;
  std::unique_ptr<TBitmap> Bitmap;  // 16 x 16, or none
  String BitmapName;                // the image the registration named; the host loads it
  Integer ImageIndex = 0;           // for the host's use
  TOptionPages FPageClasses;
  String OptionTypeID;  // the package's option-definition id; empty for compiled option classes
  TZCOptionType OptionType = ktMachine;
  String SearchKeyWords;

  void AddPageClasses(const TOptionPages& pages);
  Integer GetPageClassCount() const { return static_cast<Integer>(FPageClasses.size()); }
};

class TZCOptionsList;

// The options service: the registrations in order, and the options list made from them on first use. One
// re-entrant lock (OptionsListLock) guards the registrations and the list reference; the list is read and
// replaced under it.
class TOptionsService : public TWeakReferencedObject,
                        public virtual IOptionsService,
                        public virtual IZCOptionsDef,
                        public virtual ICustomOptionsService {
 public:
  TOptionsService();
  ~TOptionsService() override;

  void RegisterOptionsClass(TZCOptionsObjectClass optionClass, const String& bitmapResourceName) override;
  void RegisterOptionPages(TZCOptionsObjectClass optionClass, const TOptionPages& pages) override;
  void RegisterObjectOptionPages(const Ref<IZCOptionsObject>& object, const TOptionPages& pages) override;
  Ref<IZCOptionsObject> LookupOptionsObject(const String& category, const String& name) override;
  Ref<IZCOptionsObject> FindOptionsObject(const String& name) override;
  Ref<IStringExpand> NewStringExpand() override;

  TOptionInfo* GetOptionInfo(Integer index) override;
  TOptionInfo* FindOptionInfo(const Ref<IZCOptionsObject>& object) override;
  Integer GetOptionInfoCount() override;

  void RegisterCustomOptions(const String& optionTypeID, const String& searchKeyWords, const TBitmap* bitmap) override;

  // The current list, built and loaded on first use.
  Ref<IZCOptionsList> OptionsList();
  // Empties the current list without saving and drops it; the next OptionsList builds a new one.
  void ResetRegisteredOptionsList();

 private:
  TOptionInfo* Find(const String& key);
  // A registration made while a list exists joins it, loaded on its own; the others keep unsaved changes.
  void JoinList(const TOptionInfo& info);

  std::recursive_mutex FLock;  // OptionsListLock
  std::vector<std::unique_ptr<TOptionInfo>> FInfos;
  Ref<TZCOptionsList> FList;
};

// The current list of the options service; created and loaded on first use.
Ref<IZCOptionsList> OptionsList();
void ResetRegisteredOptionsList();

}  // namespace Kestrix
