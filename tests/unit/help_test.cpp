#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "help/help_library.h"
#include "help_tables.h"

namespace stashpad {
namespace {

std::string libraryWith(const std::vector<std::uint32_t>& panels) {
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
    EXPECT_EQ(library->at(126).body, "First paragraph.\n\nSecond paragraph.");
}

TEST(HelpLibraryTest, RefusesALibraryThatLacksAPanelOrIsNotOne) {
    std::vector<std::uint32_t> panels = allPanels();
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

struct ItemCase {
    std::uint32_t item;
    std::optional<std::uint32_t> panel;
};

class HelpSubtableTest : public ::testing::TestWithParam<ItemCase> {};

TEST_P(HelpSubtableTest, MapsItemsToPanels) {
    EXPECT_EQ(helpPanelForItem(GetParam().item), GetParam().panel);
}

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
