/*
 * Fills the process-wide metrics registry with a fixed table of categories and metric names.
 * RegisterMetrics hands one table row at a time to Category, which creates the category and then
 * adds the row's metrics under one shared value type. Running it again adds no second entry,
 * because the registry skips names it already lists.
 */
#include "Core/Metrics/Kestrix.Core.Metrics.Constants.h"

#include <initializer_list>

#include "Core/Metrics/Kestrix.Core.Metrics.Interfaces.h"

namespace Kestrix {

namespace {
void Category(const char16_t* category, TZCMetricsValueType type, std::initializer_list<const char16_t*> metrics) {
  Ref<IZCMetricsRegistry> registry = ZCMetricsRegistry();
  // Needed for a row without metrics: RegisterMetric would create a missing category itself, but
  // the loop below does not run for an empty list.
  registry->RegisterCategory(category);
  for (const char16_t* metric : metrics) registry->RegisterMetric(category, metric, type);
}
}  // namespace

void RegisterMetrics() {
  using enum TZCMetricsValueType;
  Category(u"Build_Duration", vtString, {u"BuildDuration"});
  Category(u"Compiler", vtInteger, {u"Hints", u"Warnings", u"Errors", u"Lines"});
  Category(u"Help_Compilers", vtInteger,
           {u"Warnings", u"Topics", u"Graphics", u"Notes", u"Local_Links", u"Internet_Links", u"File_Size",
            u"Keywords", u"Files_Indexed", u"Files_Skipped", u"Files_Filtered", u"Files_Downloaded",
            u"Unique_Words", u"Total_Words", u"Ave_Unique_Words_Per_Page", u"Ave_Words_Per_Page", u"Errors",
            u"Total_Bytes"});
  Category(u"Unit_Tests", vtInteger, {u"Tests_Successful", u"Tests_Failed", u"Tests_Not_Run", u"Tests_Run_Time"});
  Category(u"Static_Analysis", vtInteger, {u"Messages"});
  Category(u"Variables", vtString, {});
  Category(u"Artifacts", vtString,
           {u"File", u"Folder", u"URL", u"Installer", u"Exe_File", u"Zip_File", u"Rar_File", u"Jar_File",
            u"War_File", u"Html_File", u"Txt_File"});
  Category(u"Build_Info", vtString, {u"Custom_Message", u"Build_Version", u"Download_Url", u"Website"});
}

}  // namespace Kestrix
