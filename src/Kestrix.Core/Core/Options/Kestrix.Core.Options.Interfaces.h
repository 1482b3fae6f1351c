// The engine's persistent settings: option objects (one group of settings each, living in one section of the
// per-user or per-machine options file), the reader and writer they load from and save to, the options
// service that registers option classes and hands out the options list, and the option pages of the hosts.
#pragma once

#include <mutex>
#include <vector>

#include "RTL/WeakReference.h"
#include "RTL/SyncObjs.h"
#include "RTL/SysUtils.h"

namespace Kestrix {

class TStrings;
class TClassInfo;
class TBitmap;
class TOptionInfo;
class TZCOptionsObject;
struct IStringExpand;
struct IPropertyStore;
enum class TCryptoAlgorithm : Byte;

// Which file an option lives in: the per-user or the per-machine options file.
enum TZCOptionType : Byte { ktUser = 0, ktMachine = 1 };

struct IZCOptionStore : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCOptionStore)
  // Makes Key the current section; Erase removes everything the section holds.
  virtual void SetKey(StringView Key, bool Erase) = 0;
  // Nests: the current section goes onto the key stack and current + "_" + Key becomes current.
  virtual void PushKey(StringView Key, bool Erase) = 0;
  virtual void PopKey() = 0;
  virtual TZCOptionType GetOptionType() = 0;
  virtual bool HasKey(StringView Key) = 0;
  virtual void Commit() = 0;
};

struct IZCOptionsReader : virtual IZCOptionStore {
  KX_INTERFACE_NOGUID(IZCOptionsReader)
  virtual bool ReadBool(StringView Name, bool Default) = 0;
  virtual TDateTime ReadDate(StringView Name, TDateTime Default) = 0;
  virtual TDateTime ReadDateTime(StringView Name, TDateTime Default) = 0;
  virtual double ReadFloat(StringView Name, double Default) = 0;
  virtual Integer ReadInteger(StringView Name, Integer Default) = 0;
  virtual String ReadString(StringView Name, StringView Default) = 0;
  virtual TDateTime ReadTime(StringView Name, TDateTime Default) = 0;
  // The value names of the current section.
  virtual void ReadCurrentSectionNames(TStrings* List) = 0;
  // Every section name of the file.
  virtual void GetSectionNames(TStrings* List) = 0;
  virtual bool ValueExists(StringView Name) = 0;
};

struct IZCOptionsWriter : virtual IZCOptionStore {
  KX_INTERFACE_NOGUID(IZCOptionsWriter)
  virtual void WriteBool(StringView Name, bool Value) = 0;
  virtual void WriteDate(StringView Name, TDateTime Value) = 0;
  virtual void WriteDateTime(StringView Name, TDateTime Value) = 0;
  virtual void WriteFloat(StringView Name, double Value) = 0;
  virtual void WriteInteger(StringView Name, Integer Value) = 0;
  virtual void WriteString(StringView Name, StringView Value) = 0;
  virtual void WriteTime(StringView Name, TDateTime Value) = 0;
  // The full path of the store's file; empty when it has none.
  virtual String GetFilename() = 0;
};

// A fresh store on the user or machine options file.
KX_API Ref<IZCOptionsReader> NewOptionsReader(TZCOptionType OptionType);
KX_API Ref<IZCOptionsWriter> NewOptionsWriter(TZCOptionType OptionType);

// ---- Option objects ---------------------------------------------------------------------------------------

// What is registered for an option class: its class operations and its virtual constructor.
struct TZCOptionsObjectClassRec {
  String (*GetName)();
  String (*GetCategory)();
  String (*RegGetSearchKeyWords)();
  Ref<TZCOptionsObject> (*Create)();
};
using TZCOptionsObjectClass = const TZCOptionsObjectClassRec*;

// Option pages (the hosts' editor frames) are known by their class.
using TOptionPageClass = const TClassInfo*;
using TOptionPages = std::vector<TOptionPageClass>;

