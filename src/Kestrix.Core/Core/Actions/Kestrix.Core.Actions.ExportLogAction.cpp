/*
 * Exports the run's log, or one action list's or action's part of it, to an XML, HTML or text
 * file. The constructor takes its defaults from the log options, and Loaded then reconciles the
 * stored style with the template file. Execute expands the two file names, turns the boolean
 * properties into an option set through ExportOptions, and picks the export call of the
 * application instance that fits the chosen fragment. That call does the writing; this code
 * resolves which object id to export and turns the outcome into messages, a result or an
 * exception.
 */
#include "Core/Actions/Kestrix.Core.Actions.ExportLogAction.h"

#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Logging/Kestrix.Core.Logging.Transformer.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"

namespace Kestrix {

namespace {

// Compared as a whole in Loaded, so the same sheet name with a folder in front counts as a custom
// template.
constexpr const char16_t* cStockFlatSheet = u"ConvertLogToHTML.xsl";

// Used for the description only; a value outside the three formats gives an empty name.
String FormatName(TExportFormat format) {
  switch (format) {
    case efXML: return u"XML";
    case efHTML: return u"HTML";
    case efText: return u"Text";
  }
  return String();
}

// The object id of the list, empty when there is none.
String ListID(const Ref<ITarget>& list) { return list ? list->GetID() : String(); }

}  // namespace

// The parameter list is created before anything else because SetOtherParameters and Execute use it
// without a check. When there are no log options the fields keep their initial values. Hidden
// actions, the fragment choice and the file names are not taken from the options.
TCustomExportLogAction::TCustomExportLogAction() : FOtherParameters(std::make_unique<TStringList>()) {
  if (Ref<IZCLogOptions> options = LogOptions()) {
    FExportFormat = options->GetDefExportFormat();
    FIncludeOutput = options->GetIncludeActionOutput();
    FErrorActionsOnly = options->GetOnlyIncludeErrorAction();
    FIncludeActionType = options->GetIncludeActionType();
    FIncludeActionStartTime = options->GetIncludeActionStartTime();
    FIncludeActionEndTime = options->GetIncludeActionEndTime();
    FIncludeActionRunTime = options->GetIncludeActionRunTime();
    FIncludeSummary = options->GetIncludeSummary();
    FIncludeHeading = options->GetIncludeHeading();
    FIncludeLineNumbers = options->GetIncludeLineNumbers();
    FIncludeSearch = options->GetIncludeSearch();
    FHTMLStyle = options->GetDefLogExportHtmlStyle();
    FHTMLTheme = options->GetDefLogExportHtmlTheme();
  }
}

TCustomExportLogAction::~TCustomExportLogAction() = default;

// Copies the lines into the list this object owns, so the caller keeps its own; null just empties
// the list.
void TCustomExportLogAction::SetOtherParameters(TStrings* value) {
  FOtherParameters->Clear();
  if (value) FOtherParameters->AddStrings(*value);
}

// Shows the file name as entered, before expansion: HTML with out.html reads "Export log as HTML
// to file: out.html".
String TCustomExportLogAction::GetFormattedDescription() {
  return u"Export log as " + FormatName(FExportFormat) + u" to file: " + FOutputFile;
}

void TCustomExportLogAction::GetPropertyAlias(TStrings* list) {
  TZCAction::GetPropertyAlias(list);
  for (const char16_t* line :
       {u"[Export Log]", u"OutputFile=Output File", u"ExportFormat=Export Format", u"IncludeOutput=Include Output",
        u"ErrorActionsOnly=Error Actions Only", u"IncludeActionType=Include Action Name",
        u"IncludeActionStartTime=Include Action Start Time", u"IncludeActionEndTime=Include Action End Time",
        u"IncludeActionRunTime=Include Action Run Time", u"IncludeSummary=Include Summary",
        u"IncludeHeading=Include Heading", u"IncludeHiddenActions=Include Hidden Actions",
        u"IncludeSearch=Include Search", u"IncludeLineNumbers=Include Line Numbers",
        u"OtherParameters=Other Parameters", u"TemplateFile=Template File", u"ExportFragment=Export Log Fragment",
        u"RecursiveActions=Actions Recursive", u"NoHeaderForFragment=No header for fragments"})
    list->Add(line);
}

void TCustomExportLogAction::GetPropertyHelp(TStrings* list) {
  TZCAction::GetPropertyHelp(list);
  for (const char16_t* line : {
           u"OutputFile=The path/filename of the log file to create",
           u"ExportFormat=Choose the export format (either XML, HTML or Text)",
           u"IncludeOutput=Include action output messages in log",
           u"ErrorActionsOnly=Only failed actions will be included in the log",
           u"IncludeActionType=Include action name column in log (doesn't apply to XML format)",
           u"IncludeActionStartTime=Include action start time column in log (doesn't apply to XML format)",
           u"IncludeActionEndTime=Include action end time column in log (doesn't apply to XML format)",
           u"IncludeActionRunTime=Include action run time column in log (doesn't apply to XML format)",
           u"IncludeSummary=Include run summary information at top of log (doesn't apply to XML format)",
           u"IncludeHeading=Include heading at top of log (doesn't apply to XML format)",
           u"OtherParameters=XSL parameters to pass to custom XSLT stylesheet",
           u"TemplateFile=Use a custom XSLT stylesheet",
           u"ExportFragment=Export either the entire log, or a portion (either an ActionList or Action)",
           u"RecursiveActions=Recursively export Actions if Export Fragment is set to export an Action",
           u"NoHeaderForFragment=Don't output the top XML element for exported log fragments (other Output Options "
           u"don't take effect)",
       })
    list->Add(line);
}

void TCustomExportLogAction::GetHiddenProperties(TStrings* list) {
  TZCAction::GetHiddenProperties(list);
  // Both stay registered as properties, and Execute still reads the action list id; they are only
  // kept out of the visible set.
  list->Add(u"ActionListID");
  list->Add(u"ActionID");
}

// Looks at the text as entered. Whether an expression in it expands is found out only in Execute.
bool TCustomExportLogAction::Validate(const Ref<IZCActionValidationError>& error) {
  if (!FOutputFile.empty()) return true;
  error->AddError(u"Output File", u"An output file has not been specified", nullptr);
  return false;
}

// Makes style and template agree after loading. An empty template leaves the stored style alone;
// "ConvertLogToHTML.xsl" becomes the Flat style with no template; "My.xsl" keeps its name and
// forces Custom, whatever style was stored.
void TCustomExportLogAction::Loaded() {
  TZCAction::Loaded();
  if (FTemplateFile.empty()) return;
  // The stock sheet is chosen by style now.
  if (FTemplateFile == cStockFlatSheet) {
    FHTMLStyle = TLogExportHTMLStyle::Flat;
    // Cleared so that Execute passes no template and a later load returns early, leaving the style
    // as it is.
    FTemplateFile.clear();
  } else {
    FHTMLStyle = TLogExportHTMLStyle::Custom;
  }
}

// Builds the set from the flags alone. The XML root option is not among them, since Execute
// decides on it for each kind of fragment.
TZCLogExportOptions TCustomExportLogAction::ExportOptions() const {
  using enum TZCLogExportOption;
  TZCLogExportOptions options;
  // A new boolean option needs a row here, or it never reaches the exporter. With only output and
  // summary switched on, the set holds just those two options.
  const std::pair<bool, TZCLogExportOption> named[] = {
      {FIncludeOutput, eoIncludeActionOutput},
      {FErrorActionsOnly, eoErrorActionsOnly},
      {FIncludeActionType, eoIncludeActionType},
      {FIncludeActionStartTime, eoIncludeActionStartTime},
      {FIncludeActionEndTime, eoIncludeActionEndTime},
      {FIncludeActionRunTime, eoIncludeActionRunTime},
      {FIncludeHiddenActions, eoIncludeHiddedActions},
      {FIncludeSummary, eoIncludeSummary},
      {FIncludeHeading, eoIncludeHeading},
      {FIncludeLineNumbers, eoIncludeLineNumbers},
      {FIncludeSearch, eoIncludeSearch},
      {FExportFromRoot, eoExportFromRoot},
      {FExportFromParentTarget, eoExportFromTarget},
  };
  for (const auto& [on, option] : named)
    if (on) options.Include(option);
  return options;
}

bool TCustomExportLogAction::Execute() {
  using enum TZCLogExportOption;
  String file;
  // Both names are expanded ahead of the try block; if either does not expand, the action fails
  // before any export call.
  if (!TryExpandExpression(u"Output File", FOutputFile, file, true)) return false;
  SendMessage(u"Exporting log to file: " + file, TStatusTag::Information);
  String templateFile;
  if (!TryExpandExpression(u"Template File", FTemplateFile, templateFile, false)) return false;
  if (!templateFile.empty()) SendMessage(u"Using alternative template file: " + templateFile, TStatusTag::Information);

  const String failedText = u"Error Exporting Log : ";
  try {
    const TZCLogExportOptions options = ExportOptions();
    Ref<IZCActionContext> context = GetActionContext();
    Ref<IZCApplicationInstance> app = context ? context->GetApplicationInstance() : nullptr;
    // Caught by the last handler below, so a missing instance is logged and then raised again
    // instead of returning false.
    if (!app) throw Exception(u"Error: Call to GetApplicationInstance failed!");
    context->SendExportLogMessage();
    // Only XML leaves the header out; the stored property keeps what the user chose.
    const bool noHeader = FNoHeaderForFragment && FExportFormat == efXML;
    Ref<IZCProject> project = GetProject();
    if (!project) project = context->GetProject();
    // Two sets are kept because the header choice concerns fragments only. With the header
    // switched off, an XML action list export uses the plain options, while the same export as
    // HTML, or a full XML export, still includes the root.
    TZCLogExportOptions withRoot = options;
    withRoot.Include(eoIncludeXMLRoot);
    const TZCLogExportOptions fragmentOptions = noHeader ? options : withRoot;
    // The action itself serves as the expander handed to the export calls.
    const Ref<IStringExpand> expander(this);
    const String sourceID = GetObjectID();
    bool result = false;
    switch (FExportFragment) {
      case TExportFragment::expActionList: {
        // Translates the stored target id into the list's object id, which is what the export call
        // receives. No matching list gives an empty id.
        const String id = ListID(project->GetActionLists()->GetListByTargetID(FActionListID));
        result = app->ExportTargetLog(expander, id, file, FExportFormat, FHTMLStyle, FHTMLTheme, fragmentOptions,
                                      FOtherParameters.get(), templateFile, sourceID);
        break;
      }
      case TExportFragment::expAction: {
        // The stored id is the action's original one, so it is mapped to the current object id;
        // when no action is found, the stored id is passed on unchanged.
        Ref<IZCAction> action = project->FindActionByOriginalID(FFragmentActionID);
        const String id = action ? action->GetObjectID() : FFragmentActionID;
        result = app->ExportActionLog(expander, id, FRecursiveActions, file, FExportFormat, FHTMLStyle, FHTMLTheme,
                                      fragmentOptions, FOtherParameters.get(), templateFile, sourceID);
        break;
      }
      case TExportFragment::expFull: {
        // The whole current log is exported for a project that is not included, or when export
        // from the root is switched on. An included project otherwise gets the log of a single
        // action list, chosen below.
        if (!project->GetIsIncluded() || options.Contains(eoExportFromRoot)) {
          result = app->ExportCurrentLog(expander, file, FExportFormat, FHTMLStyle, FHTMLTheme, withRoot,
                                         FOtherParameters.get(), templateFile, sourceID, true);
          break;
        }
        String id;
        if (FExportFromParentTarget) {
          // The calling list belongs to the parent project, so its id is looked up there. Without
          // a parent project or a matching list, the expanded text itself is used as the id.
          id = ExpandExpression(u"%LMCALLINGTARGETID%", false);
          Ref<IZCApplicationInstance> parent = app->GetParent();
          Ref<IZCProject> parentProject = parent ? parent->GetProject() : nullptr;
          if (parentProject)
            if (Ref<ITarget> list = parentProject->GetActionLists()->GetListByTargetID(id)) id = list->GetID();
        } else {
          Ref<ITarget> list = project->GetActionLists()->GetListByName(u"Default");
          // Without this list there is no id to export, so the action fails here, before the
          // export call and the closing Success or Failed message.
          if (!list) {
            SendMessage(failedText + u"the included project has no action list named \"Default\"",
                        TStatusTag::Error);
            return false;
          }
          id = list->GetID();
        }
        // Still a full export as far as the user chose, so the root is included even when
        // fragments are set to have no header.
        result = app->ExportTargetLog(expander, id, file, FExportFormat, FHTMLStyle, FHTMLTheme, withRoot,
                                      FOtherParameters.get(), templateFile, sourceID);
        break;
      }
    }
    // The result starts as false, so a fragment value that matches no case ends as Failed.
    SendMessage(result ? u"Success" : u"Failed", result ? TStatusTag::Success : TStatusTag::Error);
    return result;
  } catch (const ExportIOException& e) {
    // File problems fail the action by returning false. Handlers are tried in order, so the
    // general one must stay last, or it would take these errors too and raise them.
    SendMessage(failedText + e.Message(), TStatusTag::Error);
    return false;
  } catch (const EFCreateError& e) {
    // An output file that cannot be made is a file problem like the style sheet's: the action fails.
    SendMessage(failedText + e.Message(), TStatusTag::Error);
    return false;
  } catch (const EWriteError& e) {
    SendMessage(failedText + e.Message(), TStatusTag::Error);
    return false;
  } catch (const Exception& e) {
    SendMessage(failedText + e.Message(), TStatusTag::Error);
    // Other errors are logged and passed on unchanged, so the caller sees the original exception.
    throw;
  }
}

KX_REGISTER_CLASS(TCustomExportLogAction, TZCAction) {
  c.Property(u"OutputFile", &T::FOutputFile);
  c.Property(u"ExportFormat", &T::FExportFormat);
  c.Property(u"IncludeOutput", &T::FIncludeOutput);
  c.Property(u"ErrorActionsOnly", &T::FErrorActionsOnly);
  c.Property(u"IncludeActionType", &T::FIncludeActionType);
  c.Property(u"IncludeActionStartTime", &T::FIncludeActionStartTime);
  c.Property(u"IncludeActionEndTime", &T::FIncludeActionEndTime);
  c.Property(u"IncludeActionRunTime", &T::FIncludeActionRunTime);
  c.Property(u"IncludeHiddenActions", &T::FIncludeHiddenActions);
  c.Property(u"IncludeSummary", &T::FIncludeSummary);
  c.Property(u"IncludeHeading", &T::FIncludeHeading);
  c.Property(u"IncludeLineNumbers", &T::FIncludeLineNumbers);
  c.Property(u"IncludeSearch", &T::FIncludeSearch);
  // Goes through the setter so that assigned lines are copied into the owned list and its pointer
  // is never replaced.
  c.Property(u"OtherParameters", &T::GetOtherParameters, &T::SetOtherParameters);
  c.Property(u"TemplateFile", &T::FTemplateFile);
  c.Property(u"ExportFragment", &T::FExportFragment);
  c.Property(u"ActionListID", &T::FActionListID);
  // Readable and writable through its accessors but not stored; FragmentActionID below is the
  // property bound directly to the field.
  c.Property(u"ActionID", &T::GetFragmentActionID, &T::SetFragmentActionID).Stored(false);
  c.Property(u"FragmentActionID", &T::FFragmentActionID);
  c.Property(u"RecursiveActions", &T::FRecursiveActions);
  c.Property(u"NoHeaderForFragment", &T::FNoHeaderForFragment);
  c.Property(u"ExportFromRoot", &T::FExportFromRoot);
  c.Property(u"ExportFromParentTarget", &T::FExportFromParentTarget);
  c.Property(u"HTMLStyle", &T::FHTMLStyle);
  c.Property(u"HTMLTheme", &T::FHTMLTheme);
}
KX_ACTION_CLASS(TCustomExportLogAction, {.ActionName = u"Export Log to File", .Keywords = u"Report"});

// Adds only the serialised name; the properties and the behaviour come from the base class.
KX_REGISTER_CLASS(TExportLogAction, TCustomExportLogAction) { c.Attribute<SerializeAsAttribute>(u"action.log.export"); }
KX_ACTION_CLASS(TExportLogAction, {.ActionName = u"Export Log to File", .Keywords = u"Report"});

namespace ExportLogAction {
void RegisterActions() {
  ActionService()->RegisterAction(u"Lumacron IDE", ActionClassOf<TExportLogAction>(), u"EXPORTLOG");
}
}  // namespace ExportLogAction

}  // namespace Kestrix
