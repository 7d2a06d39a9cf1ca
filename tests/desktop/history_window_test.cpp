// The history window on Qt's offscreen platform, over an in-memory history
// that answers later, as the real one does from its thread.

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "offscreen_application.h"
#include "qt/clip_viewer.h"
#include "qt/qt_history_window.h"

namespace stashpad::testing {
namespace {

using qt::HistoryLine;
using qt::QtHistoryWindow;

// Works byte by byte, which is enough for the ASCII texts here. The lambda takes unsigned char
// because tolower is undefined for negative values other than EOF.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Newest first; each answer comes from the event loop.
class MemoryHistory : public qt::HistorySource {
public:
    struct Entry {
        std::int64_t id;
        std::string text;
    };
    // The matches are collected at the time of the call and only their delivery is put off, so a
    // late answer shows the entries as they were when asked. An empty filter matches every entry,
    // up to the limit.
    void search(std::string filter, int limit,
                std::function<void(std::vector<HistoryLine>)> done) override {
        ++searches;
        std::vector<HistoryLine> lines;
        for (const Entry& entry : entries) {
            if (static_cast<int>(lines.size()) < limit &&
                lower(entry.text).find(lower(filter)) != std::string::npos) {
                // Only the first line goes into the list: "Meeting notes\r\nroom 4" is cut at the
                // '\r'. Without one, find gives npos and substr keeps the whole text.
                lines.push_back({entry.id, 1'700'000'000'000, "Editor",
                                 entry.text.substr(0, entry.text.find('\r'))});
            }
        }
        auto answer = [done = std::move(done), lines] { done(lines); };
        if (holdAnswers) {
            held.push_back(std::move(answer));
        } else {
            // A zero timer fires from the event loop, so the window never gets its answer inside
            // its own call to search.
            QTimer::singleShot(0, std::move(answer));
        }
    }
    // An id that is not among the entries is answered with a null pointer, not left unanswered.
    void fetchText(std::int64_t id,
                   std::function<void(std::shared_ptr<const std::string>)> done) override {
        std::shared_ptr<const std::string> text;
        for (const Entry& entry : entries) {
            if (entry.id == id) {
                text = std::make_shared<const std::string>(entry.text);
            }
        }
        QTimer::singleShot(0, [done = std::move(done), text] { done(text); });
    }
    // Takes effect at once, so a search made right after it no longer finds the entry.
    void remove(std::int64_t id) override {
        std::erase_if(entries, [id](const Entry& entry) { return entry.id == id; });
    }

    // Kept newest first by whoever fills it; search keeps this order and does not sort.
    std::vector<Entry> entries;
    int searches = 0;
    bool holdAnswers = false;  // searches wait in `held` to be answered
    std::vector<std::function<void()>> held;
};

class HistoryWindowTest : public ::testing::Test, public WithApplication {
protected:
    // Each test starts with the window open, its first search answered and the newest entry
    // chosen.
    HistoryWindowTest() {
        history.entries = {
            {3, "Meeting notes\r\nroom 4"}, {2, "git log --oneline"}, {1, "NOTES for later"}};
        window = std::make_unique<QtHistoryWindow>(
            history, QtHistoryWindow::Hooks{
                         .putOnClipboard = [this](auto text) { onClipboard.push_back(*text); },
                         .putIntoActiveClip = [this](auto text) { intoClip.push_back(*text); },
                     });
        window->open();
        settle();
    }
    // Several rounds, because one answer can lead to the next request: the list arrives, then the
    // text of the chosen entry is fetched, each through a timer of its own.
    void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
    }
    QLineEdit* filter() { return window->findChild<QLineEdit*>(QStringLiteral("filter")); }
    QTreeWidget* list() { return window->findChild<QTreeWidget*>(QStringLiteral("entries")); }
    // Column 2 holds the first line of the entry's text.
    std::vector<std::string> shownLines() {
        std::vector<std::string> lines;
        for (int i = 0; i < list()->topLevelItemCount(); ++i) {
            lines.push_back(list()->topLevelItem(i)->text(2).toStdString());
        }
        return lines;
    }
    std::string shownText() {
        const auto* viewer = window->findChild<qt::ClipViewer*>(QStringLiteral("entryText"));
        return std::string(viewer->text());
    }

