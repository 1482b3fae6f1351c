// The stock HTML exports as a user sees them: rendered by headless Chromium, searched, and read back through
// --dump-dom. Each browser run is bounded in time and its whole process group is killed afterwards.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <sstream>

#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Logging/Kestrix.Core.Logging.Transformer.h"
#include "RTL/Classes.h"
#include "RTL/Clock.h"
#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

namespace fs = std::filesystem;

// A run as the XML export writes it: a completed step, a failure that was ignored (status 7) and a failure
// whose message is one long unbroken line; one run time is over a day; one action's name has a long word.
std::string LogXml() {
  // Three thousand characters without a space give the browser nowhere to break the line by
  // itself, so the page stays within the window only if its own styles deal with it; the probe's
  // 'fits' value measures that.
  const std::string longLine(3000, 'x');
  // Run times are written as a moment counted from 1899-12-30 00:00:00, the zero of TDateTime:
  // 18991230000001 is one second, and 18991231020000 is one day and two hours, shown on the page
  // as 1d 02:00:00. The probe finds actions by the names used here and reports each message by its
  // first word (compiled, exit, broken), so a change of wording has to be made there and in the
  // expectations too.
  return "<?xml version = \"1.0\" encoding=\"UTF-8\"?>\r\n"
         "<zc6log computerName=\"host\" ipAddress=\"127.0.0.1\" datetime=\"20261216000000\" starttime=\"20261216031410\" "
         "endtime=\"20261216031413\" runtime=\"18991230000003\" elapsedtime=\"00h00m03s\" result=\"0\" "
         "filename=\"/p/browser.lmp5\" projectname=\"Browser\">\r\n"
         "  <actionlist name=\"Default\" datetime=\"20261216000000\" starttime=\"20261216031410\" "
         "endtime=\"20261216031413\" runtime=\"18991230000003\" instanceid=\"{L}1\" result=\"0\" childerrors=\"1\" >\r\n"
         "    <action name=\"step one\" actionname=\"Delay\" actiontype=\"TZCDelayAction\" datetime=\"20261216000000\" "
         "starttime=\"20261216031410\" endtime=\"20261216031411\" runtime=\"18991230000001\" status=\"2\" "
         "statusText=\"Completed\" actionid=\"{A}\" originalactionid=\"\" instanceid=\"{A}1\" result=\"1\" "
         "childerrors=\"0\" >\r\n"
         "      <message status=\"0\" statusText=\"Information\"  ><![CDATA[compiled fine]]></message>\r\n"
         "    </action>\r\n"
         "    <action name=\"Regenerate the internationalisation catalogues\" actionname=\"Delay\" "
         "actiontype=\"TZCDelayAction\" datetime=\"20261216000000\" starttime=\"20261216031411\" "
         "endtime=\"20261216031411\" runtime=\"18991230000000\" status=\"2\" statusText=\"Completed\" "
         "actionid=\"{D}\" originalactionid=\"\" instanceid=\"{D}1\" result=\"1\" childerrors=\"0\" >\r\n"
         "    </action>\r\n"
         "    <action name=\"flaky\" actionname=\"Run Program\" actiontype=\"TZCRunProgramAction\" "
         "datetime=\"20261216000000\" starttime=\"20261216031411\" endtime=\"20261217051411\" "
         "runtime=\"18991231020000\" status=\"7\" statusText=\"Error Ignored\" actionid=\"{B}\" originalactionid=\"\" "
         "instanceid=\"{B}1\" result=\"0\" childerrors=\"0\" >\r\n"
         "      <message status=\"3\" statusText=\"Error\"  ><![CDATA[exit code 1, ignored]]></message>\r\n"
         "    </action>\r\n"
         "    <action name=\"broken\" actionname=\"Raise Exception\" actiontype=\"TZCRaiseExceptionAction\" "
         "datetime=\"20261216000000\" starttime=\"20261216031412\" endtime=\"20261216031413\" "
         "runtime=\"18991230000001\" status=\"6\" statusText=\"Error\" actionid=\"{C}\" originalactionid=\"\" "
         "instanceid=\"{C}1\" result=\"0\" childerrors=\"0\" >\r\n"
         "      <message status=\"3\" statusText=\"Error\"  ><![CDATA[broken " + longLine + "]]></message>\r\n"
         "    </action>\r\n"
         "  </actionlist>\r\n"
         "</zc6log>\r\n";
}

