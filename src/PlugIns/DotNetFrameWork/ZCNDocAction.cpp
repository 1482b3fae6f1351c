/*
 * Builds and checks the command line for an NDoc console run. The tables below name the properties
 * of each documenter; InitProperties turns them into "Name=" rows in FProps, and AddDocumenter
 * later turns the rows that have a value into arguments. FNDocMode decides which inputs count: a
 * project file, a list of assemblies or a folder to search, and Validate, GetCommandLine,
 * GetStartingDir and GetFormattedDescription each branch on it. The table order, the FProps index
 * and the numbers in the header's accessors have to agree, because nothing else ties a list to its
 * documenter.
 */
#include "ZCNDocAction.h"

#include "Core/CommandLine/Kestrix.Core.CommandLine.Builder.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"
#include "ZCDotNetToolSupport.h"

namespace ZCDotNetFrameWork {

namespace {

// The built-in property names of each documenter, in the order InitProperties appends them.
constexpr const char16_t* cNDocHtmlHelp2Rows[] = {
    u"CharacterSet", u"LangID", u"DeleteCHM", u"AugmentXmlDataIslands", u"RegisterTitleWithNamespace",
    u"ParentCollectionNamespace", u"RegisterTitleAsCollection", u"OutputDirectory", u"HtmlHelpName",
    u"IncludeFavorites", u"Title", u"SplitTOCs", u"DefaulTOC", u"IncludeHierarchy", u"ShowVisualBasic",
    u"RootPageContainsNamespaces", u"SortTOCByNamespace", u"OutputTarget", u"HeaderHtml", u"FooterHtml",
    u"FilesToInclude", u"LinkToSdkDocVersion", u"ShowMissingSummaries", u"ShowMissingRemarks", u"ShowMissingParams",
    u"ShowMissingReturns", u"ShowMissingValues", u"DocumentInternals", u"DocumentProtected", u"DocumentPrivates",
    u"DocumentProtectedInternalAsProtected", u"DocumentEmptyNamespaces", u"IncludeAssemblyVersion", u"CopyrightText",
    u"CopyrightHref", u"ReferencesPath", u"SkipNamespacesWithoutSummaries", u"UseNamespaceDocSummaries",
    u"AutoPropertyBackerSummaries", u"AutoDocumentConstructors", u"DocumentAttributes", u"ShowTypeIdInAttributes",
    u"DocumentedAttributes", u"GetExternalSummaries", u"EditorBrowsableFilter", u"UseNDocXmlFile",
};
// These rows fill FProps[1]. InitProperties finds existing rows by name, so a changed spelling in
// any of these tables adds a second row beside the old one in a list that was saved earlier.
constexpr const char16_t* cNDocLaTeXRows[] = {
    u"Title", u"OutputDirectory", u"ShowMissingSummaries", u"ShowMissingRemarks", u"ShowMissingParams",
    u"ShowMissingReturns", u"ShowMissingValues", u"DocumentInternals", u"DocumentProtected", u"DocumentPrivates",
    u"DocumentProtectedInternalAsProtected", u"DocumentEmptyNamespaces", u"IncludeAssemblyVersion", u"CopyrightText",
    u"CopyrightHref", u"ReferencesPath", u"SkipNamespacesWithoutSummaries", u"UseNamespaceDocSummaries",
    u"AutoPropertyBackerSummaries", u"AutoDocumentConstructors", u"DocumentAttributes", u"ShowTypeIdInAttributes",
    u"DocumentedAttributes", u"GetExternalSummaries", u"EditorBrowsableFilter", u"UseNDocXmlFile",
    u"TextFileFullName", u"TexFileBaseName", u"LatexCompiler", u"TexFileFullPath", u"DocumentInheritedMembers",
    u"DocumentInheritedFrameworkMembers", u"DocumentExplicitInterfaceImplementations", u"DocumentSealedProtected",
    u"AssemblyVersionInfo", u"FeedbackEmailAddress", u"Preliminary", u"SdkDocVersion", u"SdkDocLanguage",
    u"DocumentInheritedAttributes", u"IncludeDefaultThreadSafety", u"StaticMembersDefaultToSafe",
    u"InstanceMembersDefaultToSafe", u"CleanIntermediates",
};
// These rows fill FProps[2]. The order only decides how a new list looks and the order of its
// arguments, since rows are looked up by name and not by position.
constexpr const char16_t* cNDocMSDNRows[] = {
    u"OutputDirectory", u"TextFileFullName", u"TexFileBaseName", u"LatexCompiler", u"TexFileFullPath",
    u"ShowMissingSummaries", u"ShowMissingRemarks", u"ShowMissingParams", u"ShowMissingReturns", u"ShowMissingValues",
    u"DocumentInternals", u"DocumentProtected", u"DocumentPrivates", u"DocumentProtectedInternalAsProtected",
    u"DocumentEmptyNamespaces", u"IncludeAssemblyVersion", u"CopyrightText", u"CopyrightHref", u"ReferencesPath",
    u"SkipNamespacesWithoutSummaries", u"UseNamespaceDocSummaries", u"AutoPropertyBackerSummaries",
    u"AutoDocumentConstructors", u"DocumentAttributes", u"ShowTypeIdInAttributes", u"DocumentedAttributes",
    u"GetExternalSummaries", u"EditorBrowsableFilter", u"UseNDocXmlFile", u"HtmlHelpName", u"Title",
    u"ShowVisualBasic", u"OutputTarget", u"SdkLinksOnWeb", u"IncludeFavorites", u"RootPageTOCName",
    u"RootPageFileName", u"RootPageContainsNamespaces", u"BinaryTOC", u"HeaderHtml", u"FooterHtml", u"FilesToInclude",
    u"AdditionalContentResourceDirectory", u"ExtensibilityStylesheet", u"LangID", u"DocumentInheritedMembers",
    u"DocumentInheritedFrameworkMembers", u"DocumentExplicitInterfaceImplementations", u"DocumentSealedProtected",
    u"AssemblyVersionInfo", u"FeedbackEmailAddress", u"Preliminary", u"SdkDocVersion", u"SdkDocLanguage",
    u"DocumentInheritedAttributes", u"IncludeDefaultThreadSafety", u"StaticMembersDefaultToSafe",
    u"InstanceMembersDefaultToSafe", u"CleanIntermediates",
};
// These rows fill FProps[3]. The list is separate from the MSDN one, so a value set for a name
// they share, such as Title, does not carry over when the documenter changes.
constexpr const char16_t* cNDocMSDN2003Rows[] = {
    u"OutputDirectory", u"HtmlHelpName", u"Title", u"OutputTarget", u"SdkLinksOnWeb", u"IncludeFavorites",
    u"RootPageTOCName", u"RootPageFileName", u"RootPageContainsNamespaces", u"BinaryTOC", u"HeaderHtml",
    u"FooterHtml", u"FilesToInclude", u"AdditionalContentResourceDirectory", u"ExtensibilityStylesheet", u"LangID",
    u"ShowMissingSummaries", u"ShowMissingRemarks", u"ShowMissingParams", u"ShowMissingReturns", u"ShowMissingValues",
    u"DocumentInheritedMembers", u"DocumentInheritedFrameworkMembers", u"DocumentExplicitInterfaceImplementations",
    u"DocumentInternals", u"DocumentProtected", u"DocumentSealedProtected", u"DocumentPrivates",
    u"DocumentProtectedInternalAsProtected", u"DocumentEmptyNamespaces", u"SkipNamespacesWithoutSummaries",
    u"EditorBrowsableFilter", u"AssemblyVersionInfo", u"CopyrightText", u"CopyrightHref", u"FeedbackEmailAddress",
    u"UseNamespaceDocSummaries", u"AutoPropertyBackerSummaries", u"AutoDocumentConstructors", u"Preliminary",
    u"SdkDocVersion", u"SdkDocLanguage", u"DocumentAttributes", u"DocumentInheritedAttributes",
    u"ShowTypeIdInAttributes", u"DocumentedAttributes", u"IncludeDefaultThreadSafety", u"StaticMembersDefaultToSafe",
    u"InstanceMembersDefaultToSafe", u"UseNDocXmlFile", u"CleanIntermediates",
};
// These rows fill FProps[4].
constexpr const char16_t* cNDocLinearHtmlRows[] = {
    u"IncludeTypeMemberDetails", u"OutputDirectory", u"MethodParametersInTable", u"TypeIncludeRegexp",
    u"NamespaceExcludeRegexp", u"Title", u"IncludeHierarchy", u"SortTOCByNamespace", u"HeaderHtml", u"FooterHtml",
    u"FilesToInclude", u"ShowMissingSummaries", u"ShowMissingRemarks", u"ShowMissingParams", u"ShowMissingReturns",
    u"ShowMissingValues", u"DocumentInternals", u"DocumentProtected", u"DocumentPrivates",
    u"DocumentProtectedInternalAsProtected", u"DocumentEmptyNamespaces", u"IncludeAssemblyVersion", u"CopyrightText",
    u"CopyrightHref", u"ReferencesPath", u"SkipNamespacesWithoutSummaries", u"UseNamespaceDocSummaries",
    u"AutoPropertyBackerSummaries", u"AutoDocumentConstructors", u"DocumentAttributes", u"ShowTypeIdInAttributes",
    u"DocumentedAttributes", u"GetExternalSummaries", u"EditorBrowsableFilter", u"UseNDocXmlFile",
    u"DocumentExplicitInterfaceImplementations", u"DocumentSealedProtected", u"AssemblyVersionInfo", u"SdkDocVersion",
    u"SdkDocLanguage", u"DocumentInheritedAttributes", u"IncludeDefaultThreadSafety", u"StaticMembersDefaultToSafe",
    u"InstanceMembersDefaultToSafe", u"CleanIntermediates",
};
// These rows fill FProps[5], although docJavaDoc has the ordinal 2 in TDocumenter; the enumeration
// value is not an index into the lists.
constexpr const char16_t* cNDocJavaDocRows[] = {
    u"OutputDirectory", u"HtmlHelpName", u"IncludeFavorites", u"Title", u"SplitTOCs", u"DefaulTOC",
    u"IncludeHierarchy", u"ShowVisualBasic", u"RootPageContainsNamespaces", u"SortTOCByNamespace", u"OutputTarget",
    u"HeaderHtml", u"FooterHtml", u"FilesToInclude", u"LinkToSdkDocVersion", u"ShowMissingSummaries",
    u"ShowMissingRemarks", u"ShowMissingParams", u"ShowMissingReturns", u"ShowMissingValues", u"DocumentInternals",
    u"DocumentProtected", u"DocumentPrivates", u"DocumentProtectedInternalAsProtected", u"DocumentEmptyNamespaces",
    u"IncludeAssemblyVersion", u"CopyrightText", u"CopyrightHref", u"ReferencesPath",
    u"SkipNamespacesWithoutSummaries", u"UseNamespaceDocSummaries", u"AutoPropertyBackerSummaries",
    u"AutoDocumentConstructors", u"DocumentAttributes", u"ShowTypeIdInAttributes", u"DocumentedAttributes",
    u"GetExternalSummaries", u"EditorBrowsableFilter", u"UseNDocXmlFile", u"DocumentInheritedMembers",
    u"DocumentInheritedFrameworkMembers", u"DocumentExplicitInterfaceImplementations", u"DocumentSealedProtected",
    u"FeedbackEmailAddress", u"Preliminary", u"SdkDocVersion", u"SdkDocLanguage", u"DocumentInheritedAttributes",
    u"IncludeDefaultThreadSafety", u"StaticMembersDefaultToSafe", u"InstanceMembersDefaultToSafe",
    u"CleanIntermediates",
};
// These rows fill FProps[6]. The output is named by OutputFile here, where the other tables have
// OutputDirectory.
constexpr const char16_t* cNDocXMLRows[] = {
    u"OutputFile", u"ShowMissingSummaries", u"ShowMissingRemarks", u"ShowMissingParams", u"ShowMissingReturns",
    u"ShowMissingValues", u"DocumentInternals", u"DocumentProtected", u"DocumentPrivates",
    u"DocumentProtectedInternalAsProtected", u"DocumentEmptyNamespaces", u"IncludeAssemblyVersion", u"CopyrightText",
    u"CopyrightHref", u"ReferencesPath", u"SkipNamespacesWithoutSummaries", u"UseNamespaceDocSummaries",
    u"AutoPropertyBackerSummaries", u"AutoDocumentConstructors", u"DocumentAttributes", u"ShowTypeIdInAttributes",
    u"DocumentedAttributes", u"GetExternalSummaries", u"EditorBrowsableFilter", u"UseNDocXmlFile",
    u"DocumentInheritedMembers", u"DocumentInheritedFrameworkMembers", u"DocumentExplicitInterfaceImplementations",
    u"DocumentSealedProtected", u"AssemblyVersionInfo", u"FeedbackEmailAddress", u"Preliminary", u"SdkDocVersion",
    u"SdkDocLanguage", u"DocumentInheritedAttributes", u"IncludeDefaultThreadSafety", u"StaticMembersDefaultToSafe",
    u"InstanceMembersDefaultToSafe", u"CleanIntermediates",
};
// These rows fill FProps[7], the last list. A further documenter needs a larger FProps array as
// well as a table, because InitProperties runs over every entry of cNDocDocumenters.
constexpr const char16_t* cNDocVSDotNet2003Rows[] = {
    u"OutputDirectory", u"HtmlHelpName", u"Title", u"IncludeHierarchy", u"RegisterTitleWithNamespace",
    u"CollectionNamespace", u"RegisterTitleAsCollection", u"GenerateCollectionFiles", u"PlugInNamespace",
    u"CollectionTOCStyle", u"LinkToSdkDocVersion", u"CharacterSet", u"LangID", u"BuildSeparateIndexFile",
    u"DocSetList", u"Version", u"CreateFullTextIndex", u"IncludeDefaultStopWordList", u"UseHelpNamespaceMappingFile",
    u"HeaderHtml", u"FooterHtml", u"OmitSyntaxSection", u"IntroductionPage", u"AboutPageInfo", u"EmptyIndexTermPage",
    u"NavFailPage", u"AboutPageIconPage", u"AdditionalContentResourceDirectory", u"ExtensibilityStylesheet",
    u"ShowMissingSummaries", u"ShowMissingRemarks", u"ShowMissingParams", u"ShowMissingReturns", u"ShowMissingValues",
    u"DocumentExplicitInterfaceImplementations", u"DocumentInternals", u"DocumentProtected",
    u"DocumentSealedProtected", u"DocumentPrivates", u"DocumentProtectedInternalAsProtected",
    u"DocumentEmptyNamespaces", u"SkipNamespacesWithoutSummaries", u"EditorBrowsableFilter",
    u"IncludeAssemblyVersion", u"CopyrightText", u"CopyrightHref", u"ReferencesPath", u"FeedbackEmailAddress",
    u"UseNamespaceDocSummaries", u"AutoPropertyBackerSummaries", u"AutoDocumentConstructors", u"GetExternalSummaries",
    u"Preliminary", u"UseNDocXmlFile", u"CleanIntermediates", u"DocumentAttributes", u"ShowTypeIdInAttributes",
    u"DocumentedAttributes", u"InheritPlatformSupport", u"DefaultOSSupport", u"SupportCompactFrameworkByDefault",
    u"SupportMONOFrameworkByDefault", u"AdditionalFrameworkList", u"AdditionalOSList", u"AssemblyVersionInfo",
    u"DocumentInheritedAttributes", u"DocumentInheritedFrameworkMembers", u"DocumentInheritedMembers",
    u"IncludeDefaultThreadSafety", u"InstanceMembersDefaultToSafe", u"SdkDocLanguage", u"SdkDocVersion",
    u"StaticMembersDefaultToSafe",
};

// Ties a documenter to its command line name and its property table. The entry's position in
// cNDocDocumenters is also the index of its list in FProps.
struct TNDocDocumenterRows {
  // AddDocumenter compares this with FDocumenter to find the entry, because the enumeration has
  // another order than the lists and starts with docDefault, which has no entry.
  TDocumenter Documenter;
  // The text after "-documenter=". It can differ from the enumeration name, as "VS.NET_2003" does
  // for docVSDotNet2003.
  const char16_t* CommandLineName;
  const char16_t* const* Names;
  // Taken with std::size at each entry, as the bare pointer in Names no longer knows the length of
  // its table.
  size_t Count;
};

// In the order of the action's lists (FProps).
const TNDocDocumenterRows cNDocDocumenters[] = {
    {TDocumenter::docHtmlHelp2, u"HtmlHelp2", cNDocHtmlHelp2Rows, std::size(cNDocHtmlHelp2Rows)},
    {TDocumenter::docLaTeX, u"LaTeX", cNDocLaTeXRows, std::size(cNDocLaTeXRows)},
    {TDocumenter::docMSDN, u"MSDN", cNDocMSDNRows, std::size(cNDocMSDNRows)},
    {TDocumenter::docMSDN2003, u"MSDN_2003", cNDocMSDN2003Rows, std::size(cNDocMSDN2003Rows)},
    {TDocumenter::docLinearHtml, u"LinearHtml", cNDocLinearHtmlRows, std::size(cNDocLinearHtmlRows)},
    {TDocumenter::docJavaDoc, u"JavaDoc", cNDocJavaDocRows, std::size(cNDocJavaDocRows)},
    {TDocumenter::docXML, u"XML", cNDocXMLRows, std::size(cNDocXMLRows)},
    {TDocumenter::docVSDotNet2003, u"VS.NET_2003", cNDocVSDotNet2003Rows, std::size(cNDocVSDotNet2003Rows)},
};

// Compares only the part before the "=", so "Title=My Docs" counts as having Title whatever its
// value is.
bool NDocHasName(TStrings* list, const String& name) {
  for (Integer i = 0; i < list->Count(); ++i)
    if (list->Names(i) == name) return true;
  return false;
}

// Assigning a list property copies the rows.
void NDocAssign(TStringList& list, TStrings* value) {
  // The getters hand out the address of the list itself, so a caller can pass a list back to its
  // own setter. Without this test, Clear would empty the source before it is copied.
  if (value == &list) return;
  list.Clear();
  // A null value leaves the list empty.
  if (value) list.AddStrings(*value);
}

}  // namespace

// Seeds the lists at once, so that a new action that is never loaded also offers the property
// names to fill in.
TZCNDocAction::TZCNDocAction() {
  InitProperties();
  FLiveCapture = true;
  FRedirectStdErr = true;
}

void TZCNDocAction::Loaded() {
  TZCExecuteAbstractAction::Loaded();
  // Has to come after the inherited call. Setting a list property replaces all its rows, including
  // those the constructor added, so names that a stored list lacks are put back here.
  InitProperties();
}

// Can run any number of times: a name that is present is skipped, and its value is kept. A list
// holding only "Title=My Docs" keeps that row first and gets the other names after it, so a loaded
// list need not follow the table order.
void TZCNDocAction::InitProperties() {
  for (size_t i = 0; i < std::size(cNDocDocumenters); ++i) {
    TStringList* list = &FProps[i];
    for (size_t n = 0; n < cNDocDocumenters[i].Count; ++n) {
      const String name = cNDocDocumenters[i].Names[n];
      // The "=" makes the row a name with an empty value. AddDocumenter passes over such rows, so
      // seeding a name does not change the command line.
      if (!NDocHasName(list, name)) list->Add(name + u"=");
    }
  }
}

// The index is not checked; the header's setters pass the fixed numbers 0 to 7, which fit the
// eight lists.
void TZCNDocAction::AssignProps(size_t index, TStrings* value) { NDocAssign(FProps[index], value); }

void TZCNDocAction::SetAssemblies(TStrings* value) { NDocAssign(FAssemblies, value); }

// The version set on this action picks the path, not the default version kept in the options. The
// result is empty when the option object is not registered or its path is blank, and Validate
// reports both cases as the same error.
String TZCNDocAction::GetExecutable() {
  const Ref<IZCNDocOptions> options = NDocOptions();
  if (!options) return String();
  return FNDocVersion == TNDocVersion::NDoc13 ? options->GetNDoc13Location() : options->GetNDocLocation();
}

// Works out the working folder from the input of the current mode. A text that does not expand is
// no failure here: the folder stays empty, and the folder of the executable is used instead.
String TZCNDocAction::GetStartingDir(const String& executable) {
  String folder;
  String path;
  switch (FNDocMode) {
    case TNDocMode::ndocUseProjectFile:
      // A project file of C:\work\docs.ndoc makes C:\work the working folder.
      if (TryExpandExpression(u"Project File", FProjectFile, path, false)) folder = TPathUtils::ExtractFilePath(path);
      break;
    case TNDocMode::ndocFindAssemblies:
      // A folder named without a trailing delimiter gives its parent.
      if (TryExpandExpression(u"Starting Directory", FFindDirectory, path, false))
        folder = TPathUtils::ExtractFilePath(path);
      break;
    // A list of assemblies may span several folders, so it gives no folder of its own and the
    // executable's folder is used.
    case TNDocMode::ndocAssemblies: break;
  }
  return folder.empty() ? TPathUtils::ExtractFilePath(executable) : folder;
}

// Finds the entry for FDocumenter and writes its name, then its rows if withRows is set. With
// docDefault no entry matches, so nothing is added and the result is still true, which leaves the
// choice of documenter to the program.
bool TZCNDocAction::AddDocumenter(ICommandLineBuilder* builder, bool withRows) {
  for (size_t i = 0; i < std::size(cNDocDocumenters); ++i) {
    if (cNDocDocumenters[i].Documenter != FDocumenter) continue;
    builder->AddArgument(String(u"-documenter=") + cNDocDocumenters[i].CommandLineName, String(), TQuoted::qtDouble);
    // Without rows nothing has to be expanded, so this path cannot fail. That is why
    // GetCommandLine can ignore the result in project file mode.
    if (!withRows) return true;
    TStringList* rows = &FProps[i];
    for (Integer r = 0; r < rows->Count(); ++r) {
      // An empty value means that the property is not overridden. The test looks at the text
      // before expansion.
      if (rows->ValueFromIndex(r).empty()) continue;
      const String row = rows->Strings(r);
      String expanded;
      // The whole row is expanded, name and value together, and the dash is put in front
      // afterwards. "Title=My Docs" becomes the single argument "-Title=My Docs". The first text
      // that does not expand ends the build of the command line.
      if (!TryExpandExpression(u"Documenter Property: " + row, row, expanded, false)) return false;
      builder->AddArgument(String(), u"-" + expanded, TQuoted::qtDouble);
    }
    return true;
  }
  return true;
}

// Adds what the two modes without a project file have in common: the documenter with its property
// rows, the verbose switch and the namespace summaries. Call it after the mode's own inputs have
// been added, so that these options follow them.
bool TZCNDocAction::AddCommonTail(ICommandLineBuilder* builder) {
  if (!AddDocumenter(builder, true)) return false;
  if (FVerbose) builder->AddArgument(u"-verbose", String(), TQuoted::qtDouble);
  String summaries;
  if (!TryExpandExpression(u"Namespace summaries file", FNamespaceSummFile, summaries, false)) return false;
  // The summaries file is optional, and a blank one adds no argument.
  if (!summaries.empty()) builder->AddArgument(u"-namespacesummaries=", summaries, TQuoted::qtDouble);
  return true;
}

// Returns false as soon as a needed text does not expand or there is no assembly to document. The
// builder may then already hold some arguments, so its content is only meaningful after a true
// result.
bool TZCNDocAction::GetCommandLine(ICommandLineBuilder* builder) {
  // The argument names used below carry their own "=", as in "-project=", so the separator between
  // name and value must be empty or it would come between them. Both separators are set before the
  // first argument is added.
  builder->SetDefValueSep(String());
  builder->SetDefArgSep(u" ");
  switch (FNDocMode) {
    case TNDocMode::ndocUseProjectFile: {
      // The project file holds the documenter's properties and the summaries.
      AddDocumenter(builder, false);
      String project;
      if (!TryExpandExpression(u"ProjectFile", FProjectFile, project, true)) return false;
      builder->AddArgument(u"-project=", project, TQuoted::qtDouble);
      if (FVerbose) builder->AddArgument(u"-verbose", String(), TQuoted::qtDouble);
      break;
    }
    case TNDocMode::ndocAssemblies: {
      // Validate makes the same test, but here it also stops a run that starts without a passing
      // validation.
      if (FAssemblies.Count() == 0) {
        SendMessage(u"No assemblies found", TStatusTag::Error);
        return false;
      }
      for (Integer i = 0; i < FAssemblies.Count(); ++i) {
        // Each row has the form "assembly=xml file". A row without "=" has no name part to read
        // and is passed over, so an assembly with no documentation file still needs the sign, as
        // in "a.dll=".
        if (FAssemblies.Strings(i).find(u'=') == String::npos) continue;
        String assembly, xml;
        if (!TryExpandExpression(u"Assembly File", FAssemblies.Names(i), assembly, false)) return false;
        // The name can be blank, or become blank when expanded; such a row adds nothing and the
        // loop goes on.
        if (assembly.empty()) continue;
        if (!TryExpandExpression(u"XML Doc File", FAssemblies.ValueFromIndex(i), xml, false)) return false;
        // Assembly and documentation file form one argument joined by a comma: "a.dll=a.xml" gives
        // "a.dll,a.xml", and "a.dll=" gives "a.dll".
        if (!xml.empty()) assembly += u"," + xml;
        builder->AddArgument(String(), assembly, TQuoted::qtDouble);
      }
      if (!AddCommonTail(builder)) return false;
      break;
    }
    case TNDocMode::ndocFindAssemblies: {
      String folder, depth;
      if (!TryExpandExpression(u"Starting Directory", FFindDirectory, folder, true)) return false;
      // Drops one trailing delimiter. A backslash just before a closing double quote is read as an
      // escaped quote by the usual Windows argument parsing, and with a depth the comma should
      // follow the folder name directly.
      if (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
      if (!TryExpandExpression(u"Maximum Depth", FMaximumDepth, depth, false)) return false;
      if (!depth.empty()) folder += u"," + depth;
      builder->AddArgument(u"-recurse=", folder, TQuoted::qtDouble);
      if (!AddCommonTail(builder)) return false;
      break;
    }
  }
  // Reached only when every argument was built, so a failed build does not log a partial command
  // line.
  SendMessage(builder->GetAsLogString(), TStatusTag::Information);
  return true;
}

// Goes through all the checks instead of stopping at the first failure, so the user sees every
// problem at once. Only the input of the current mode is checked; blank settings of the other
// modes are no error.
bool TZCNDocAction::Validate(const Ref<IZCActionValidationError>& error) {
  bool result = TZCExecuteAbstractAction::Validate(error);
  if (GetExecutable().empty()) {
    const Ref<IZCNDocOptions> options = NDocOptions();
    // Passes the option object along with the error, since the missing path belongs to the options
    // and not to this action.
    error->AddError(u"NDoc Options", u"Path to NDocConsole.exe not defined", Supports<IZCOptionsObject>(options.get()));
    result = false;
  }
  // RequireSetting stands before "&& result" on purpose. The other way round, an earlier failure
  // would skip the call and its error would not be added.
  if (FNDocMode == TNDocMode::ndocUseProjectFile)
    result = RequireSetting(error, FProjectFile, u"Project File", u"Project file has not been set") && result;
  // Counts rows only; whether a row names an assembly is seen in GetCommandLine.
  if (FNDocMode == TNDocMode::ndocAssemblies && FAssemblies.Count() == 0) {
    error->AddError(u"Assemblies", u"Please specify at least one assembly", nullptr);
    result = false;
  }
  if (FNDocMode == TNDocMode::ndocFindAssemblies)
    result = RequireSetting(error, FFindDirectory, u"Directory", u"Search directory has not been set") && result;
  return result;
}

// Shows the settings as typed, without expanding them, so the text is available even when an
// expression cannot be resolved. Assemblies are shown as a count: three rows give " [ Assemblies:
// 3 ]" after the action name.
String TZCNDocAction::GetFormattedDescription() {
  switch (FNDocMode) {
    case TNDocMode::ndocAssemblies:
      return GetActionName() + Format(u" [ Assemblies: %s ]", {IntToStr(FAssemblies.Count())});
    case TNDocMode::ndocFindAssemblies: return GetActionName() + Format(u" [ Search Dir: %s ]", {FFindDirectory});
    case TNDocMode::ndocUseProjectFile: break;
  }
  return GetActionName() + Format(u" [ Project File: %s ]", {FProjectFile});
}

// The property names are how the settings are known outside the class, so renaming one cuts it off
// from values stored under the old name. The Default values repeat the field initialisers in the
// header, and the two have to change together.
KX_REGISTER_CLASS(TZCNDocAction, TZCExecuteAbstractAction) {
  c.Attribute<SerializeAsAttribute>(u"action.ndoc.execute");
  c.Property(u"NDocMode", &T::FNDocMode).Default(TNDocMode::ndocUseProjectFile);
  // The list properties go through the accessors, whose setters copy the rows, so the action keeps
  // its own lists and does not take over the caller's.
  c.Property(u"HtmlHelp2Props", &T::GetHtmlHelp2Props, &T::SetHtmlHelp2Props);
  c.Property(u"JavaDocProps", &T::GetJavaDocProps, &T::SetJavaDocProps);
  c.Property(u"VSDotNet2003Props", &T::GetVSDotNet2003Props, &T::SetVSDotNet2003Props);
  c.Property(u"LaTeXProps", &T::GetLaTeXProps, &T::SetLaTeXProps);
  c.Property(u"LinearHtmlProps", &T::GetLinearHtmlProps, &T::SetLinearHtmlProps);
  c.Property(u"MSDNProps", &T::GetMSDNProps, &T::SetMSDNProps);
  c.Property(u"MSDN2003Props", &T::GetMSDN2003Props, &T::SetMSDN2003Props);
  c.Property(u"XMLProps", &T::GetXMLProps, &T::SetXMLProps);
  c.Property(u"Documenter", &T::FDocumenter).Default(TDocumenter::docDefault);
  c.Property(u"ProjectFile", &T::FProjectFile);
  c.Property(u"FindDirectory", &T::FFindDirectory);
  c.Property(u"MaximumDepth", &T::FMaximumDepth);
  c.Property(u"Verbose", &T::FVerbose).Default(false);
  c.Property(u"NamespaceSummFile", &T::FNamespaceSummFile);
  c.Property(u"Assemblies", &T::GetAssemblies, &T::SetAssemblies);
  c.Property(u"NDocVersion", &T::FNDocVersion).Default(TNDocVersion::NDoc12);
}
KX_ACTION_CLASS(TZCNDocAction, {.ActionName = u"NDoc"});

}  // namespace ZCDotNetFrameWork
