/*
 * Looks up default script texts by language, action type and script name. The provider reads the
 * whole XML file into a map when it is constructed, and later lookups use the map alone. One
 * provider is shared by the process: a slot creates it on the first request, under a lock.
 */
#include "Core/Actions/Kestrix.Core.Actions.DefaultActionScripts.h"

#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Core/Utils/Kestrix.Core.Utils.XML.h"

namespace Kestrix {

namespace {

// The zero characters keep the parts apart: without them "ab" with "c" and "a" with "bc" would
// give the same key. XML text cannot contain that character, so no attribute value can imitate a
// separator. The 2 in the reserve is for the two separators.
String DefaultScriptKey(const String& language, const String& actionType, const String& scriptName) {
  String key;
  key.reserve(language.size() + actionType.size() + scriptName.size() + 2);
  return key.append(language).append(1, u'\0').append(actionType).append(1, u'\0').append(scriptName);
}

}  // namespace

TZCDefaultActionScriptProvider::TZCDefaultActionScriptProvider(const String& fileName) {
  Ref<TXMLDocument> document = NewXMLDocument();
  if (!document->Load(fileName))
    throw Exception(u"Error loading DefaultActionScripts.xml : " + document->ParseError().Reason);
  TXMLNode root = document->DocumentElement();
  // A file with another root is no error: the map stays empty and each lookup gives "".
  if (!root || root.NodeName() != u"defaultscripts") return;
  // Values are compared exactly (a missing attribute as ""), and the first match in document order counts, as
  // a query would give it: a later element of the same three keys is passed over. A script's text is its first
  // CDATA section, "" without one.
  const auto elements = [](const TXMLNode& parent, const char16_t* tag, auto&& visit) {
    // Visits direct children only, so an element nested at another depth is not picked up.
    for (TXMLNode node = parent.FirstChild(); node; node = node.NextSibling())
      if (node.NodeType() == TXMLNodeType::ntElement && node.NodeName() == tag) visit(node);
  };
  elements(root, u"scripts", [&](const TXMLNode& scripts) {
    const String language = scripts.GetAttribute(u"language");
    elements(scripts, u"action", [&](const TXMLNode& action) {
      const String type = action.GetAttribute(u"type");
      elements(action, u"script", [&](const TXMLNode& script) {
        // The entry is added with an empty text before any CDATA is looked for, so a script
        // without one still takes its key and a later duplicate cannot fill it.
        auto [it, added] = FScripts.try_emplace(DefaultScriptKey(language, type, script.GetAttribute(u"name")));
        if (!added) return;
        for (TXMLNode child = script.FirstChild(); child; child = child.NextSibling())
          if (child.NodeType() == TXMLNodeType::ntCData) {
            it->second = child.NodeValue();
            break;
          }
      });
    });
  });
}

TZCDefaultActionScriptProvider::~TZCDefaultActionScriptProvider() = default;

String TZCDefaultActionScriptProvider::GetDefaultScript(const String& language, const String& actionType,
                                                        const String& scriptName) {
  auto it = FScripts.find(DefaultScriptKey(language, actionType, scriptName));
  // An unknown key and a script with an empty text give the same result.
  return it == FScripts.end() ? String() : it->second;
}

Ref<IZCDefaultActionScriptProvider> TZCDefaultActionScriptProviderSlot::Get() {
  // Held while the file loads, so concurrent first callers wait and share one provider. If loading
  // throws, FProvider stays nil and the next call tries again.
  std::lock_guard<std::mutex> hold(FLock);
  if (!FProvider) FProvider = Ref<IZCDefaultActionScriptProvider>(New<TZCDefaultActionScriptProvider>(FFileName));
  return FProvider;
}

Ref<IZCDefaultActionScriptProvider> ZCDefaultActionScriptProvider() {
  // The static only sets up the slot with the path; the file is read in Get.
  static TZCDefaultActionScriptProviderSlot slot(TPathUtils::GetAppPath() + u"DefaultActionScripts.xml");
  return slot.Get();
}

}  // namespace Kestrix
