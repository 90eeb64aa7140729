// The HTML Help library's parts that read outside input: help paths, names inside a .chm, links.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/shell/hhctrl/chm_help.h"

namespace hvp::hhctrl {
namespace {

// Feeds tables of paths and links to three functions and compares the results exactly.
// ParseHelpRequest splits a help path into file and topic, ResolveChmName turns a link and its
// base folder into a full name inside the file or refuses it, and FindRelativeLinks collects the
// links of a page or stylesheet. The functions are tested separately, with literal input and no
// .chm file on disk.
TEST(ChmHelp, HelpRequests) {
  struct Case {
    const char* path;
    // The "::" that counts is the one after the help file: /odd::dir/a.chm::/t.htm keeps
    // /odd::dir/a.chm as its file. A window name such as ">main" is dropped from the topic, while
    // "#part" stays. Without a "::" the topic is empty.
    std::string file, topic;
    bool compiled;
  } cases[] = {
      {"/h/hxfilters.chm::/Filters/HALOVideoDeinterlaceFilter(2.0).htm", "/h/hxfilters.chm",
       "/Filters/HALOVideoDeinterlaceFilter(2.0).htm", true},
      {"/h/A.CHM::/t.htm>main", "/h/A.CHM", "/t.htm", true},
      {"/odd::dir/a.chm::/t.htm", "/odd::dir/a.chm", "/t.htm", true},
      {"/h/a.chm::t.htm#part", "/h/a.chm", "t.htm#part", true},
      {"/h/file.its::/t.htm", "/h/file.its", "/t.htm", true},
      {"/h/a.chm", "/h/a.chm", "", true},
      {"/h/page.htm", "/h/page.htm", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const HelpRequest r = ParseHelpRequest(c.path);
    EXPECT_EQ(c.file, r.file);
    EXPECT_EQ(c.topic, r.topic);
    EXPECT_EQ(c.compiled, r.compiled);
  }
}

TEST(ChmHelp, NamesStayInsideTheFile) {
  const std::string deep(40, 'd');
  std::string tooDeep;
  // 33 folders and x.htm make 34 levels in only 71 characters, so the depth is what gets this link
  // refused, not its length.
  for (int i = 0; i < 33; ++i) tooDeep += "a/";
  struct Case {
    const char* base;
    std::string link;
    // An accepted name starts with a slash, has no query or fragment, and has its escapes decoded
    // and its dots resolved: ./a/../b.htm#x under /Filters/ gives /Filters/b.htm. Climbing above
    // the root is refused, not cut off at the root, and escapes do not hide it: ..%2F..%2Fx.htm
    // fares like ../../x.htm. The last case joins 13 names of 40 characters, 532 with the slashes,
    // so it is the total length that is too much there.
    const char* name;  // null: refused
  } cases[] = {
      {"/Filters/", "img/pic.png", "/Filters/img/pic.png"},
      {"/Filters/", "./a/../b.htm#x", "/Filters/b.htm"},
      {"/Filters/", "../Other.htm?q=1", "/Other.htm"},
      {"/Filters/", "/Top.htm", "/Top.htm"},
      {"/", "Filters//a.htm", "/Filters/a.htm"},
      {"/Filters/", "my%20page.htm", "/Filters/my page.htm"},
      {"/Filters/", "../../a.htm", nullptr},
      {"/", "../a.htm", nullptr},
      {"/", "/../../../../etc/passwd", nullptr},
      {"/a/", "b/../../../x.htm", nullptr},
      {"/Filters/", "..%2F..%2Fx.htm", nullptr},
      {"/Filters/", "%2e%2e/%2e%2e/x.htm", nullptr},
      {"/Filters/", "..\\..\\x.htm", nullptr},
      {"/Filters/", "C:x.htm", nullptr},
      {"/Filters/", "a%00b.htm", nullptr},
      {"/Filters/", "a\nb.htm", nullptr},
      {"/Filters/", "bad%zz.htm", nullptr},
      {"/Filters/", "trail%2", nullptr},
      {"/", "#SYSTEM", nullptr},
      {"/", "%23SYSTEM", nullptr},
      {"/", "$OBJINST", nullptr},
      {"/", "::DataSpace/NameList", nullptr},
      {"/", "", nullptr},
      {"/", ".", nullptr},
      {"/", std::string(256, 'n'), nullptr},
      {"/", tooDeep + "x.htm", nullptr},
      {"/", deep + "/" + deep + "/" + deep + "/" + deep + "/" + deep + "/" + deep + "/" + deep + "/" +
                deep + "/" + deep + "/" + deep + "/" + deep + "/" + deep + "/" + deep,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    const std::optional<std::string> name = ResolveChmName(c.base, c.link);
    if (c.name) {
      ASSERT_TRUE(name.has_value());
      EXPECT_EQ(c.name, *name);
    } else {
      EXPECT_FALSE(name.has_value()) << *name;
    }
  }
}

TEST(ChmHelp, RelativeLinksOfPagesAndStylesheets) {
  const std::string page =
      "<html><head><link rel=stylesheet href=\"style.css\"><style>p { background: url( 'bg.png' ) }</style>"
      "</head><body background='tile.gif'><IMG SRC=img/pic.png alt=x><a href=\"Other.htm#x\">o</a>"
      "<a href='a.htm?x=1&amp;y=2'>q</a><a href=\"#top\">t</a><a href=\"/abs.htm\">a</a>"
      "<a href=\"https://example.org/\">w</a><a href=\"mailto:x@example.org\">m</a>"
      "<a href=\"ms-its:other.chm::/t.htm\">c</a><a data-href=\"no.htm\">n</a>"
      "<a href=\"javascript:alert(1)\">j</a><a href=\"unterminated>";
  const std::vector<std::string> links = FindRelativeLinks(page, false);
  // The order is part of the check and follows the kind of reference, not the place in the page:
  // url() first, then href, src and background. The query and fragment are kept and &amp; becomes
  // &. Left out are links with a scheme, a bare "#top", the absolute /abs.htm, data-href, and the
  // quote that never closes.
  const std::vector<std::string> expected = {"bg.png", "style.css", "Other.htm#x", "a.htm?x=1&y=2",
                                             "img/pic.png", "tile.gif"};
  EXPECT_EQ(expected, links);

  const std::string css = "@import \"more.css\";\n@import url(other.css);\nbody { background: url(\"img/bg.png\") }\n"
                          "div { background: url(data:image/png;base64,AAAA) }";
  // Here too url() comes first, so more.css is last although its @import opens the sheet. The
  // data: address is no file and is skipped.
  const std::vector<std::string> cssExpected = {"other.css", "img/bg.png", "more.css"};
  EXPECT_EQ(cssExpected, FindRelativeLinks(css, true));
}

}  // namespace
}  // namespace hvp::hhctrl
