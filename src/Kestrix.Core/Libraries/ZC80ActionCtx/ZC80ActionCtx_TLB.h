// The action-context objects as the engine creates them: their engine-private interfaces, and one creator per
// object class. A creator makes its object through the class registry (RTL/ComObj.h), where the engine's own
// objects are registered under these class ids; a remote creation raises EOleSysError REGDB_E_CLASSNOTREG
// ("Class not registered: " + creator + " " + CLSID).
#pragma once

#include "Libraries/ZC80CustomActionInterfaces/ZC80CustomActionInterfaces_TLB.h"

namespace Kestrix {

constexpr TGUID IID_IActionInfoPrivate = TGUID::Parse("{9C33202C-393B-424E-815B-51AC7667F196}");
constexpr TGUID IID_IPropertyStoreBuilder = TGUID::Parse("{28D87A40-BA0F-4342-8407-46DF7B48D45D}");
constexpr TGUID IID_ICustomActionContextBuilder = TGUID::Parse("{1AEEDDD3-EDA7-4229-B674-1F77C9A8C475}");
constexpr TGUID IID_IVariablesListBuilder = TGUID::Parse("{A731187F-C919-4E48-93BB-E2AD0D7CDABD}");
constexpr TGUID IID_IActionMailboxPrivate = TGUID::Parse("{52B700C1-0A9E-4548-B4D9-CE449F33ACE3}");
constexpr TGUID IID_IActionMailboxOpener = TGUID::Parse("{DEB8D615-EC8C-41AE-8D72-2486C6350EAA}");
constexpr TGUID IID_ICustomEnvironmentBlockPrivate = TGUID::Parse("{825427C2-B08A-49F9-BA16-F968FD69293D}");

// All dual.
inline constexpr TTypeLibInterface cActionCtxInterfaces[] = {
    {u"IActionInfoPrivate", IID_IActionInfoPrivate, u"IDispatch", 21},
    {u"IPropertyStoreBuilder", IID_IPropertyStoreBuilder, u"IDispatch", 3},
    {u"ICustomActionContextBuilder", IID_ICustomActionContextBuilder, u"IDispatch", 1},
    {u"IVariablesListBuilder", IID_IVariablesListBuilder, u"IDispatch", 1},
    {u"IActionMailboxPrivate", IID_IActionMailboxPrivate, u"IDispatch", 2},
    {u"IActionMailboxOpener", IID_IActionMailboxOpener, u"IDispatch", 1},
    {u"ICustomEnvironmentBlockPrivate", IID_ICustomEnvironmentBlockPrivate, u"IDispatch", 3},
};

// ---- Members of the engine-private interfaces ---------------------------------------------------------------

// What an action's information object does for user code (every object handed to it forwards here).
struct IActionInfoPrivate : virtual IInterface {
  KX_INTERFACE(IActionInfoPrivate, "{9C33202C-393B-424E-815B-51AC7667F196}")
  virtual void PrivateSendLogMessage(const String& text, Integer statusTag) = 0;
  virtual void PrivateSendProgressMessage(const String& text, Integer percent) = 0;
  virtual bool PrivateExecuteScriptEvent(const String& eventName) = 0;
  virtual String PrivateExpandExpression(const String& expression, bool flag) = 0;
  // The text is set only on success.
  virtual bool PrivateTryExpandExpression(const String& propertyName, const String& expression, bool required,
                                          String& text) = 0;
  virtual Ref<IInterface> GetScriptEvents() = 0;
  virtual void PrivateSendValidationErrorMessage(const String& propertyText, const String& message) = 0;
  virtual Ref<IVariablesList> PrivateGetVariablesList(bool flag) = 0;
  virtual void PrivateSetVariable(const String& name, const Variant& value) = 0;
  virtual Ref<IInterface> PrivateGetOptionsObject(const String& category, const String& name) = 0;
  virtual bool PrivateTryExpandExpressionValidate(const String& propertyName, const String& expression,
                                                  bool required, String& text) = 0;
  virtual String DecryptString(const String& text) = 0;
  virtual String EncryptString(const String& text) = 0;
  virtual Variant PrivateGetVariable(const String& name) = 0;
  virtual bool Get_IsStopSignalled() = 0;
  virtual void PrivateStartMessageGroup(const String& title) = 0;
  virtual void PrivateEndMessageGroup() = 0;
  virtual void PrivateSendOptionsValidationError(const String& message) = 0;
  virtual void PrivateSendStringMetric(const String& category, const String& metric, const String& value) = 0;
  virtual void PrivateSendIntegerMetric(const String& category, const String& metric, Integer value) = 0;
  virtual void PrivateSetLogTitle(const String& title) = 0;
};

struct IPropertyStoreBuilder : virtual IInterface {
  KX_INTERFACE(IPropertyStoreBuilder, "{28D87A40-BA0F-4342-8407-46DF7B48D45D}")
  virtual void Clear() = 0;
  // Appends a property; its value starts as the default's text.
  virtual Ref<IProperty> AddProperty(const String& name, Integer propType, const Variant& defaultValue) = 0;
  // False when the store has no property of that name.
  virtual bool RemoveProperty(const String& name) = 0;
};

// Gives a context what it hands out; five empty references release them all.
struct ICustomActionContextBuilder : virtual IInterface {
  KX_INTERFACE(ICustomActionContextBuilder, "{1AEEDDD3-EDA7-4229-B674-1F77C9A8C475}")
  virtual void SetContext(const Ref<IActionInfoPrivate>& actionInfo, const Ref<IPropertyStore>& properties,
                          const Ref<IPropertySetService>& propertySetService,
                          const Ref<IProjectObjectService>& projectObjectService,
                          const Ref<IFileSetService>& fileSetService) = 0;
};

struct IVariablesListBuilder : virtual IInterface {
  KX_INTERFACE(IVariablesListBuilder, "{A731187F-C919-4E48-93BB-E2AD0D7CDABD}")
  virtual void AddVariable(const String& name) = 0;
};

// Where the mail put into an action's mailbox goes: the action's opener, which hands it to the action's
// received-mail handler.
struct IActionMailboxOpener : virtual IInterface {
  KX_INTERFACE(IActionMailboxOpener, "{DEB8D615-EC8C-41AE-8D72-2486C6350EAA}")
  virtual void OnMailReceived(const Ref<ICustomActionMessage>& message) = 0;
};

// The engine's side of a mailbox: the sink it delivers to, and whether it is open (handed to the action's
// object, which may put mail into it) or closed (mail refused).
struct IActionMailboxPrivate : virtual IInterface {
  KX_INTERFACE(IActionMailboxPrivate, "{52B700C1-0A9E-4548-B4D9-CE449F33ACE3}")
  // Nil detaches the sink: mail into an open mailbox then goes nowhere.
  virtual void SetOpener(const Ref<IActionMailboxOpener>& opener) = 0;
  virtual void SetIsOpen(bool value) = 0;
};

struct ICustomEnvironmentBlockPrivate : virtual IInterface {
  KX_INTERFACE(ICustomEnvironmentBlockPrivate, "{825427C2-B08A-49F9-BA16-F968FD69293D}")
  // A new strings object of the block's name=value lines.
  virtual Ref<IStringsObject> PrivateGetEnvironmentVars() = 0;
  // Whether user code changed the block since it was made.
  virtual bool PrivateGetIsAltered() = 0;
  // Sets the values of the strings object's name=value lines.
  virtual void SetEnvironment(const Ref<IStringsObject>& values) = 0;
};

constexpr TGUID CLASS_CoStringsImpl = TGUID::Parse("{498847E7-2A06-401A-BB1B-AD7A15C4C65C}");
constexpr TGUID CLASS_CoPropertyImpl = TGUID::Parse("{822A23E0-1DD1-4988-A376-C17B3734C925}");
constexpr TGUID CLASS_CoPropertyStoreImpl = TGUID::Parse("{1829B7FE-CA4D-441C-9F52-BA60B59F138D}");
constexpr TGUID CLASS_CoCustomActionExecuteContext = TGUID::Parse("{54A2BA0F-9716-4E52-BDDB-A4B81146746A}");
constexpr TGUID CLASS_CoCustomActionValidateContext = TGUID::Parse("{C898E225-807C-42B0-893F-F5D5ECC2DC3C}");
constexpr TGUID CLASS_CoArgument = TGUID::Parse("{B13D33CE-C02C-474A-9FFA-97A8378AD132}");
constexpr TGUID CLASS_CoCommandLineBuilder = TGUID::Parse("{A72E33C0-9C08-4290-9ED6-867F5C62B589}");
constexpr TGUID CLASS_CoVariablesList = TGUID::Parse("{F09904D9-DEAB-44E2-BCC1-81EC49FB1948}");
constexpr TGUID CLASS_CoIteratorItemsImpl = TGUID::Parse("{FE1FB970-0721-4712-9F58-4EC0613D8568}");
constexpr TGUID CLASS_CoCustomActionDesignTimeContext = TGUID::Parse("{F06EDE1B-5597-4D20-9E4B-3341004EDFC1}");
constexpr TGUID CLASS_CoCustomActionMailboxContext = TGUID::Parse("{72E3B8B1-C24C-4089-BF8D-A6233E5341D8}");
constexpr TGUID CLASS_CoCustomActionMailbox = TGUID::Parse("{2C4AA769-7903-4392-A263-B5F43435DE05}");
constexpr TGUID CLASS_CoEnvironmentBlock = TGUID::Parse("{062237B1-8894-45B6-BB86-76400008AF42}");
constexpr TGUID CLASS_CoFileReaderImpl = TGUID::Parse("{DF5BDF82-3A93-48CD-A074-AC6953598005}");

// A creator, the class it creates and the interface it hands back.
struct TCoClassEntry {
  const char16_t* Creator;
  TGUID CLSID;
  const char16_t* Interface;
};

inline constexpr TCoClassEntry cActionCtxCoClasses[] = {
    {u"CoStringsImpl", CLASS_CoStringsImpl, u"IStringsObject"},
    {u"CoPropertyImpl", CLASS_CoPropertyImpl, u"IProperty"},
    {u"CoPropertyStoreImpl", CLASS_CoPropertyStoreImpl, u"IPropertyStore"},
    {u"CoCustomActionExecuteContext", CLASS_CoCustomActionExecuteContext, u"ICustomActionExecuteContext"},
    {u"CoCustomActionValidateContext", CLASS_CoCustomActionValidateContext, u"ICustomActionValidateContext"},
    {u"CoArgument", CLASS_CoArgument, u"IArgument"},
    {u"CoCommandLineBuilder", CLASS_CoCommandLineBuilder, u"ICommandLineBuilder"},
    {u"CoVariablesList", CLASS_CoVariablesList, u"IVariablesList"},
    {u"CoIteratorItemsImpl", CLASS_CoIteratorItemsImpl, u"IStringsObject"},
    {u"CoCustomActionDesignTimeContext", CLASS_CoCustomActionDesignTimeContext, u"ICustomActionDesignTimeContext"},
    {u"CoCustomActionMailboxContext", CLASS_CoCustomActionMailboxContext, u"ICustomActionMailboxContext"},
    {u"CoCustomActionMailbox", CLASS_CoCustomActionMailbox, u"ICustomActionMailbox"},
    {u"CoEnvironmentBlock", CLASS_CoEnvironmentBlock, u"ICustomEnvironmentBlock"},
    {u"CoFileReaderImpl", CLASS_CoFileReaderImpl, u"IFileReader"},
};

// The creators.
#define KX_ACTIONCTX_CREATOR(Name, Result)                                \
  struct KX_API Name {                                                    \
    static constexpr TGUID CLSID = CLASS_##Name;                          \
    static Ref<Result> Create();                                         \
    static Ref<Result> CreateRemote(const String& machineName);          \
  };

KX_ACTIONCTX_CREATOR(CoStringsImpl, IStringsObject)
KX_ACTIONCTX_CREATOR(CoPropertyImpl, IProperty)
KX_ACTIONCTX_CREATOR(CoPropertyStoreImpl, IPropertyStore)
KX_ACTIONCTX_CREATOR(CoCustomActionExecuteContext, ICustomActionExecuteContext)
KX_ACTIONCTX_CREATOR(CoCustomActionValidateContext, ICustomActionValidateContext)
KX_ACTIONCTX_CREATOR(CoArgument, ZC80CustomActionInterfaces::IArgument)
KX_ACTIONCTX_CREATOR(CoCommandLineBuilder, ZC80CustomActionInterfaces::ICommandLineBuilder)
KX_ACTIONCTX_CREATOR(CoVariablesList, IVariablesList)
KX_ACTIONCTX_CREATOR(CoIteratorItemsImpl, IStringsObject)
KX_ACTIONCTX_CREATOR(CoCustomActionDesignTimeContext, ICustomActionDesignTimeContext)
KX_ACTIONCTX_CREATOR(CoCustomActionMailboxContext, ICustomActionMailboxContext)
KX_ACTIONCTX_CREATOR(CoCustomActionMailbox, ICustomActionMailbox)
KX_ACTIONCTX_CREATOR(CoEnvironmentBlock, ICustomEnvironmentBlock)
KX_ACTIONCTX_CREATOR(CoFileReaderImpl, IFileReader)

#undef KX_ACTIONCTX_CREATOR

}  // namespace Kestrix