// Run inside the page when it has loaded: what a user would see, before and after typing into the search box,
// written into the page so that --dump-dom carries it out.
constexpr const char* cProbe = R"(<script>
(() => {
  const lines = [];
  // Each value on its own, so that one missing piece of the page shows as an error of its line only.
  const put = (k, f) => { let v; try { v = f(); } catch (e) { v = 'error: ' + e.message; } lines.push(k + '=' + v); };
  const actionNamed = n => {
    const all = [...document.querySelectorAll('.action')].filter(e => e.textContent.includes(n));
    return all[all.length - 1];
  };
  const shown = e => e.getClientRects().length > 0;
  // Each word of the action names on one line: none broken inside (the flat table's name cells).
  const wordsWhole = () => {
    const broken = [];
    for (const row of document.querySelectorAll('tr.action')) {
      const cell = [...row.children].find(td => !td.classList.contains('fixed'));
      const text = cell && cell.firstChild;
      if (!text || text.nodeType !== Node.TEXT_NODE) continue;
      for (const m of text.textContent.matchAll(/\S+/g)) {
        const r = document.createRange();
        r.setStart(text, m.index);
        r.setEnd(text, m.index + m[0].length);
        if (new Set([...r.getClientRects()].map(x => Math.round(x.top))).size > 1) broken.push(m[0]);
      }
    }
    return broken.length ? broken.join(',') : 'true';
  };
  const messages = () => [...document.querySelectorAll('pre')]
      .map(p => p.textContent.split(' ')[0] + ':' + (shown(p) ? 'shown' : 'hidden')).join(',');
  const color = n => getComputedStyle(actionNamed(n)).color;
  put('mode', () => document.compatMode);
  put('charset', () => document.characterSet);
  put('fits', () => document.documentElement.scrollWidth <= window.innerWidth);
  put('wordsWhole', wordsWhole);
  put('searchBox', () => getComputedStyle(document.querySelector('input[type=search]')).backgroundColor);
  put('ignoredStyled', () => color('flaky') !== color('step one') && color('flaky') !== color('broken'));
  put('before', messages);
  put('search', () => {
    const box = document.querySelector('input[type=search]');
    box.value = 'STEP ONE';
    box.dispatchEvent(new Event('input'));
    return 'typed';
  });
  put('after', messages);
  const probe = document.createElement('pre');
  probe.id = 'probe';
  probe.textContent = lines.join('\n');
  document.body.appendChild(probe);
})();
</script>
)";

// Walks PATH in order and returns the first executable match. An unset PATH reads as an empty one;
// the result is then an empty string, as for a program that isn't found, and the caller checks for
// it.
std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const fs::path candidate = fs::path(folder) / program;
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

// Runs the browser in a process group of its own with stdout in a file; kills the whole group when it is done
// or when the time is up (the browser leaves helper processes behind). The exit status, or -1 on time-out.
int RunBounded(const std::vector<std::string>& args, const fs::path& out, const fs::path& err, uint64_t timeoutMs) {
  // The kills below address -pid, which means the process group whose id is pid, so they reach the
  // helper processes only because the child leads a group of its own.
  const pid_t pid = SpawnProgram(args, out.string(), err.string(), true);
  // Nothing was started, so there is no group to kill; -2 keeps this apart from the -1 of a
  // time-out.
  if (pid < 0) return -2;
  const uint64_t start = Clock().Ticks();
  int raw = 0;
  int status = -1;
  for (;;) {
    const pid_t done = ::waitpid(pid, &raw, WNOHANG);
    if (done == pid) {
      // An exit code is passed on as it is. Death by a signal becomes 128 plus its number, as
      // shells report it: SIGSEGV (11) gives 139, which can't be taken for success.
      status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
      break;
    }
    // A failing waitpid ends the loop in the same way as running out of time. The second waitpid,
    // after the kill, blocks until the child is reaped, so no zombie is left behind.
    if (done < 0 || Clock().Ticks() - start > timeoutMs) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &raw, 0);
      return -1;
    }
    Clock().Sleep(50);
  }
  ::kill(-pid, SIGKILL);  // whatever of the group outlived the browser
  // The status was taken before the group was killed, so that SIGKILL doesn't show in it.
  return status;
}

