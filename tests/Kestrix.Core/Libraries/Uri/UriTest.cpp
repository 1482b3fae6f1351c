#include "Libraries/Uri/Kestrix.URI.h"
#include "Libraries/Uri/Kestrix.Uri.Impl.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

String Params(const TQueryParams& params) {
  String s;
  for (const auto& p : params) s += u"[" + p.Name + u"|" + p.Value + u"]";
  return s;
}

TEST(Uri, ParsesAndRenders) {
  const struct {
    const char16_t *Text, *Scheme, *User, *Password, *Host;
    Integer Port;
    const char16_t *Path, *Params, *Fragment, *Rendered;
    bool Authority;
  } cases[] = {
      {u"http://me:secret@host:8080/a/b?x=1&y=2#frag", u"http", u"me", u"secret", u"host", 8080, u"a/b",
       u"[x|1][y|2]", u"frag", u"http://me:secret@host:8080/a/b?x=1&y=2#frag", true},
      {u"http://host", u"http", u"", u"", u"host", 80, u"", u"", u"", u"http://host", true},
      {u"https://host:443/", u"https", u"", u"", u"host", 443, u"", u"", u"", u"https://host", true},
      {u"HTTP://Host/x", u"HTTP", u"", u"", u"Host", -1, u"x", u"", u"", u"http://Host/x", true},
      {u"ftp://host:21/x", u"ftp", u"", u"", u"host", 21, u"x", u"", u"", u"ftp://host/x", true},
      {u"C:\\dir\\f.txt", u"file", u"", u"", u"", -1, u"C:/dir/f.txt", u"", u"", u"file:///C:/dir/f.txt", true},
      {u"\\\\server\\share\\f.txt", u"file", u"", u"", u"server", -1, u"share/f.txt", u"", u"",
       u"file://server/share/f.txt", true},
      {u"urn:isbn:123?x=1", u"urn", u"", u"", u"", -1, u"isbn:123?x=1", u"", u"", u"urn:isbn:123?x=1", false},
      {u"mailto:a@b.c", u"mailto", u"", u"", u"", -1, u"a@b.c", u"", u"", u"mailto:a@b.c", false},
      {u"http://[::1]:8080/x", u"http", u"", u"", u"[::1]", 8080, u"x", u"", u"", u"http://[::1]:8080/x", true},
      {u"http://h/a", u"http", u"", u"", u"h", 80, u"a", u"", u"", u"http://h/a", true},
      {u"http://h/?a=1", u"http", u"", u"", u"h", 80, u"", u"[a|1]", u"", u"http://h?a=1", true},
      {u"http://h#top", u"http", u"", u"", u"h", 80, u"", u"", u"top", u"http://h#top", true},
      {u"http://h/?a=1&&b", u"http", u"", u"", u"h", 80, u"", u"[a|1][|][b|]", u"", u"http://h?a=1&=&b=", true},
      {u"http://h/?a=b=c", u"http", u"", u"", u"h", 80, u"", u"[a|b]", u"", u"http://h?a=b", true},
      // text after the port digits stays in the host
      {u"http://host:80x/p", u"http", u"", u"", u"hostx", 80, u"p", u"", u"", u"http://hostx/p", true},
      {u"http://u@h", u"http", u"u", u"", u"h", 80, u"", u"", u"", u"http://u@h", true},
      {u"http://a:b:c@h", u"http", u"a:b:c", u"", u"h", 80, u"", u"", u"", u"http://a:b:c@h", true},
      {u"http://h,p?q#f#g", u"http", u"", u"", u"h", 80, u"p", u"[q#f|]", u"g", u"http://h/p?q#f=#g", true},
      {u"http:///x", u"http", u"", u"", u"", 80, u"x", u"", u"", u"http:///x", true},
      {u"http://h:99999999999/", u"http", u"", u"", u"h", 80, u"", u"", u"", u"http://h", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.Text));
    Ref<IUri> u = TUriFactory::Parse(c.Text);
    EXPECT_EQ(c.Scheme, u->GetScheme());
    EXPECT_EQ(c.User, u->GetUsername());
    EXPECT_EQ(c.Password, u->GetPassword());
    EXPECT_EQ(c.Host, u->GetHost());
    EXPECT_EQ(c.Port, u->GetPort());
    EXPECT_EQ(c.Path, u->GetPath());
    EXPECT_EQ(c.Params, Params(u->GetQueryParams()));
    EXPECT_EQ(c.Fragment, u->GetFragment());
    EXPECT_EQ(c.Authority, u->GetHasAuthority());
    EXPECT_EQ(c.Rendered, u->GetAbsoluteUri());
    EXPECT_EQ(c.Rendered, u->ToString());
  }
}

