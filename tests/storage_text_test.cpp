// White-space trimming and blank tests of the texts the storage layer keeps.
#include <gtest/gtest.h>

#include "base/file_io.h"
#include "base/text.h"

namespace tarnelo {
namespace {

TEST(StorageTextTest, TrimRemovesUnicodeWhiteSpaceAtBothEndsOnly) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"  abc\t\n", "abc"},
        {"\u3000函数\u3000", "函数"},
        {"函数\u3000", "函数"},
        {"函数 \u3000 ", "函数"},
        {"\u00a0a b\u2003", "a b"},
        {"a\u3000b", "a\u3000b"},
        {"导数\u2028\u0085", "导数"},
        {"é", "é"},
        {"\xe3\x80", "\xe3\x80"},  // a broken sequence is kept
        // Overlong forms of a space and of U+3000 are no white space.
        {"\xc0\xa0"
         "a\xc0\xa0",
         "\xc0\xa0"
         "a\xc0\xa0"},
        {"\xe0\x80\xa0"
         "a\xf0\x83\x80\x80",
         "\xe0\x80\xa0"
         "a\xf0\x83\x80\x80"},
    };
    for (const auto& [text, trimmed] : cases) EXPECT_EQ(trim(text), trimmed) << text;
    for (std::string_view blank : {"", " ", "\u3000\u3000", " \t\u3000\r\n", "\u2000\u200a"}) {
        EXPECT_TRUE(is_blank(blank)) << blank;
    }
    for (std::string_view text : {"a", " \u3000x\u3000 ", "\u200b"}) EXPECT_FALSE(is_blank(text)) << text;
}

TEST(StorageTextTest, LossyTextReplacesEachIllFormedRunWithOneReplacementCharacter) {
    const std::string r = "\xef\xbf\xbd";
    const std::pair<std::string_view, std::string> cases[] = {
        {"", ""},
        {"TarneloData/题库\u3000\U0001F600", "TarneloData/题库\u3000\U0001F600"},
        {"a\x80"
         "b",
         "a" + r + "b"},
        {"\x80\x80", r + r},                     // two stray continuation bytes
        {"\xe3\x80", r},                         // a sequence cut off at the end
        {"\xe3\x80z", r + "z"},                  // a sequence cut off before a letter
        {"\xe3\x80\xe3\x80\x80", r + "\u3000"},  // a cut-off sequence, then a whole one
        {"\xc0\xa0", r + r},                     // overlong: the lead byte is never valid
        {"\xe0\x80\xa0", r + r + r},             // overlong: the second byte is out of range
        {"\xed\xa0\x80", r + r + r},             // a surrogate
        {"\xf4\x90\x80\x80", r + r + r + r},     // above U+10FFFF
        {"\xf0\x9f\x98", r},                     // a four-byte sequence cut off
        {"\xff\xfe", r + r},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(lossy_utf8(bytes), text) << ::testing::PrintToString(bytes);
}

}  // namespace
}  // namespace tarnelo
