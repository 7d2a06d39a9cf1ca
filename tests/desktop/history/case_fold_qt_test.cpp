// SPDX-License-Identifier: GPL-3.0-or-later
// The core's case folding is Qt's: the table it carries folds every code
// point as QChar::toCaseFolded does (the table is made from Qt by
// scripts/case_fold_table.cpp), so that moving it out of Qt changed no
// search.

#include <QChar>

#include <gtest/gtest.h>

#include "history/case_fold.h"

namespace stashpad::testing {
namespace {

TEST(CaseFoldQtTest, EveryCodePointFoldsAsQtFoldsIt) {
    int differ = 0;
    for (char32_t point = 0; point <= 0x10FFFF; ++point) {
        const char32_t expected = QChar::toCaseFolded(point);
        if (history::foldCodePoint(point) != expected && ++differ <= 10) {
            ADD_FAILURE() << std::hex << "U+" << static_cast<unsigned>(point) << " folds to U+"
                          << static_cast<unsigned>(history::foldCodePoint(point)) << ", Qt: U+"
                          << static_cast<unsigned>(expected);
        }
    }
    EXPECT_EQ(differ, 0);
}

}  // namespace
}  // namespace stashpad::testing