TEST(Uri, FilePathsAndOtherRenders) {
  Ref<IUri> drive = TUriFactory::Parse(u"C:\\dir\\f.txt");
  EXPECT_TRUE(drive->GetIsFile());
  EXPECT_FALSE(drive->GetIsUnc());
  EXPECT_EQ(u"C:\\dir\\f.txt", drive->GetLocalPath());
  Ref<IUri> unc = TUriFactory::Parse(u"\\\\server\\share\\f.txt");
  EXPECT_TRUE(unc->GetIsUnc());
  EXPECT_EQ(u"\\\\server\\share\\f.txt", unc->GetLocalPath());
  EXPECT_FALSE(TUriFactory::Parse(u"FILE://h/x")->GetIsFile());  // exact scheme

  Ref<IUri> web = TUriFactory::Parse(u"http://host:8080/a/b?x=1&y=#f");
  EXPECT_EQ(u"/a/b", web->GetLocalPath());
  EXPECT_EQ(u"/a/b", web->GetAbsolutePath());
  EXPECT_EQ(u"x=1&y=", web->GetQueryString());
  EXPECT_EQ(u"/a/b?x=1&y=#f", web->GetPathAndQuery());
  EXPECT_EQ(u"http://host:8080", web->GetBaseUriString());
  EXPECT_EQ(u"https://h", TUriFactory::Parse(u"https://h:443/x")->GetBaseUriString());
  EXPECT_EQ(u"https://h:80", TUriFactory::Parse(u"https://h:80/x")->GetBaseUriString());
  EXPECT_EQ(u"ftp://h", TUriFactory::Parse(u"ftp://h:21/x")->GetBaseUriString());

  Ref<IUri> empty = TUriFactory::Create();
  EXPECT_TRUE(empty->GetIsEmpty());
  EXPECT_EQ(0, empty->GetPort());
  EXPECT_EQ(u"", empty->GetAbsoluteUri());
  EXPECT_EQ(u"", empty->GetOriginal());
  EXPECT_TRUE(TUriFactory::Empty()->GetIsEmpty());

  empty->SetQueryString(u"a=1&b");
  EXPECT_EQ(u"[a|1][b|]", Params(empty->GetQueryParams()));
  EXPECT_EQ(u"?a=1&b=", empty->GetAbsoluteUri());
  EXPECT_EQ(-1, TUriImpl::GetDefaultPortForScheme(u"HTTPS"));
}

TEST(Uri, BadTextGivesItsMessage) {
  const struct {
    const char16_t* Text;
    const char16_t* Message;
  } cases[] = {
      {u"", u"EArgumentException: Empty uri string"},
      {u"1http://h", u"EArgumentException: Uri must start with alpha character [a..z,A..Z]"},
      {u" http://h", u"EArgumentException: Uri must start with alpha character [a..z,A..Z]"},
      {u"_x:y", u"EArgumentException: Non scheme characters found in scheme."},
      {u"ht tp://h", u"EArgumentException: Non scheme characters found in scheme."},
      {u"http", u"EArgumentException: Invalid Uri : http"},
      {u"http://[::1/x", u"Exception: Missing closing ] for ipv6 address"},
      {u"http://host:/x", u"Exception: Invalid url, found : but no port"},
      {u"http://user@:80/x", u"Exception: No host segment found"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.Message, Testing::MessageOf([&] { TUriFactory::Parse(c.Text); }, Testing::TMessageForm::ClassAndMessage))
        << StringToUTF8(c.Text);
    if (c.Text[0] == u' ') continue;  // TryParse trims it
    Ref<IUri> u = TUriFactory::Create();
    String error;
    EXPECT_FALSE(TUriFactory::TryParse(c.Text, true, u));
    EXPECT_FALSE(u);
    {
      EXPECT_FALSE(TUriFactory::TryParseWithError(c.Text, true, u, error));
      EXPECT_EQ(String(c.Message).substr(String(c.Message).find(u": ") + 2), error);
    }
  }
  Ref<IUri> u;
  EXPECT_TRUE(TUriFactory::TryParse(u" \thttp://h \r\n", true, u));
  EXPECT_EQ(u"http://h", u->GetAbsoluteUri());
}

TEST(Uri, FailedSettersLeaveTheUriUnchanged) {
  Ref<IUri> u = TUriFactory::Parse(u"http://me:pw@host:8080/a?x=1#f");
  const String before = u->GetAbsoluteUri();
  EXPECT_EQ(u"Invalid baseuri : Empty uri string",
            Testing::MessageOf<EArgumentOutOfRangeException>([&] { u->SetBaseUriString(u""); }));
  EXPECT_EQ(before, u->GetAbsoluteUri());
  Ref<IUri> broken = TUriFactory::Parse(u"http://h/a?x=1");
  broken->SetHost(u"[::1");
  EXPECT_EQ(u"Invalid baseuri : Missing closing ] for ipv6 address",
            Testing::MessageOf<EArgumentOutOfRangeException>([&] { broken->SetPathAndQuery(u"b"); }));
  EXPECT_EQ(u"http://[::1/a?x=1", broken->GetAbsoluteUri());

  u->SetBaseUriString(u"https://other/ignored?q=2");
  EXPECT_EQ(u"https://me:pw@other/a?x=1#f", u->GetAbsoluteUri());
  u->SetPathAndQuery(u"b/c?y=2#g");
  EXPECT_EQ(u"https://me:pw@other/b/c?y=2#g", u->GetAbsoluteUri());
  u->SetPathAndQuery(u"");
  EXPECT_EQ(u"https://me:pw@other", u->GetAbsoluteUri());
}

TEST(Uri, SplitCutsAtEveryDelimiter) {
  using V = std::vector<String>;
  EXPECT_EQ((V{u"a", u"", u"b"}), Split(u"a&&b", u"&"));
  EXPECT_EQ((V{u"a", u"b"}), Split(u"a&&b", u"&", 10, TStringSplitOptions::ExcludeEmpty));
  EXPECT_EQ((V{u"", u"a"}), Split(u"&a&", u"&"));  // no empty last piece
  EXPECT_EQ((V{u"a", u"b"}), Split(u"a;b,c", u";,", 2));
  EXPECT_EQ((V{u"abc"}), Split(u"abc", u"&"));
  EXPECT_EQ(V{}, Split(u"", u"&"));
  EXPECT_EQ(u"", Params(SplitQueryString(u"")));
  EXPECT_EQ(u"[|1][a|]", Params(SplitQueryString(u"=1&a=")));
}

}  // namespace
}  // namespace Kestrix