struct IZCOptionsObject : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCOptionsObject)
  virtual TZCOptionsObject* GetImplementation() = 0;
  virtual String GetOptionsName() = 0;
  // The names scripts may look the object up by, each between "|".
  virtual String GetScriptOptionsName() = 0;
  virtual String GetOptionsCategory() = 0;
  virtual void SaveOptions(const Ref<IZCOptionsWriter>& writer) = 0;
  virtual void LoadOptions(const Ref<IZCOptionsReader>& reader) = 0;
  virtual bool IsModified() = 0;
  virtual bool GetWasUpgraded() = 0;
  virtual void SetWasUpgraded(bool value) = 0;
  virtual TZCOptionType GetOptionType() = 0;
  // The section holding the values.
  virtual String GetOptionKey() = 0;
  // The section an older version used, upgraded from once; empty when there is none.
  virtual String GetOldVersionOptionKey() = 0;
  virtual String GetSearchKeyWords() = 0;
};

// The base of every option object. A subclass gives its class operations as static members GetName,
// GetCategory (and RegGetSearchKeyWords), answers ClassType with OptionsClassOf<itself>(), and reads and
// writes its values after calling the base's LoadOptions and SaveOptions.
class KX_API TZCOptionsObject : public TWeakReferencedObject, public virtual IZCOptionsObject {
 public:
  TZCOptionsObject() = default;
  ~TZCOptionsObject() override;

  TZCOptionsObject* GetImplementation() override { return this; }
  String GetOptionsName() override;
  String GetScriptOptionsName() override;
  String GetOptionsCategory() override;
  void SaveOptions(const Ref<IZCOptionsWriter>& writer) override;
  void LoadOptions(const Ref<IZCOptionsReader>& reader) override;
  bool IsModified() override;
  bool GetWasUpgraded() override;
  void SetWasUpgraded(bool value) override;
  TZCOptionType GetOptionType() override;
  String GetOldVersionOptionKey() override { return String(); }
  String GetSearchKeyWords() override;

  virtual TZCOptionsObjectClass ClassType() const = 0;
  static String RegGetSearchKeyWords() { return String(); }
  String GetRegistryKey() { return GetOptionKey(); }

  // Secrets are stored encrypted with the built-in key of the default algorithm.
  String EncryptString(const String& value);
  String DecryptString(const String& value);
  // The algorithm every option object encrypts with (Blowfish until the encryption options say otherwise).
  static TCryptoAlgorithm DefaultCryptoAlgorithm() noexcept;
  static void AssignDefaultCryptoAlgorithm(TCryptoAlgorithm value) noexcept;

 protected:
  // Option values are read on run threads while a host edits them: every field goes through these, or is
  // touched while FFieldLock is held. Set marks the object modified when the value changes.
  template <class V>
  V Get(const V& field) const {
    std::lock_guard<std::mutex> g(FFieldLock);
    return field;
  }
  template <class V, class U>
  void Set(V& field, const U& value) {
    std::lock_guard<std::mutex> g(FFieldLock);
    if (field == value) return;
    field = value;
    FModified = true;
  }
  void SetModified(bool value);

  mutable std::mutex FFieldLock;
  bool FModified = false;  // guarded by FFieldLock
  TZCOptionType FOptionType = ktMachine;

 private:
  bool FWasUpgraded = false;  // guarded by FFieldLock
};

// The class reference of an option class T.
template <class T>
TZCOptionsObjectClass OptionsClassOf() {
  static const TZCOptionsObjectClassRec rec{&T::GetName, &T::GetCategory, &T::RegGetSearchKeyWords,
                                            []() -> Ref<TZCOptionsObject> { return Make<T>(); }};
  return &rec;
}

// ---- The options service ----------------------------------------------------------------------------------

