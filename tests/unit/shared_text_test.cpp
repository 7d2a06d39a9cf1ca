// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/shared_text.h"

#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace stashpad {
namespace {

// Pins down SharedText, a text that may be absent and whose copies share one buffer. The tests
// cover absent against empty, taking over the buffer of a moved string, sharing between copies,
// comparison by bytes and stream output. Giving one object a new text or resetting it must leave
// its copies as they were.
TEST(SharedTextTest, AnAbsentTextDiffersFromAnEmptyOne) {
    const SharedText absent;
    const SharedText empty("");

    EXPECT_FALSE(absent.has_value());
    EXPECT_TRUE(empty.has_value());
    EXPECT_NE(absent, empty);
    EXPECT_EQ(absent, std::nullopt);
    EXPECT_EQ(absent, std::optional<std::string>());
    EXPECT_EQ(empty, std::optional<std::string>(""));
    EXPECT_NE(absent, "") << "an absent text equals no string";
    EXPECT_EQ(absent.view(), "");
    EXPECT_EQ(absent.value_or("none"), "none");
    EXPECT_EQ(empty.value_or("none"), "");
}

TEST(SharedTextTest, TakesTheBuffersOfAMovedStringAndOfAnOptional) {
    // At 65536 bytes the string lives on the heap, so a move hands over the block and its address
    // stays the same. A short string may be held inside the object itself, and its address would
    // change even with a proper move.
    std::string bytes(1 << 16, 'x');
    const char* const data = bytes.data();
    const SharedText text(std::move(bytes));
    EXPECT_EQ(text->data(), data);

    std::optional<std::string> optional(std::string(1 << 16, 'y'));
    const char* const optionalData = optional->data();
    const SharedText fromOptional(std::move(optional));
    EXPECT_EQ(fromOptional->data(), optionalData);
}

TEST(SharedTextTest, CopiesShareOneBufferAndANewTextLeavesTheOthersAlone) {
    SharedText clip(std::string("first"));
    const SharedText kept = clip;
    EXPECT_TRUE(kept.sharesBufferWith(clip));
    EXPECT_EQ(&*kept, &*clip);

    clip = std::string("second");
    EXPECT_EQ(kept, "first");
    EXPECT_EQ(clip, "second");
    EXPECT_FALSE(kept.sharesBufferWith(clip));

    SharedText grown = kept;
    // The new text is built from the buffer that both objects still share, and emplace must leave
    // that buffer unchanged for kept.
    grown.emplace(*kept + " and more");
    EXPECT_EQ(kept, "first");
    EXPECT_EQ(grown, "first and more");

    grown.reset();
    EXPECT_EQ(grown, std::nullopt);
    EXPECT_EQ(kept, "first");
}

TEST(SharedTextTest, EqualBytesInDifferentBuffersAreEqual) {
    const SharedText a(std::string("same"));
    const SharedText b(std::string("same"));
    EXPECT_FALSE(a.sharesBufferWith(b));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, std::string("same"));
    EXPECT_EQ("same", a);
    EXPECT_NE(a, SharedText("other"));
}

TEST(SharedTextTest, PrintsItsBytesInQuotesAndALongTextShortened) {
    std::ostringstream out;
    out << SharedText() << ' ' << SharedText("ab") << ' ' << SharedText(std::string(300, 'z'));
    // Of the 300 bytes the first 200 are printed, followed by the full length.
    EXPECT_EQ(out.str(), "(absent) \"ab\" \"" + std::string(200, 'z') + "\"... (300 bytes)");
}

}  // namespace
}  // namespace stashpad
