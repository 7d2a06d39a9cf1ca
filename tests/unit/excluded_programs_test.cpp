// SPDX-License-Identifier: GPL-3.0-or-later
// The list of ExcludedPrograms and how an owner's WM_CLASS is matched to it.

#include "clipboard/excluded_programs.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace stashpad {
namespace {

// Checks the two steps that decide whether a copy comes from an excluded program. The first splits
// the comma-separated setting into names, and the second compares those names with the two class
// strings of the clipboard's owner. The match cases start from the raw list, so they run through
// both steps as the strings would in use.
struct ParseCase {
    std::string list;
    std::vector<std::string> names;
};

class ExcludedProgramsParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ExcludedProgramsParseTest, TheListGivesItsNames) {
    EXPECT_EQ(parseExcludedPrograms(GetParam().list), GetParam().names) << GetParam().list;
}

// Blanks and tabs are trimmed around a name but kept inside it, as in "Bit Warden". Entries with
// nothing left are dropped; an empty name could otherwise match an owner without a class.
INSTANTIATE_TEST_SUITE_P(Lists, ExcludedProgramsParseTest,
                         ::testing::Values(ParseCase{"", {}}, ParseCase{" , ,", {}},
                                           ParseCase{"keepassxc", {"keepassxc"}},
                                           ParseCase{"keepassxc,bitwarden",
                                                     {"keepassxc", "bitwarden"}},
                                           ParseCase{" keepassxc ,\tbitwarden\t, 1password ",
                                                     {"keepassxc", "bitwarden", "1password"}},
                                           ParseCase{"org.keepassxc.KeePassXC,,Bit Warden",
                                                     {"org.keepassxc.KeePassXC", "Bit Warden"}}));

struct MatchCase {
    std::string list;
    std::string instance;
    std::string className;
    bool excluded;
};

class ExcludedProgramsMatchTest : public ::testing::TestWithParam<MatchCase> {};

// One matching string is enough, whichever of the two it is. Names are compared whole: "keepass"
// does not exclude "keepassxc", and "bitwarden" does not exclude "bitwarden-desktop". An owner
// with two empty strings matches nothing in the list.
TEST_P(ExcludedProgramsMatchTest, EitherClassStringMatchesWithoutCase) {
    const MatchCase& c = GetParam();
    EXPECT_EQ(isExcludedProgram(parseExcludedPrograms(c.list), c.instance, c.className), c.excluded)
        << c.list << " / " << c.instance << " / " << c.className;
}

INSTANTIATE_TEST_SUITE_P(
    Owners, ExcludedProgramsMatchTest,
    ::testing::Values(MatchCase{"", "keepassxc", "KeePassXC", false},
                      MatchCase{"keepassxc", "keepassxc", "KeePassXC", true},
                      MatchCase{"KEEPASSXC", "other", "keepassxc", true},
                      MatchCase{"org.keepassxc.KeePassXC", "keepassxc", "org.keepassxc.KeePassXC",
                                true},
                      MatchCase{"org.keepassxc.keepassxc", "ORG.KEEPASSXC.KEEPASSXC", "", true},
                      MatchCase{" bitwarden , 1password ", "1Password", "1Password", true},
                      MatchCase{"bitwarden", "bitwarden-desktop", "Bitwarden Desktop", false},
                      MatchCase{"keepass", "keepassxc", "KeePassXC", false},
                      MatchCase{"xterm", "", "", false}));

}  // namespace
}  // namespace stashpad
