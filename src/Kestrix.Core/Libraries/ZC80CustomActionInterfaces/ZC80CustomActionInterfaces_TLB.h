// The ids of the interfaces that user-defined actions implement or are given, as their type library declares
// them. The library's own file is loaded at run time; the engine needs only the ids and the shapes below.
#pragma once

#include "RTL/System.h"

namespace Kestrix {

// One interface of a type library: its parent and how many operations it adds to the parent's. An interface
// whose parent is IDispatch is dual and has a dispatch-only twin, named with the suffix Disp, of the same IID.
struct TTypeLibInterface {
  const char16_t* Name;
  TGUID IID;
  const char16_t* Parent;
  Integer Operations;
};

constexpr TGUID IID_IVariablesList = TGUID::Parse("{768C7FBD-7593-4E1F-B56C-96484BBD501E}");
constexpr TGUID IID_IActionInfo = TGUID::Parse("{1A0CF56B-1E22-4D24-AF59-583C0AA8E369}");
constexpr TGUID IID_IStringsObject = TGUID::Parse("{744A67B8-42FD-4D8D-B251-078EA288810A}");
constexpr TGUID IID_IProperty = TGUID::Parse("{A8C6129E-923C-4B8D-B9D2-4901C2C86FD4}");
constexpr TGUID IID_IPropertyStore = TGUID::Parse("{AEF39A7D-3246-4B4B-8C79-7382B24E2067}");
constexpr TGUID IID_IOptionsObject = TGUID::Parse("{17BE65B5-E54C-44B2-8146-9C4B739149E7}");
constexpr TGUID IID_ICustomActionEvent = TGUID::Parse("{4FA18152-0F33-4B79-9A7B-6B753B2F476C}");
constexpr TGUID IID_ICustomActionEvents = TGUID::Parse("{123A8485-A741-4C8C-A607-FA3FC8E71137}");
constexpr TGUID IID_ICustomActionExecuteContext = TGUID::Parse("{D7CC8AE5-90FF-4C23-B6E6-08BC29B9E642}");
constexpr TGUID IID_ICustomActionValidateContext = TGUID::Parse("{7FD264E4-34B3-4B67-B7F5-490124E8B9C3}");
// The COM argument and builder; the engine's own IArgument and ICommandLineBuilder are other interfaces.
constexpr TGUID IID_IArgument = TGUID::Parse("{AE6482D8-A524-403A-B8AE-8D1B780815C8}");
constexpr TGUID IID_ICommandLineBuilder = TGUID::Parse("{CFE10396-C161-436C-8603-B5890E13515F}");
constexpr TGUID IID_ICustomAction = TGUID::Parse("{EF147EEB-EB08-43E3-8985-1FF14E06525D}");
constexpr TGUID IID_ICustomExecuteAction = TGUID::Parse("{2EFED35B-92A4-4AA8-92B1-E98399DD4A4B}");
constexpr TGUID IID_ICustomPropertyPage = TGUID::Parse("{764E1DBC-E4C4-4D51-98BA-8546A16EA6B0}");
constexpr TGUID IID_ICustomIteratorAction = TGUID::Parse("{C1908797-E1EF-4E43-B032-B849C5566B6C}");
constexpr TGUID IID_ICustomActionContextEx = TGUID::Parse("{D824D21F-061A-4440-B12F-37C1848A31F1}");
constexpr TGUID IID_IProjectObject = TGUID::Parse("{3908EEEB-4859-4FFF-BB1E-0684CCD6B356}");
constexpr TGUID IID_IProjectObjectList = TGUID::Parse("{1CB84F2C-98F3-4978-A27B-0480176E5B4B}");
constexpr TGUID IID_IProjectObjectService = TGUID::Parse("{F1BA2AB9-6D41-4777-B8C3-4DDB39214158}");
constexpr TGUID IID_IPropertySet = TGUID::Parse("{D836BDF4-78EE-43C9-8F98-D83FD7A81961}");
constexpr TGUID IID_IPropertySetList = TGUID::Parse("{F22F6469-E48E-4FBD-9651-394799A72EC4}");
constexpr TGUID IID_IPropertySetService = TGUID::Parse("{E51CEAE0-5E6A-4E16-A009-EDA22493A232}");
constexpr TGUID IID_IFileSet = TGUID::Parse("{91F29CAD-A421-49DA-B6E7-CC8A6A6E954C}");
constexpr TGUID IID_IFileSetList = TGUID::Parse("{961B5190-8197-4926-8B25-474BDC2BA616}");
constexpr TGUID IID_IFileSetService = TGUID::Parse("{87C3892A-2F97-4ABC-B974-79155E313BB3}");
constexpr TGUID IID_ICustomActionDesignTime = TGUID::Parse("{204E4C5A-C6D3-4769-BE15-4E90379AB889}");
constexpr TGUID IID_ICustomActionDesignTimeContext = TGUID::Parse("{4D380A71-A3FD-43EA-A0CF-810784CF3BBD}");
constexpr TGUID IID_ICustomActionDesignTimeCleanup = TGUID::Parse("{309C8DF2-9C4F-4194-A931-1BA055338DB5}");
constexpr TGUID IID_ICustomActionRenameVariables = TGUID::Parse("{EAF32312-5C97-4890-8520-03625B633C34}");
constexpr TGUID IID_ICustomActionMessage = TGUID::Parse("{ACAE455D-07E0-49DF-A40C-DDFB54F36366}");
constexpr TGUID IID_ICustomActionMailbox = TGUID::Parse("{13A9654A-DEB4-4568-A8E6-D781FD4F7ECE}");
constexpr TGUID IID_ICustomActionMailboxContext = TGUID::Parse("{B604CA56-AAB0-45FB-81ED-9CC5DDFC9933}");
constexpr TGUID IID_ICustomEnvironmentBlock = TGUID::Parse("{00B49375-B2DA-40C2-9CFA-391A88449EA0}");
constexpr TGUID IID_IStringsObjectEx = TGUID::Parse("{71224A19-151F-4297-AF45-460CB479E5DB}");
constexpr TGUID IID_IFileReader = TGUID::Parse("{C4B1887E-8304-4489-82C1-1E326F13D665}");

// The library's interfaces in its order.
inline constexpr TTypeLibInterface cCustomActionInterfaces[] = {
    {u"IVariablesList", IID_IVariablesList, u"IDispatch", 2},
    {u"IActionInfo", IID_IActionInfo, u"IDispatch", 29},
    {u"IStringsObject", IID_IStringsObject, u"IDispatch", 15},
    {u"IProperty", IID_IProperty, u"IDispatch", 31},
    {u"IPropertyStore", IID_IPropertyStore, u"IDispatch", 16},
    {u"IOptionsObject", IID_IOptionsObject, u"IDispatch", 4},
    {u"ICustomActionEvent", IID_ICustomActionEvent, u"IDispatch", 5},
    {u"ICustomActionEvents", IID_ICustomActionEvents, u"IDispatch", 3},
    {u"ICustomActionExecuteContext", IID_ICustomActionExecuteContext, u"IDispatch", 24},
    {u"ICustomActionValidateContext", IID_ICustomActionValidateContext, u"IDispatch", 13},
    {u"IArgument", IID_IArgument, u"IDispatch", 16},
    {u"ICommandLineBuilder", IID_ICommandLineBuilder, u"IDispatch", 18},
    {u"ICustomAction", IID_ICustomAction, u"IInterface", 4},
    {u"ICustomExecuteAction", IID_ICustomExecuteAction, u"IInterface", 10},
    {u"ICustomPropertyPage", IID_ICustomPropertyPage, u"IInterface", 5},
    {u"ICustomIteratorAction", IID_ICustomIteratorAction, u"IInterface", 4},
    {u"ICustomActionContextEx", IID_ICustomActionContextEx, u"IInterface", 1},
    {u"IProjectObject", IID_IProjectObject, u"IInterface", 4},
    {u"IProjectObjectList", IID_IProjectObjectList, u"IDispatch", 3},
    {u"IProjectObjectService", IID_IProjectObjectService, u"IDispatch", 6},
    {u"IPropertySet", IID_IPropertySet, u"IProjectObject", 12},
    {u"IPropertySetList", IID_IPropertySetList, u"IDispatch", 3},
    {u"IPropertySetService", IID_IPropertySetService, u"IDispatch", 4},
    {u"IFileSet", IID_IFileSet, u"IDispatch", 12},
    {u"IFileSetList", IID_IFileSetList, u"IDispatch", 3},
    {u"IFileSetService", IID_IFileSetService, u"IDispatch", 7},
    {u"ICustomActionDesignTime", IID_ICustomActionDesignTime, u"IDispatch", 2},
    {u"ICustomActionDesignTimeContext", IID_ICustomActionDesignTimeContext, u"IDispatch", 9},
    {u"ICustomActionDesignTimeCleanup", IID_ICustomActionDesignTimeCleanup, u"IDispatch", 1},
    {u"ICustomActionRenameVariables", IID_ICustomActionRenameVariables, u"IInterface", 1},
    {u"ICustomActionMessage", IID_ICustomActionMessage, u"IDispatch", 4},
    {u"ICustomActionMailbox", IID_ICustomActionMailbox, u"IDispatch", 3},
    {u"ICustomActionMailboxContext", IID_ICustomActionMailboxContext, u"IDispatch", 9},
    {u"ICustomEnvironmentBlock", IID_ICustomEnvironmentBlock, u"IDispatch", 4},
    {u"IStringsObjectEx", IID_IStringsObjectEx, u"IStringsObject", 1},
    {u"IFileReader", IID_IFileReader, u"IDispatch", 10},
};

}  // namespace Kestrix
