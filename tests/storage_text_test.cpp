// White-space trimming and blank tests of the texts the storage layer keeps.
#include <gtest/gtest.h>

#include "storage/text.h"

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
    };
    for (const auto& [text, trimmed] : cases) EXPECT_EQ(trim(text), trimmed) << text;
    for (std::string_view blank : {"", " ", "\u3000\u3000", " \t\u3000\r\n", "\u2000\u200a"}) {
        EXPECT_TRUE(is_blank(blank)) << blank;
    }
    for (std::string_view text : {"a", " \u3000x\u3000 ", "\u200b"}) EXPECT_FALSE(is_blank(text)) << text;
}

}  // namespace
}  // namespace tarnelo
