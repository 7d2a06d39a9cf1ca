// SPDX-License-Identifier: GPL-3.0-or-later
#include "help/help.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "help/help_library.h"
#include "help_tables.h"

namespace stashpad {
namespace {

// Checks the parser of the help library, the splitting of a panel's body into blocks, the search
// for panel titles in topic lines and the map from items to panels. Small libraries are written
// out here, while the shipped one is read from disk and held against HELP_PANELS. The checks of
// the shipped topics run in a chain: the file is parsed, General Help's body is split into blocks,
// the list items under the topics heading are picked, and each item is looked up for the panels it
// leads to.
std::string libraryWith(const std::vector<std::uint32_t>& panels) {
    // The first line is a comment that the parser must pass over; the refusal test below puts a
    // line without the # in front instead.
    std::string text = "# a help library\n";
    for (std::uint32_t panel : panels) {
        text += "[panel " + std::to_string(panel) + "] Title " + std::to_string(panel) +
                "\n\nFirst paragraph.\n\nSecond paragraph.\n\n";
    }
    return text;
}

std::vector<std::uint32_t> allPanels() {
    return {HELP_PANELS.begin(), HELP_PANELS.end()};
}

TEST(HelpLibraryTest, ReadsPanelsWithTitlesAndBodies) {
    const auto library = parseHelpLibrary(libraryWith(allPanels()));
    ASSERT_TRUE(library);
    EXPECT_EQ(library->size(), HELP_PANELS.size());
    EXPECT_EQ(library->at(126).title, "Title 126");
    // The blank line between the paragraphs stays in the body, while the blank lines around it are
    // cut.
    EXPECT_EQ(library->at(126).body, "First paragraph.\n\nSecond paragraph.");
}

TEST(HelpLibraryTest, RefusesALibraryThatLacksAPanelOrIsNotOne) {
    std::vector<std::uint32_t> panels = allPanels();
    // The library lacks only its last panel and is refused as a whole. That is what lets the other
    // tests call at() with a number from HELP_PANELS once parsing has succeeded.
    panels.pop_back();
    EXPECT_FALSE(parseHelpLibrary(libraryWith(panels)));
    EXPECT_FALSE(parseHelpLibrary("garbage before any panel\n" + libraryWith(allPanels())));
    EXPECT_FALSE(parseHelpLibrary(""));
}

TEST(HelpLibraryTest, TheShippedLibraryHoldsEveryPanel) {
    std::ifstream file(STASHPAD_HELP_LIBRARY, std::ios::binary);
    ASSERT_TRUE(file) << STASHPAD_HELP_LIBRARY;
    std::ostringstream text;
    text << file.rdbuf();
    const auto library = parseHelpLibrary(text.str());
    ASSERT_TRUE(library);
    for (std::uint32_t panel : HELP_PANELS) {
        EXPECT_GT(library->at(panel).body.size(), 80u) << "panel " << panel << " says little";
    }
}

TEST(HelpLibraryTest, TheGeneralHelpTellsHowTextsFareOnTheClipboard) {
    std::ifstream file(STASHPAD_HELP_LIBRARY, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    const auto library = parseHelpLibrary(text.str());
    ASSERT_TRUE(library);
    const std::string& general = library->at(100).body;
    // The help must not promise that a text comes back byte for byte, so the phrase itself is
    // forbidden and the two exceptions must be named.
    EXPECT_EQ(general.find("every byte"), std::string::npos) << "line ends and NUL bytes change";
    EXPECT_NE(general.find("line feed (LF)"), std::string::npos);
    EXPECT_NE(general.find("NUL byte"), std::string::npos);
}

// A file that cannot be opened leaves the text empty, and the parser refuses an empty text, so the
// caller gets no library and its ASSERT_TRUE stops the test.
std::optional<HelpLibrary> shippedLibrary() {
    std::ifstream file(STASHPAD_HELP_LIBRARY, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return parseHelpLibrary(text.str());
}

// The list items of General Help's topics.
std::vector<std::string> generalTopics(const HelpLibrary& library) {
    const std::vector<HelpBlock> blocks = helpBlocks(library.at(HELP_PANEL_GENERAL).body);
    auto block = std::find_if(blocks.begin(), blocks.end(),
                              [](const HelpBlock& b) { return b.text.starts_with("Topics"); });
    std::vector<std::string> items;
    // Starts at the block after the heading and stops at the first that is no list item. Without a
    // heading the iterator stays at the end, where adding one would be undefined, and the list
    // comes back empty.
    for (block = block == blocks.end() ? block : block + 1;
         block != blocks.end() && block->kind == HelpBlock::Kind::ListItem; ++block) {
        items.push_back(block->text);
    }
    return items;
}

// Every topic that General Help lists leads to a panel of its own.
TEST(HelpLibraryTest, TheGeneralTopicsLeadToTheirPanels) {
    const auto library = shippedLibrary();
    ASSERT_TRUE(library);
    std::vector<std::uint32_t> panels;
    for (const std::string& item : generalTopics(*library)) {
        const auto topic = helpTopicOf(*library, item);
        ASSERT_TRUE(topic) << item;
        panels.push_back(topic->panel);
    }
    // The order counts too: the vector holds the panels as General Help lists them, one for each
    // item.
    EXPECT_EQ(panels, (std::vector<std::uint32_t>{31, 101, 32776, 142, 108, 113, 71, 119, 130, 77,
                                                  200, 140, 141, 126, 143, 144}));
}

// From General Help's topics every other panel of the library is one click
// away.
TEST(HelpLibraryTest, TheGeneralTopicsLinkEveryPanel) {
    const auto library = shippedLibrary();
    ASSERT_TRUE(library);
    std::set<std::uint32_t> linked;
    for (const std::string& item : generalTopics(*library)) {
        for (const HelpLink& link : helpLinksOf(*library, item)) {
            linked.insert(link.panel);
        }
    }
    for (const auto& [number, panel] : *library) {
        // General Help is the page that holds the topics, so it need not link to itself.
        if (number != HELP_PANEL_GENERAL) {
            EXPECT_TRUE(linked.contains(number))
                << "panel " << number << " (" << panel.title << ") is not among the topics";
        }
    }
}

using Kind = HelpBlock::Kind;

struct BlocksCase {
    const char* what;
    std::string_view body;
    std::vector<std::pair<Kind, std::string>> blocks;
};

class HelpBlocksTest : public ::testing::TestWithParam<BlocksCase> {};

TEST_P(HelpBlocksTest, JoinsLinesIntoParagraphsAndListItems) {
    std::vector<std::pair<Kind, std::string>> blocks;
    for (const HelpBlock& block : helpBlocks(GetParam().body)) {
        blocks.emplace_back(block.kind, block.text);
    }
    EXPECT_EQ(blocks, GetParam().blocks) << GetParam().what;
}

// A line break inside a block becomes one space, and spaces at line ends go. An indented line
// carries a list item on, while an unindented one ends the list and opens a paragraph. A dash
// starts an item only with a space after it, so "-" is a paragraph and "- " an item with no text.
INSTANTIATE_TEST_SUITE_P(
    Cases, HelpBlocksTest,
    ::testing::Values(BlocksCase{"lines of a paragraph join",
                                 "One\nline.  \n\nTwo.",
                                 {{Kind::Paragraph, "One line."}, {Kind::Paragraph, "Two."}}},
                      BlocksCase{"a list between paragraphs",
                                 "Choose:\n- first\n  continued\n- second\nAfter it.\nStill after.",
                                 {{Kind::Paragraph, "Choose:"},
                                  {Kind::ListItem, "first continued"},
                                  {Kind::ListItem, "second"},
                                  {Kind::Paragraph, "After it. Still after."}}},
                      BlocksCase{"an indented line after a blank line starts a paragraph",
                                 "- item\n\n  indented",
                                 {{Kind::ListItem, "item"}, {Kind::Paragraph, "indented"}}},
                      BlocksCase{"CR LF line ends",
                                 "a\r\nb\r\n\r\nc",
                                 {{Kind::Paragraph, "a b"}, {Kind::Paragraph, "c"}}},
                      BlocksCase{"a bare dash and an empty item",
                                 "-\n- ",
                                 {{Kind::Paragraph, "-"}, {Kind::ListItem, ""}}},
                      BlocksCase{"nothing", "\n\n", {}}));

struct TopicCase {
    std::string_view item;
    std::optional<std::uint32_t> panel;
    std::size_t titleLength;
};

class HelpTopicTest : public ::testing::TestWithParam<TopicCase> {};

TEST_P(HelpTopicTest, FindsThePanelAnItemStartsWith) {
    // One title begins with another: "Mode menu: ..." must give panel 1 and not 2.
    const HelpLibrary library{{1, {"Mode menu", "."}}, {2, {"Mode", "."}}, {3, {"Edit", "."}}};
    const std::optional<HelpTopic> topic = helpTopicOf(library, GetParam().item);
    ASSERT_EQ(topic ? std::optional(topic->panel) : std::nullopt, GetParam().panel)
        << GetParam().item;
    if (topic) {
        EXPECT_EQ(topic->titleLength, GetParam().titleLength);
    }
}

// In these cases a title counts if the item ends there or a colon or full stop follows. "Mode
// menus" fits neither title: after "Mode menu" comes a letter, and after "Mode" a space.
INSTANTIATE_TEST_SUITE_P(Cases, HelpTopicTest,
                         ::testing::Values(TopicCase{"Mode menu: Sliding, Fixed", 1, 9},
                                           TopicCase{"Mode. The rest", 2, 4},
                                           TopicCase{"Edit", 3, 4},
                                           TopicCase{"Mode menus", std::nullopt, 0},
                                           TopicCase{"Editing text", std::nullopt, 0},
                                           TopicCase{"", std::nullopt, 0}));

struct LinksCase {
    const char* what;
    std::string_view item;
    // Each link is a panel, the offset of its title in the item and the title's length.
    std::vector<HelpLink> links;
};

class HelpLinksTest : public ::testing::TestWithParam<LinksCase> {};

TEST_P(HelpLinksTest, LinksTheTitleAnItemStartsWithAndTheTitlesItNames) {
    const HelpLibrary library{{1, {"Mode menu", "."}},       {2, {"Sliding mode", "."}},
                              {3, {"Fixed mode", "."}},      {4, {"LPT1, LPT2", "."}},
                              {5, {"Save as file...", "."}}, {6, {"Save", "."}}};
    EXPECT_EQ(helpLinksOf(library, GetParam().item), GetParam().links) << GetParam().what;
}

// In the first case "Mode menu" fills offsets 0 to 8, so after the colon and a space "Sliding
// mode" starts at 11 and, being 12 long, ends before the comma at 23; "Fixed mode" follows at 25.
// Titles are matched whole, so "LPT1, LPT2" is one link despite its comma, "Save as file..." is
// not taken for "Save", and "Fixed mode and more" links nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, HelpLinksTest,
    ::testing::Values(LinksCase{"the titles after the colon",
                                "Mode menu: Sliding mode, Fixed mode",
                                {{1, 0, 9}, {2, 11, 12}, {3, 25, 10}}},
                      LinksCase{"a title with a comma, and a title followed by a full stop",
                                "Mode menu: LPT1, LPT2, Save as file....",
                                {{1, 0, 9}, {4, 11, 10}, {5, 23, 15}}},
                      LinksCase{"words that are no title, and a title followed by more words",
                                "Mode menu: Append mode, Fixed mode and more, Save",
                                {{1, 0, 9}, {6, 45, 4}}},
                      LinksCase{
                          "no colon after the first title", "Mode menu. Fixed mode", {{1, 0, 9}}},
                      LinksCase{"an item that starts with no title", "Menus: Fixed mode", {}}));

struct ItemCase {
    std::uint32_t item;
    std::optional<std::uint32_t> panel;
};

class HelpSubtableTest : public ::testing::TestWithParam<ItemCase> {};

TEST_P(HelpSubtableTest, MapsItemsToPanels) {
    EXPECT_EQ(helpPanelForItem(GetParam().item), GetParam().panel);
}

// The lookup takes one step: 107 gives 32776 and is not led on to 100, which is the panel for item
// 32776. An item without a panel, such as 135, gives nullopt.
INSTANTIATE_TEST_SUITE_P(Cases, HelpSubtableTest,
                         ::testing::Values(ItemCase{104, 102}, ItemCase{122, 121},
                                           ItemCase{203, 202}, ItemCase{127, 100},
                                           ItemCase{107, 32776}, ItemCase{32776, 100},
                                           ItemCase{135, std::nullopt}, ItemCase{72, 71},
                                           ItemCase{79, 77}));

TEST(HelpSubtableTest, EveryPanelItNamesIsInTheLibrary) {
    for (const HelpSubtableEntry& entry : HELP_SUBTABLE) {
        EXPECT_NE(std::find(HELP_PANELS.begin(), HELP_PANELS.end(), entry.panel), HELP_PANELS.end())
            << entry.panel;
    }
}

}  // namespace
}  // namespace stashpad
