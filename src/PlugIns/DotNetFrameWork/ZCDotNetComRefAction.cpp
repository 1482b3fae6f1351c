/*
 * Follows a ProgID through the registry to its CLSID, then to its type library and the highest
 * version registered there, and writes the GUID and version into the matching reference of a
 * project file. The older Visual Studio format keeps these as attributes and the MSBuild format as
 * child elements, so the older path is tried first and the other when it finds nothing. Each
 * failed lookup ends the action with a message, and the file is written only after the edits in
 * memory are done.
 */
#include "ZCDotNetComRefAction.h"

#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "Core/Utils/Kestrix.Core.Utils.MiniReg.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Core/Utils/Kestrix.Core.Utils.XML.h"
#include "RTL/AtomicFile.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"
#include "RTL/SysUtils.h"

namespace ZCDotNetFrameWork {

namespace {

// The default value of a key; false when the key is missing.
bool ComRefDefaultValue(const String& key, String& value) {
  // The trailing backslash leaves the value name empty, which addresses the key's default value.
  return RegKeyExists(HKEY_CLASSES_ROOT, key + u"\\") && RegGetString(HKEY_CLASSES_ROOT, key + u"\\", value);
}

bool ComRefHexPart(const String& text, UInt64& value) {
  // Eight hex digits at most keep the result within 32 bits, so neither the sum below nor the
  // later cast to Int64 can overflow.
  if (text.empty() || text.size() > 8) return false;
  value = 0;
  for (const Char c : text) {
    const int digit = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10 : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
    if (digit < 0) return false;
    // Each digit shifts the earlier ones up by sixteen: "1a" gives 1, then 1 * 16 + 10 = 26.
    value = value * 16 + static_cast<UInt64>(digit);
  }
  return true;
}

// Type library version keys are written in hex, while the project file takes decimal: a minor part
// of "a" becomes "10". Text that is not hex raises EConvertError.
String ComRefDecimal(const String& hexPart) {
  UInt64 value = 0;
  if (!ComRefHexPart(hexPart, value)) throw EConvertError(u"'" + hexPart + u"' is not a valid integer value");
  return IntToStr(static_cast<Int64>(value));
}

// Sets the text of a child element; false when there is none.
bool ComRefSetChild(const TXMLNode& reference, const char16_t* child, const String& text) {
  TXMLNode node = reference.SelectSingleNode(child);
  if (!node) return false;
  node.SetText(text);
  return true;
}

}  // namespace

String XPathLiteral(const String& text) {
  if (text.find(u'\'') == String::npos) return u"'" + text + u"'";
  if (text.find(u'"') == String::npos) return u"\"" + text + u"\"";
  // XPath 1.0 literals have no escape character, so text with both kinds of quote is cut at its
  // apostrophes and joined by concat. The text a'b"c becomes concat('a', "'", 'b"c').
  String parts;
  size_t from = 0;
  // from may equal the size when the text ends in an apostrophe; that last pass finds an empty
  // run, adds nothing and leaves the loop.
  while (from <= text.size()) {
    const size_t quote = text.find(u'\'', from);
    const String run = text.substr(from, quote == String::npos ? String::npos : quote - from);
    if (!run.empty()) parts += (parts.empty() ? u"" : u", ") + (u"'" + run + u"'");
    if (quote == String::npos) break;
    parts += (parts.empty() ? u"" : u", ") + String(u"\"'\"");
    from = quote + 1;
  }
  return u"concat(" + parts + u")";
}

String TZCDotNetComReferenceFixAction::ProjectTypeFromFileExt(const String& fileName) {
  const String ext = AnsiLowerCase(TPathUtils::ExtractFileExt(fileName));
  // The %s stays in the path until Execute replaces it with a quoted literal, so it must not stand
  // in quotes here.
  const String tail = u"/Build/References/Reference[@Name=%s and @WrapperTool='tlbimp']";
  if (ext == u".csproj") return u"/VisualStudioProject/CSHARP" + tail;
  if (ext == u".vbproj") return u"/VisualStudioProject/VisualBasic" + tail;
  if (ext == u".vjsproj") return u"/VisualStudioProject/VISUALJSHARP" + tail;
  return String();
}

String TZCDotNetComReferenceFixAction::GetMSBuildString() { return u"/Project/ItemGroup/COMReference[@Include=%s]"; }

bool TZCDotNetComReferenceFixAction::FindCurrentVersion(const String& guid, String& major, String& minor) {
  const String key = u"TypeLib\\" + guid;
  if (!RegKeyExists(HKEY_CLASSES_ROOT, key + u"\\")) {
    SendMessage(u"Unable to open registry key : " + key, TStatusTag::Error);
    SendMessage(u"Unable to update reference!", TStatusTag::Error);
    return false;
  }
  SendMessage(u"Checking for current version of TypeLib in registry  key : " + key, TStatusTag::Information);
  String names;
  RegEnumKeys(HKEY_CLASSES_ROOT, key, names);
  TStringList versions;
  versions.SetText(names);
  if (versions.Count() == 0) {
    SendMessage(u"No version keys found under : " + key, TStatusTag::Error);
    SendMessage(u"Unable to update reference!", TStatusTag::Error);
    return false;
  }
  // Versions compare as (major, minor) numbers: 1.10 is above 1.9.
  String best;
  UInt64 bestMajor = 0, bestMinor = 0;
  for (Integer i = 0; i < versions.Count(); ++i) {
    const String name = versions.Get(i);
    SendMessage(u"Processing Key : " + name, TStatusTag::Information);
    const size_t dot = name.find(u'.');
    if (dot == String::npos) continue;
    UInt64 ma = 0, mi = 0;
    if (!ComRefHexPart(name.substr(0, dot), ma)) ma = 0;
    if (!ComRefHexPart(name.substr(dot + 1), mi)) mi = 0;
    // Major decides first and minor only breaks a tie, both as numbers read from hex: 1.a is (1,
    // 10) and beats 1.9, while 2.0 beats both. The key's own text is kept alongside for the
    // conversion below.
    if (ma > bestMajor || (ma == bestMajor && mi > bestMinor)) {
      best = name;
      bestMajor = ma;
      bestMinor = mi;
    }
  }
  if (best.empty()) {
    SendMessage(u"Unable to determine current version of TypeLib...", TStatusTag::Error);
    SendMessage(u"Unable to update reference!", TStatusTag::Error);
    return false;
  }
  SendMessage(u"Found current version : " + best, TStatusTag::Information);
  // The dot is certain to be there, because names without one were skipped in the loop.
  const size_t dot = best.find(u'.');
  major = ComRefDecimal(best.substr(0, dot));
  minor = ComRefDecimal(best.substr(dot + 1));
  return true;
}

bool TZCDotNetComReferenceFixAction::Execute() {
  String progID, name, project;
  if (!TryExpandExpression(u"ProgID", FProgID, progID, true) ||
      !TryExpandExpression(u"ReferenceName", FReferenceName, name, true) ||
      !TryExpandExpression(u"ProjectFile", FProjectFile, project, true))
    return false;
  // The extension is checked before the registry or the file is touched. It only admits the
  // project kind; which of the two formats the file uses is found out after loading.
  const String path = ProjectTypeFromFileExt(project);
  if (path.empty()) {
    SendMessage(u"Project type is not supported by this action!", TStatusTag::Error);
    return false;
  }
  if (TFileInfo::IsReadOnly(project)) {
    SendMessage(u"Cannot update project file, file is read only", TStatusTag::Error);
    return false;
  }
  if (!TPathUtils::FileExists(project)) {
    SendMessage(u"Project file not found : " + project, TStatusTag::Error);
    return false;
  }
  SendMessage(u"Checking registry for CLSID...", TStatusTag::Information);
  String clsid, guid, major, minor;
  if (!ComRefDefaultValue(progID + u"\\Clsid", clsid)) {
    SendMessage(u"Unable to find ProgID : " + progID + u" in Registry.", TStatusTag::Error);
    return false;
  }
  SendMessage(u"Found CLSID : " + clsid, TStatusTag::Information);
  SendMessage(u"Checking for TypeLib Guid...", TStatusTag::Information);
  // The GUID is taken as the registry writes it and serves twice: as the key name under TypeLib
  // and as the value stored in the reference.
  if (!ComRefDefaultValue(u"CLSID\\" + clsid + u"\\TypeLib", guid)) {
    SendMessage(u"Unable to find TypeLib Entry for : " + progID + u" in Registry.", TStatusTag::Error);
    return false;
  }
  SendMessage(u"Found typelib guid : " + guid, TStatusTag::Information);
  if (!FindCurrentVersion(guid, major, minor)) return false;

  SendMessage(u"Found TypeLib information, updating project reference..", TStatusTag::Information);
  Ref<TXMLDocument> document = NewXMLDocument();
  if (!document->Load(project)) {
    SendMessage(u"Error Loading project file", TStatusTag::Error);
    SendMessage(document->ParseError().Reason, TStatusTag::Error);
    return false;
  }
  const String literal = XPathLiteral(name);
  // For a C# project and the name Foo the search is
  // /VisualStudioProject/CSHARP/Build/References/Reference[@Name='Foo' and @WrapperTool='tlbimp'].
  // An MSBuild file has a different root element, so it finds nothing here and falls to the other
  // branch.
  if (TXMLNode reference = document->SelectSingleNode(StringReplaceAll(path, u"%s", literal))) {
    reference.SetAttribute(u"Guid", guid);
    reference.SetAttribute(u"VersionMajor", major);
    reference.SetAttribute(u"VersionMinor", minor);
  } else {
    const TXMLNode build = document->SelectSingleNode(StringReplaceAll(GetMSBuildString(), u"%s", literal));
    if (!build) {
      SendMessage(u"Unable to locate reference in project file!", TStatusTag::Error);
      return false;
    }
    if (!ComRefSetChild(build, u"Guid", guid)) SendMessage(u"Unable to locate guid key in reference!", TStatusTag::Error);
    if (!ComRefSetChild(build, u"VersionMajor", major)) {
      SendMessage(u"Unable to locate VersionMajor key in reference!", TStatusTag::Error);
      // By now the GUID may already be changed, but only in memory; returning before the save
      // leaves the project file as it was.
      return false;
    }
    if (!ComRefSetChild(build, u"VersionMinor", minor)) {
      SendMessage(u"Unable to locate VersionMinor key in reference!", TStatusTag::Error);
      return false;
    }
  }
  // The whole document is turned into bytes before the writer is created, so a failure in that
  // step comes before any output to the project file.
  const TBytes bytes = document->SaveToBytes();
  TAtomicFileWriter writer(project);
  writer.Write(bytes.data(), bytes.size());
  writer.Commit();
  SendMessage(u"Project Reference for " + name + u" Updated OK.", TStatusTag::Success);
  return true;
}

String TZCDotNetComReferenceFixAction::GetFormattedDescription() {
  return GetActionName() + Format(u" [ %s ]", {FProjectFile});
}

KX_REGISTER_CLASS(TZCDotNetComReferenceFixAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.dotnet.comreference.fix");
  c.Property(u"ProgID", &T::FProgID);
  c.Property(u"ReferenceName", &T::FReferenceName);
  c.Property(u"ProjectFile", &T::FProjectFile);
}
KX_ACTION_CLASS(TZCDotNetComReferenceFixAction, {.ActionName = u"Fix TlbImp Project Reference"});

}  // namespace ZCDotNetFrameWork
