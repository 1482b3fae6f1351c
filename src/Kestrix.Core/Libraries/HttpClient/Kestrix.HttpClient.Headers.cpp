/*
 * Cuts a Content-Disposition value into items, takes the first as the type and the first filename
 * item as the file name. A name from there still holds whatever path the server sent until
 * SafeDispositionFileName reduces it.
 */
#include "Libraries/HttpClient/Kestrix.HttpClient.Headers.h"

#include <vector>

#include "Core/Utils/Kestrix.Core.Utils.Path.h"

namespace Kestrix {

namespace {

// NUL is left out because it ends the whole value in CutItems instead of separating items.
bool IsBlank(Char c) { return c >= 1 && c <= u' '; }

// From the opening quote at text[i]: the quoted text, doubled quotes kept once; i ends after the closing quote.
String ReadQuoted(StringView text, size_t& i) {
  String s;
  for (++i; i < text.size(); ++i) {
    if (text[i] != u'"') {
      s += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == u'"') {
      s += u'"';
      ++i;
    } else {
      ++i;
      break;
    }
  }
  return s;
}

std::vector<String> CutItems(StringView text) {
  std::vector<String> items;
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  while (i < text.size() && text[i] != 0) {
    String item;
    if (text[i] == u'"') {
      item = ReadQuoted(text, i);
    } else {
      while (i < text.size() && !IsBlank(text[i]) && text[i] != 0 && text[i] != u';') {
        if (text[i] == u'"' && !item.empty() && item.back() == u'=') {
          item += ReadQuoted(text, i);
        } else {
          item += text[i++];
        }
      }
    }
    items.push_back(std::move(item));
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i < text.size() && text[i] == u';') {
      // A semicolon as the very last character yields one more, empty item: "a;" gives "a" and "",
      // while "a; " gives only "a".
      if (i + 1 == text.size()) items.emplace_back();
      do ++i;
      while (i < text.size() && IsBlank(text[i]));
    }
  }
  return items;
}

}  // namespace

TContentDisposition::TContentDisposition(const String& value) {
  std::vector<String> items = CutItems(value);
  if (items.empty()) return;
  FDisposition = items[0];
  // The scan includes the first item, so a value of just "filename=x" sets both fields; the first
  // match wins.
  for (const String& item : items) {
    const size_t eq = item.find(u'=');
    if (eq != String::npos && SameText(StringView(item).substr(0, eq), u"filename")) {
      FFileName = item.substr(eq + 1);
      break;
    }
  }
}

String SafeDispositionFileName(const String& fileName) {
  String name = TPathUtils::ExtractFileName(fileName);
  if (name == u"." || name == u"..") return {};
  return name;
}

}  // namespace Kestrix