// Turns the probe's block in the dumped page back into a map, one key=value line at a time. The
// map stays empty when the block is absent, which means that the script didn't get to its end.
std::map<std::string, std::string> ProbeOf(const std::string& dom) {
  std::map<std::string, std::string> values;
  // The probe script is itself part of the dump, but it builds the element with createElement and
  // doesn't spell out this tag, so the search can't hit the script's source.
  const std::string open = "<pre id=\"probe\">";
  const size_t from = dom.find(open);
  if (from == std::string::npos) return values;
  const size_t to = dom.find("</pre>", from);
  std::stringstream lines(dom.substr(from + open.size(), to - from - open.size()));
  for (std::string line; std::getline(lines, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

// Counts matches without regard to case and without overlap: aa is found twice in aaaa. Both
// strings are taken by value because they are lowered in place. The second must not be empty, or
// the search would stay on the same spot.
size_t Count(std::string text, std::string what) {
  auto lower = [](std::string& s) { std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); }); };
  lower(text);
  lower(what);
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Each case exports the log to HTML, checks the raw text, adds the probe to a copy, renders that
// copy and compares what the probe wrote. The ASSERT checks guard results that later steps build
// on and end the whole test when they fail.
TEST(LogExportInABrowser, SearchHidesTheMessagesOfHiddenActionsAndIgnoredFailuresStandOut) {
  const std::string chromium = FindOnPath("chromium");
  ASSERT_FALSE(chromium.empty()) << "chromium is not installed (scripts/setup.sh installs it)";
  TempDir dir;
  // The browser keeps its profile, caches and key stores in the test's folder, never in the user's home.
  TScopedEnv env;
  env.Set("HOME", (dir.Path() / "home").string())
      .Set("XDG_CONFIG_HOME", (dir.Path() / "home" / "config").string())
      .Set("XDG_CACHE_HOME", (dir.Path() / "home" / "cache").string());
  fs::create_directories(dir.Path() / "home");
  WriteFileBytes(dir.Path() / "log.xml", LogXml());
  using enum TZCLogExportOption;
  const TZCLogExportOptions options{eoIncludeActionOutput, eoIncludeActionRunTime, eoIncludeActionStartTime,
                                    eoIncludeActionEndTime, eoIncludeActionType,    eoIncludeHeading,
                                    eoIncludeSummary,       eoIncludeLineNumbers,   eoIncludeSearch};
  // The flat table at 1000 pixels, every column shown, still has room for whole words in its action column.
  const struct {
    const char* name;
    TLogExportHTMLStyle style;
    TLogExportHtmlTheme theme;
    int width;
  } cases[] = {
      {"flat", TLogExportHTMLStyle::Flat, TLogExportHtmlTheme::Light, 1280},
      {"flat-dark", TLogExportHTMLStyle::Flat, TLogExportHtmlTheme::Dark, 1000},
      {"tree", TLogExportHTMLStyle::Tree, TLogExportHtmlTheme::Dark, 1280},
  };
  Ref<IZCLogTransformer> transformer = CreateLogTransformer(nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path page = dir.Path() / (std::string(c.name) + ".html");
    ASSERT_TRUE(transformer->Transform(nullptr, FromUTF8(page.string()), FromUTF8((dir.Path() / "log.xml").string()),
                                       efHTML, c.style, c.theme, options, nullptr, String()));
    const std::string html = ReadFileBytes(page);
    // What the page says, before any browser: a standards-mode page, one charset, readable times and names.
    EXPECT_EQ(0u, html.rfind("<!DOCTYPE html", 0)) << html.substr(0, 200);
    EXPECT_EQ(1u, Count(html, "charset")) << html.substr(0, 400);
    // The times come from the packed digits in the XML: starttime 20261216031410 becomes
    // 2026-12-16 03:14:10, and runtime 18991230000001 becomes 00:00:01. The two names are
    // actionname values.
    for (const char* text : {"2026-12-16 03:14:10", "00:00:01", "1d 02:00:00", "Run Program", "Raise Exception"})
      EXPECT_NE(std::string::npos, html.find(text)) << text;
    EXPECT_EQ(std::string::npos, html.find("TZCRunProgramAction"));

    std::string probed = html;
    // Placed just before the last closing body tag, the script runs when the elements above it
    // have been parsed, so its queries can find them.
    const size_t body = probed.rfind("</body>");
    ASSERT_NE(std::string::npos, body);
    probed.insert(body, cProbe);
    const fs::path seen = dir.Path() / (std::string(c.name) + "-probed.html");
    WriteFileBytes(seen, probed);
    // Each case has a profile folder of its own, so that no browser meets the state or the lock
    // left by the one before it, whose processes were killed.
    const fs::path profile = dir.Path() / (std::string(c.name) + "-profile");
    fs::create_directories(profile);
    const fs::path out = dir.Path() / "dom.txt";
    // Chromium refuses to start as root with its sandbox on, hence --no-sandbox. The window width
    // is what the probe's 'fits' compares the page with, and 120000 ms gives each case two
    // minutes.
    const int status = RunBounded({chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                                   "--no-first-run", "--disable-background-networking", "--disable-component-update",
                                   "--disable-sync", "--user-data-dir=" + profile.string(),
                                   "--window-size=" + std::to_string(c.width) + ",800",
                                   "--dump-dom", "file://" + seen.string()},
                                  out, dir.Path() / "browser-errors.txt", 120000);
    // A time-out (-1), a failed start (-2) and death by a signal (above 128) all stop the test
    // here, with the browser's own error output as the message.
    ASSERT_EQ(0, status) << ReadFileBytes(dir.Path() / "browser-errors.txt");
    // Not const, because operator[] may have to insert: a key the probe didn't write reads as an
    // empty string and fails the comparisons for equality below.
    auto probe = ProbeOf(ReadFileBytes(out));
    ASSERT_FALSE(probe.empty()) << ReadFileBytes(out).substr(0, 2000);
    EXPECT_EQ("CSS1Compat", probe["mode"]);
    EXPECT_EQ("UTF-8", probe["charset"]);
    EXPECT_EQ("true", probe["fits"]) << "a long message line pushes the page past " << c.width << " pixels";
    // The probe gives true, or else the words whose letters lie on more than one line. It looks
    // only at table rows of the class action, so a page without such rows gives true as well.
    EXPECT_EQ("true", probe["wordsWhole"]) << "words broken inside";
    // The dark theme's search box is dark too, not the browser's white one.
    if (c.theme == TLogExportHtmlTheme::Dark) {
      EXPECT_NE("rgb(255, 255, 255)", probe["searchBox"]);
    }
    EXPECT_EQ("true", probe["ignoredStyled"]);
    EXPECT_EQ("typed", probe["search"]);
    EXPECT_EQ("compiled:shown,exit:shown,broken:shown", probe["before"]);
    // The probe types STEP ONE while the action is named step one, so the search has to ignore
    // case. It reads the messages straight after dispatching the input event, so the page has to
    // hide them in its handler and not later on a timer.
    EXPECT_EQ("compiled:shown,exit:hidden,broken:hidden", probe["after"]);
  }
}

}  // namespace
}  // namespace Kestrix::Testing
