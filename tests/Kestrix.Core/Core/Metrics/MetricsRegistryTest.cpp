/*
 * Checks how the metrics registry converts names, what its catalogue holds, which script constants
 * a registration adds and that threads share one instance. ZCMetricsRegistry gives the registry of
 * the whole process, whose content outlasts a test, while NewZCMetricsRegistry gives an empty one.
 * The fake scripting service collects the constants in order, so it must be installed and cleared
 * before anything is registered.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Core/Metrics/Kestrix.Core.Metrics.Constants.h"
#include "Core/Metrics/Kestrix.Core.Metrics.Interfaces.h"
#include "Kestrix.Core/Core/Scripting/FakeScriptingService.h"
#include "RTL/Classes.h"
#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

// The stored form has an underscore before each capital but the first, so "URL" becomes "U_R_L"
// and "file" stays as it is. The display form drops the underscores.
TEST(MetricsRegistry, NamesConvertBetweenTheStoredAndTheDisplayForm) {
  Ref<IZCMetricsRegistry> r = ZCMetricsRegistry();
  const struct {
    const char16_t* display;
    const char16_t* internal;
  } cases[] = {{u"TestsFailed", u"Tests_Failed"}, {u"URL", u"U_R_L"}, {u"file", u"file"}, {u"", u""},
               {u"BuildInfo", u"Build_Info"}};
  for (const auto& c : cases) EXPECT_EQ(r->GetInternalName(c.display), c.internal) << StringToUTF8(c.display);
  EXPECT_EQ(r->GetDisplayName(u"Ave_Words_Per_Page"), u"AveWordsPerPage");
  EXPECT_EQ(r->GetDisplayName(u"Plain"), u"Plain");
}

// The process-wide catalogue as the hosts fill it; the test's own names stay apart from the table's.
TEST(MetricsRegistry, TheCatalogueAndItsScriptConstants) {
  TScopedFakeScripting scripting;
  scripting.Service().Constants.clear();
  Ref<IZCMetricsRegistry> r = ZCMetricsRegistry();
  RegisterMetrics();
  EXPECT_TRUE(r->IsMetricRegistered(u"Compiler", u"Warnings"));
  EXPECT_FALSE(r->IsMetricRegistered(u"Compiler", u"Topics"));
  EXPECT_TRUE(r->IsMetricRegistered(u"Help_Compilers", u"Topics"));
  // This metric is stored as "URL", so the lookup compares the stored name as given and does not
  // convert it.
  EXPECT_FALSE(r->IsMetricRegistered(u"Artifacts", u"U_R_L"));
  EXPECT_FALSE(r->IsMetricRegistered(u"NoSuchCategory", u"Lines"));

  TStringList categories;
  r->GetCategories(&categories);
  // Only a lower bound, as the shared registry may hold categories from elsewhere; the first eight
  // must still come in catalogue order.
  ASSERT_GE(categories.Count(), 8);
  const char16_t* const order[] = {u"Build_Duration", u"Compiler",  u"Help_Compilers", u"Unit_Tests",
                                   u"Static_Analysis", u"Variables", u"Artifacts",      u"Build_Info"};
  for (Integer i = 0; i < 8; ++i) EXPECT_EQ(categories[i], order[i]);

  TStringList metrics;
  // The last argument chooses the display form; with false, as below, the stored names come back.
  // Each call that finds its category replaces the list's content.
  r->GetMetrics(u"Unit_Tests", &metrics, true);
  EXPECT_EQ(metrics.Text(), u"TestsSuccessful\r\nTestsFailed\r\nTestsNotRun\r\nTestsRunTime\r\n");
  EXPECT_EQ(MetricValueTypeOf(&metrics, 1), TZCMetricsValueType::vtInteger);
  r->GetMetrics(u"Build_Info", &metrics, false);
  EXPECT_EQ(metrics[0], u"Custom_Message");
  EXPECT_EQ(MetricValueTypeOf(&metrics, 0), TZCMetricsValueType::vtString);
  // An unknown category leaves the caller's list alone.
  r->GetMetrics(u"Nothing", &metrics, false);
  EXPECT_EQ(metrics.Count(), 4);

  // Every metric constant carries the stored name, on each registration; the twice-registered "Warnings"
  // keeps one value. (Category constants come only when a category is new: see the fresh registry below.)
  const auto& constants = scripting.Service().Constants;
  // Gathers all values under one name, so comparing with a list of one also proves that the
  // constant was added once.
  auto valueOf = [&](const String& name) {
    std::vector<String> values;
    for (const auto& [n, v] : constants)
      if (n == name) values.push_back(VarToStr(v));
    return values;
  };
  EXPECT_EQ(valueOf(u"mnAveWordsPerPage"), std::vector<String>{u"Ave_Words_Per_Page"});
  EXPECT_EQ(valueOf(u"mnWarnings"), (std::vector<String>{u"Warnings", u"Warnings"}));
  EXPECT_EQ(valueOf(u"mnURL"), std::vector<String>{u"URL"});
}

// The first call creates the category and the metric, adding two constants. The second keeps
// vtInteger and the single entry but adds the metric's constant again. Registering the existing
// category adds nothing, which leaves three.
TEST(MetricsRegistry, AMetricMakesItsCategoryAndKeepsItsFirstType) {
  TScopedFakeScripting scripting;
  scripting.Service().Constants.clear();
  Ref<IZCMetricsRegistry> r = NewZCMetricsRegistry();
  r->RegisterMetric(u"Test_Registry_Cat", u"Test_Count", TZCMetricsValueType::vtInteger);
  r->RegisterMetric(u"Test_Registry_Cat", u"Test_Count", TZCMetricsValueType::vtString);
  EXPECT_TRUE(r->IsMetricRegistered(u"Test_Registry_Cat", u"Test_Count"));
  TStringList metrics;
  r->GetMetrics(u"Test_Registry_Cat", &metrics, false);
  ASSERT_EQ(metrics.Count(), 1);
  EXPECT_EQ(MetricValueTypeOf(&metrics, 0), TZCMetricsValueType::vtInteger);
  r->RegisterCategory(u"Test_Registry_Cat");
  const auto& constants = scripting.Service().Constants;
  ASSERT_EQ(constants.size(), 3u);
  EXPECT_EQ(constants[0].first, u"mcTestRegistryCat");
  EXPECT_EQ(constants[1].first, u"mnTestCount");
  EXPECT_EQ(constants[2].first, u"mnTestCount");
}

}  // namespace
}  // namespace Kestrix::Testing

namespace Kestrix::Testing {
namespace {

// Branch threads asking at once all get the one registry and read it while nothing registers.
TEST(MetricsRegistryConcurrency, ThreadsAskingAtOnceShareTheRegistry) {
  // Sized before the threads start, so each writes its own element without a lock and the vector
  // never reallocates.
  std::vector<IZCMetricsRegistry*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] {
      Ref<IZCMetricsRegistry> r = ZCMetricsRegistry();
      seen[i] = r.get();
      r->IsMetricRegistered(u"Compiler", u"Lines");
    });
  // The pointers may be compared only after every thread has finished writing.
  for (auto& t : threads) t.join();
  for (IZCMetricsRegistry* r : seen) EXPECT_EQ(r, seen[0]);
}

}  // namespace
}  // namespace Kestrix::Testing
