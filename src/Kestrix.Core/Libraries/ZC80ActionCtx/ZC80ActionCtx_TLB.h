// The action-context objects as the engine creates them: the ids of their engine-private interfaces, and one
// creator per object class. There is no COM runtime here: the strings object and the property store are the
// in-process objects of ZC80ActionCtx.h; every other creator, and every remote creation, raises EOleSysError
// REGDB_E_CLASSNOTREG ("Class not registered: " + creator + " " + CLSID).
#pragma once

#include "Libraries/ZC80CustomActionInterfaces/ZC80CustomActionInterfaces_TLB.h"

namespace Kestrix {

struct IDispatch;
struct IStringsObject;
struct IProperty;
struct IPropertyStore;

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

// The creators. Those whose interface the engine does not declare hand back the object's automation
// interface (every one of them is dual).
#define KX_ACTIONCTX_CREATOR(Name, Result)                                \
  struct Name {                                                          \
    static constexpr TGUID CLSID = CLASS_##Name;                          \
    static Ref<Result> Create();                                         \
    static Ref<Result> CreateRemote(const String& machineName);          \
  };

KX_ACTIONCTX_CREATOR(CoStringsImpl, IStringsObject)
KX_ACTIONCTX_CREATOR(CoPropertyImpl, IProperty)
KX_ACTIONCTX_CREATOR(CoPropertyStoreImpl, IPropertyStore)
KX_ACTIONCTX_CREATOR(CoCustomActionExecuteContext, IDispatch)
KX_ACTIONCTX_CREATOR(CoCustomActionValidateContext, IDispatch)
KX_ACTIONCTX_CREATOR(CoArgument, IDispatch)
KX_ACTIONCTX_CREATOR(CoCommandLineBuilder, IDispatch)
KX_ACTIONCTX_CREATOR(CoVariablesList, IDispatch)
KX_ACTIONCTX_CREATOR(CoIteratorItemsImpl, IStringsObject)
KX_ACTIONCTX_CREATOR(CoCustomActionDesignTimeContext, IDispatch)
KX_ACTIONCTX_CREATOR(CoCustomActionMailboxContext, IDispatch)
KX_ACTIONCTX_CREATOR(CoCustomActionMailbox, IDispatch)
KX_ACTIONCTX_CREATOR(CoEnvironmentBlock, IDispatch)
KX_ACTIONCTX_CREATOR(CoFileReaderImpl, IDispatch)

#undef KX_ACTIONCTX_CREATOR

}  // namespace Kestrix
