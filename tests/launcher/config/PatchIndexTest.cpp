// PatchIndex: the index a release's statement names, as written and read; any fault refuses the
// whole index, so that a launcher takes no deltas from it.

#include "launcher/config/PatchIndex.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Orvane::PatchIndex;

// Three texts of valid MD5 form, 32 lower-case hex digits, all different, so that a file's own MD5
// and the base of a patch cannot be confused unnoticed. The parentheses matter: braces would give
// a string of two characters instead of 32 equal ones.
const std::string A(32, 'a'), B(32, 'b'), C(32, 'c');

TEST(PatchIndex, ReadsWhatItWritesAndFindsARowByItsFile) {
  PatchIndex index;
  index.version = "1.0.2";
  index.rows.push_back({"hotupdatedll", A, 1000, 300, {{B, 40}, {C, 90}}});
  index.rows.push_back({"lobby/bg.png", B, 500, 0, {}});
  const std::string text = index.Text();
  // The whole text is compared, so the order of the keys, the line break at the end and the way
  // empty values are written are all fixed: a row without a compressed copy still writes 0, and
  // one without patches an empty array.
  EXPECT_EQ(text, R"({"format":1,"version":"1.0.2","rows":[{"path":"hotupdatedll","md5":")" + A +
                      R"(","size":1000,"compressed":300,"patches":[{"base":")" + B + R"(","size":40},{"base":")" + C +
                      R"(","size":90}]},{"path":"lobby/bg.png","md5":")" + B +
                      R"(","size":500,"compressed":0,"patches":[]}]})" "\n");
  std::string why;
  std::optional<PatchIndex> back = PatchIndex::Read(text, &why);
  ASSERT_TRUE(back) << why;
  const PatchIndex::Row* row = back->Find("hotupdatedll", A, 1000);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->compressed, 300u);
  ASSERT_TRUE(row->From(C));
  EXPECT_EQ(row->From(C)->size, 90u);
  // A is the MD5 of the file itself, which is no base of a patch; only B and C are.
  EXPECT_FALSE(row->From(A));
  EXPECT_FALSE(back->Find("hotupdatedll", B, 1000)) << "a row of other bytes than the file's is none";
  // The size is part of the match too: 999 instead of 1000 finds nothing, although path and MD5
  // are right.
  EXPECT_FALSE(back->Find("hotupdatedll", A, 999));
  EXPECT_FALSE(back->Find("other", A, 1000));
}

TEST(PatchIndex, AnyFaultRefusesTheWholeIndex) {
  auto doc = [](const std::string& rows, const std::string& format = "1") {
    return R"({"format":)" + format + R"(,"version":"1.0.2","rows":[)" + rows + "]}";
  };
  // The path goes in without escaping. The case with a line break relies on that: its text holds a
  // backslash and an n, which the JSON parser turns into the control character.
  auto row = [](const std::string& path, const std::string& md5, const std::string& rest) {
    return R"({"path":")" + path + R"(","md5":")" + md5 + R"(",)" + rest + "}";
  };
  // A faultless remainder for a row whose MD5 is not B: 50 and 10 are both below the size of 100.
  // Cases built on it fail for their path or MD5 alone.
  const std::string fine = R"("size":100,"compressed":50,"patches":[{"base":")" + B + R"(","size":10}])";
  struct Case {
    const char* name;
    std::string text;
    const char* reason;  // part of it
  };
  // Each case expects the reason for its own fault, not just a refusal. The base MD5 with a slash
  // has 16 + 1 + 15 = 32 characters, so its length is right and only the slash is wrong. The text
  // with the NUL byte gives its length, 23, because a string built from the bare literal would end
  // at the NUL.
  const Case cases[] = {
      {"not JSON", "{", "patch index unreadable"},
      {"an array", "[]", "patch index unreadable"},
      {"no format", R"({"version":"1.0.2","rows":[]})", "unknown format 0"},
      {"another format", doc("", "2"), "unknown format 2"},
      {"a size as text", doc(row("a", A, R"("size":"100")")), "patch index unreadable"},
      {"a negative size", doc(row("a", A, R"("size":-1)")), "patch index unreadable"},
      {"an MD5 in capitals", doc(row("a", std::string(32, 'A'), fine)), "not 32 lower-case hex digits"},
      {"an MD5 that could name another file", doc(row("a", "../../../../../etc/passwd/aaaaaaa", fine)), "not 32 lower-case hex digits"},
      {"a base MD5 with a slash", doc(row("a", A, R"("size":100,"patches":[{"base":"aaaaaaaaaaaaaaaa/aaaaaaaaaaaaaaa","size":1}])")),
       "base MD5 is not 32"},
      {"an empty path", doc(row("", A, fine)), "path is empty"},
      {"a path with a line break", doc(row("a\\nb", A, fine)), "control character"},
      {"a path twice", doc(row("a", A, fine) + "," + row("a", C, fine)), "given twice"},
      {"a copy as large as the file", doc(row("a", A, R"("size":100,"compressed":100)")), "not smaller than its file"},
      {"a patch from the file itself", doc(row("a", A, R"("size":100,"patches":[{"base":")" + A + R"(","size":1}])")),
       "from the file itself"},
      {"two patches from one base", doc(row("a", A, R"("size":100,"patches":[{"base":")" + B + R"(","size":1},{"base":")" + B + R"(","size":2}])")),
       "two patches from"},
      {"an empty patch", doc(row("a", A, R"("size":100,"patches":[{"base":")" + B + R"(","size":0}])")), "not smaller"},
      {"a patch as large as the file", doc(row("a", A, R"("size":100,"patches":[{"base":")" + B + R"(","size":100}])")),
       "not smaller"},
      {"a NUL byte", std::string("{\"format\":1,\0\"rows\":[]}", 23), "patch index unreadable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_FALSE(PatchIndex::Read(c.text, &why));
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
  }
  // The control for the cases above: the helpers and the fine remainder give an index that reads.
  // It also shows that the reason may be left out of the call.
  EXPECT_TRUE(PatchIndex::Read(doc(row("a", A, fine)))) << "the fine row reads";
}

}  // namespace