struct IZCOptionsList : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCOptionsList)
  // The object registered under category + "\" + name; nil when absent.
  virtual Ref<IZCOptionsObject> LookupOptionsObject(const String& category, const String& name) = 0;
  virtual Integer GetCount() = 0;
  virtual Ref<IZCOptionsObject> GetOptionsObjectByIndex(Integer index) = 0;
  // The first object that has name among its script names, or else whose option key contains name.
  virtual Ref<IZCOptionsObject> FindOptionsObject(const String& name) = 0;
  virtual bool IsModified() = 0;
  virtual void LoadOptions() = 0;
  // Raises the list of groups that could not be saved unless force is set.
  virtual void SaveOptions(bool force, bool writeVersionStamp) = 0;
};

struct IOptionsService : virtual IInterface {
  KX_INTERFACE_NOGUID(IOptionsService)
  // A class registered twice keeps its first registration. The bitmap stays a name: images belong to the host.
  virtual void RegisterOptionsClass(TZCOptionsObjectClass optionClass, const String& bitmapResourceName) = 0;
  virtual void RegisterOptionPages(TZCOptionsObjectClass optionClass, const TOptionPages& pages) = 0;
  virtual void RegisterObjectOptionPages(const Ref<IZCOptionsObject>& object, const TOptionPages& pages) = 0;
  virtual Ref<IZCOptionsObject> LookupOptionsObject(const String& category, const String& name) = 0;
  virtual Ref<IZCOptionsObject> FindOptionsObject(const String& name) = 0;
  virtual Ref<IStringExpand> NewStringExpand() = 0;
};

// The registration records.
struct IZCOptionsDef : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCOptionsDef)
  // Nil outside 0..count-1.
  virtual TOptionInfo* GetOptionInfo(Integer index) = 0;
  virtual TOptionInfo* FindOptionInfo(const Ref<IZCOptionsObject>& object) = 0;
  virtual Integer GetOptionInfoCount() = 0;
};

// Option groups that an action package declares.
struct ICustomOptionsService : virtual IInterface {
  KX_INTERFACE_NOGUID(ICustomOptionsService)
  // An id that no loaded package declares registers nothing. The bitmap is kept only when it is 16 x 16.
  virtual void RegisterCustomOptions(const String& optionTypeID, const String& searchKeyWords,
                                     const TBitmap* bitmap) = 0;
};

struct ICustomOptionsObjectConfigure : virtual IInterface {
  KX_INTERFACE_NOGUID(ICustomOptionsObjectConfigure)
  virtual void SetOptionTypeID(const String& value) = 0;
  virtual void SetOptionType(TZCOptionType value) = 0;
};

struct IZCCustomOptionsObject : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCCustomOptionsObject)
  virtual Ref<IPropertyStore> GetPropertyStore() = 0;
  virtual String GetOptionTypeID() = 0;
};

struct IZCOptionPage;

// The host's options dialog, as its pages see it.
struct IZCOptionPageOwner : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCOptionPageOwner)
  // A page's controls changed.
  virtual void PageChanged(const Ref<IZCOptionPage>& page) = 0;
  // The options list the dialog edits.
  virtual Ref<IZCOptionsList> GetOptionsList() = 0;
};

// An option page of a host or plug-in.
struct IZCOptionPage : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCOptionPage)
  virtual String GetPageName() = 0;
  virtual void InitPage(const Ref<IZCOptionPageOwner>& owner) = 0;
  virtual void ReadOptions(TZCOptionsObject* options) = 0;
  virtual void WriteOptions(TZCOptionsObject* options) = 0;
  virtual void OnPageActivate() = 0;
};

// The options service singleton from the service registry, and the same object as its registration records.
KX_API Ref<IOptionsService> OptionsService();
Ref<IZCOptionsDef> OptionsDef();
// Expands over the Application and Environment namespaces (what NewStringExpand hands out).
Ref<IStringExpand> NewOptionStringExpand();

}  // namespace Kestrix
