// What the plug-in's tests share: a temporary tree inside a real project (with the file set "FS" over it),
// actions made with their properties, file times set relative to now, and the fixture dictionaries.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "FileSetTestSupport.h"

namespace ZCProfessional::Testing {

using namespace ZCFile::Testing;

class TProfessionalTest : public TFileTreeTest {
 public:
  // A file of tests/fixtures/Professional.
  static String Fixture(const std::string& name);

 protected:
  bool Run(const Ref<IZCAction>& action) { return Project.Run(action); }
  std::vector<String> Messages() const { return Project.Messages(); }
  std::vector<String> Texts(TStatusTag tag) const { return Project.Texts(tag); }
  bool Logged(const String& message) const {
    for (const String& m : Messages())
      if (m == message) return true;
    return false;
  }
  // Writes the file with its last-write time seconds before now; its time as the engine reads it.
  TDateTime WriteAged(const std::string& rel, double secondsAgo, const std::string& bytes = "x");
  TFileSetProject Project{P("")};
};

// The date-time as the action logs it.
String DateText(TDateTime value);

}  // namespace ZCProfessional::Testing