    MemoryHistory history;
    std::vector<std::string> onClipboard;
    std::vector<std::string> intoClip;
    // Declared last and so destroyed first, while the history it refers to and the vectors its
    // hooks fill are still there.
    std::unique_ptr<QtHistoryWindow> window;
};

TEST_F(HistoryWindowTest, ListsNewestFirstAndShowsTheChosenEntryWhole) {
    EXPECT_EQ(shownLines(),
              (std::vector<std::string>{"Meeting notes", "git log --oneline", "NOTES for later"}));
    EXPECT_EQ(shownText(), "Meeting notes\r\nroom 4");
    // The key goes to the filter field, yet it moves the choice in the list, so the user need not
    // leave the field.
    QTest::keyClick(filter(), Qt::Key_Down);
    settle();
    EXPECT_EQ(shownText(), "git log --oneline");
}

TEST_F(HistoryWindowTest, TypingFiltersInAnyCase) {
    QTest::keyClicks(filter(), QStringLiteral("notes"));
    settle();
    EXPECT_EQ(shownLines(), (std::vector<std::string>{"Meeting notes", "NOTES for later"}));
    // Added to what is already typed, which makes the filter "notesx".
    QTest::keyClicks(filter(), QStringLiteral("x"));
    settle();
    EXPECT_TRUE(shownLines().empty());
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("status"))->text().toStdString(),
              "Nothing matches.");
}

TEST_F(HistoryWindowTest, OnlyTheNewestSearchIsShownWhateverTheOrderOfAnswers) {
    // Set only now, after the constructor's own search was answered, so that `held` gets just the
    // searches for "g", "gi" and "git".
    history.holdAnswers = true;
    QTest::keyClicks(filter(), QStringLiteral("git"));
    ASSERT_EQ(history.held.size(), 3u) << "each key searches";
    // The newest answers first, the older ones after it.
    for (auto answer = history.held.rbegin(); answer != history.held.rend(); ++answer) {
        (*answer)();
    }
    // The answer for "g" comes last and has two lines, as "Meeting notes" contains a g too. Had it
    // been shown, the list would differ from the single line for "git". The held answers run
    // directly, so no settle is needed.
    EXPECT_EQ(shownLines(), std::vector<std::string>{"git log --oneline"});
}

TEST_F(HistoryWindowTest, EnterPutsOnTheClipboardAndCtrlEnterIntoTheActiveClip) {
    QTest::keyClick(filter(), Qt::Key_Down);
    QTest::keyClick(filter(), Qt::Key_Return);
    settle();
    EXPECT_EQ(onClipboard, std::vector<std::string>{"git log --oneline"});
    EXPECT_TRUE(intoClip.empty());
    EXPECT_FALSE(window->isVisible()) << "choosing closes the window";

    // Opened again, the window has the newest entry chosen, not the one picked before; hence the
    // meeting notes below, with their line break intact.
    window->open();
    settle();
    QTest::keyClick(filter(), Qt::Key_Return, Qt::ControlModifier);
    settle();
    EXPECT_EQ(intoClip, std::vector<std::string>{"Meeting notes\r\nroom 4"});
}

TEST_F(HistoryWindowTest, DeleteInTheListRemovesTheEntryAndEscapeCloses) {
    // The key is meant for the list, as in the filter field Delete would be an editing key.
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_Delete);
    settle();
    // The entry is gone from the source itself, and the next line checks that the window's list
    // follows.
    EXPECT_EQ(history.entries.size(), 2u);
    EXPECT_EQ(shownLines(), (std::vector<std::string>{"git log --oneline", "NOTES for later"}));
    QTest::keyClick(list(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

}  // namespace
}  // namespace stashpad::testing
