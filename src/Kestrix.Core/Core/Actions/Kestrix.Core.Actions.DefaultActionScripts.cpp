#include "Core/Actions/Kestrix.Core.Actions.DefaultActionScripts.h"

#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Core/Utils/Kestrix.Core.Utils.XML.h"

namespace Kestrix {

namespace {

// The first child element of that tag whose attribute equals value exactly, from start on.
TXMLNode NextMatch(TXMLNode node, const String& tag, const String& attribute, const String& value) {
  for (; node; node = node.NextSibling())
    if (node.NodeType() == TXMLNodeType::ntElement && node.NodeName() == tag && node.GetAttribute(attribute) == value)
      return node;
  return TXMLNode();
}

}  // namespace

TZCDefaultActionScriptProvider::TZCDefaultActionScriptProvider(const String& fileName)
    : FDocument(NewXMLDocument()) {
  if (!FDocument->Load(fileName))
    throw Exception(u"Error loading DefaultActionScripts.xml : " + FDocument->ParseError().Reason);
}

TZCDefaultActionScriptProvider::~TZCDefaultActionScriptProvider() = default;

// The values are compared in the tree rather than put into a query, so a quote in them is just a character.
String TZCDefaultActionScriptProvider::GetDefaultScript(const String& language, const String& actionType,
                                                        const String& scriptName) {
  TXMLNode root = FDocument->DocumentElement();
  if (!root || root.NodeName() != u"defaultscripts") return String();
  // The first match in document order, as a query would give it.
  for (TXMLNode scripts = NextMatch(root.FirstChild(), u"scripts", u"language", language); scripts;
       scripts = NextMatch(scripts.NextSibling(), u"scripts", u"language", language))
    for (TXMLNode action = NextMatch(scripts.FirstChild(), u"action", u"type", actionType); action;
         action = NextMatch(action.NextSibling(), u"action", u"type", actionType))
      if (TXMLNode script = NextMatch(action.FirstChild(), u"script", u"name", scriptName)) {
        for (TXMLNode child = script.FirstChild(); child; child = child.NextSibling())
          if (child.NodeType() == TXMLNodeType::ntCData) return child.NodeValue();
        return String();
      }
  return String();
}

Ref<IZCDefaultActionScriptProvider> TZCDefaultActionScriptProviderSlot::Get() {
  std::lock_guard<std::mutex> hold(FLock);
  if (!FProvider) FProvider = Ref<IZCDefaultActionScriptProvider>(New<TZCDefaultActionScriptProvider>(FFileName));
  return FProvider;
}

Ref<IZCDefaultActionScriptProvider> ZCDefaultActionScriptProvider() {
  static TZCDefaultActionScriptProviderSlot slot(TPathUtils::GetAppPath() + u"DefaultActionScripts.xml");
  return slot.Get();
}

}  // namespace Kestrix
