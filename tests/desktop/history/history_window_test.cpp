// SPDX-License-Identifier: GPL-3.0-or-later
// The history window on Qt's offscreen platform, over an in-memory history
// that answers later, as the real one does from its thread.

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "fakes/fake_program.h"
#include "offscreen_application.h"
#include "qt/history/qt_history.h"
#include "qt/history/qt_history_window.h"
#include "qt/pane/clip_viewer.h"

namespace stashpad::testing {
namespace {

using qt::HistoryLine;
using qt::QtHistoryWindow;

// Lowers byte by byte. The lambda takes unsigned char because std::tolower is undefined for
// negative values, which a plain char above 127 can be.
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
    void search(std::string filter, int limit,
                std::function<void(std::vector<HistoryLine>)> done) override {
        // Counted for held answers too, so a test can tell how many searches the window asked for.
        ++searches;
        std::vector<HistoryLine> lines;
        // The entries are kept newest first and the lines follow that order, so the limit drops
        // the oldest. An empty filter is found in every text and lists them all.
        for (const Entry& entry : entries) {
            if (static_cast<int>(lines.size()) < limit &&
                lower(entry.text).find(lower(filter)) != std::string::npos) {
                // The line shown ends before the first '\r': "Meeting notes\r\nroom 4" gives
                // "Meeting notes". With no '\r', find returns npos and substr takes the whole
                // text.
                lines.push_back({entry.id, 1'700'000'000'000, "Editor",
                                 entry.text.substr(0, entry.text.find('\r'))});
            }
        }
        // The lines are gathered when the search is asked, not when it is answered. A held answer
        // therefore gives the entries as they were then, which the tests of late answers depend
        // on.
        auto answer = [done = std::move(done), lines] { done(lines); };
        if (holdAnswers) {
            held.push_back(std::move(answer));
        } else {
            QTimer::singleShot(0, std::move(answer));
        }
    }
    // An id that is not there gives a null pointer. Texts are answered from the event loop even
    // while `holdAnswers` holds the searches back.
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
    // Takes effect at once and does not call the watcher, so what the window shows after a
    // deletion is its own doing.
    void remove(std::int64_t id) override {
        std::erase_if(entries, [id](const Entry& entry) { return entry.id == id; });
    }
    void watch(std::function<void()> changed) override { changed_ = std::move(changed); }

    // Another program copied `text`: it is the newest entry, and the
    // window is told.
    void copied(std::int64_t id, std::string text) {
        // The entry goes in before the window is told, because a search started inside the
        // callback gathers its lines right away and must find it.
        entries.insert(entries.begin(), {id, std::move(text)});
        if (changed_) {
            changed_();
        }
    }

    std::vector<Entry> entries;
    int searches = 0;
    bool holdAnswers = false;  // searches wait in `held` to be answered
    std::vector<std::function<void()>> held;

private:
    std::function<void()> changed_;
};

// Every test starts with the window open on three entries and its first search answered. Tests
// then send keys to its widgets, call settle() to let answers arrive, and read the result back
// from the widgets.
class HistoryWindowTest : public ::testing::Test, public WithApplication {
protected:
    HistoryWindowTest() {
        history.entries = {
            {3, "Meeting notes\r\nroom 4"}, {2, "git log --oneline"}, {1, "NOTES for later"}};
        window = std::make_unique<QtHistoryWindow>(history, program, QtHistoryWindow::Hooks{});
        window->open();
        settle();
    }
    // Several passes, as one answer can lead to another request: the search fills the list, the
    // chosen entry's text is then fetched, and each answer comes from a timer of its own.
    void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
    }
    // The widgets are found by object name, so renaming them in the window makes these lookups
    // return null.
    QLineEdit* filter() { return window->findChild<QLineEdit*>(QStringLiteral("filter")); }
    QTreeWidget* list() { return window->findChild<QTreeWidget*>(QStringLiteral("entries")); }
    std::vector<std::string> shownLines() {
        std::vector<std::string> lines;
        for (int i = 0; i < list()->topLevelItemCount(); ++i) {
            // Column 2 holds the entry's first line.
            lines.push_back(list()->topLevelItem(i)->text(2).toStdString());
        }
        return lines;
    }
    std::string status() {
        return window->findChild<QLabel*>(QStringLiteral("status"))->text().toStdString();
    }
    // The entry's id is kept as user data on column 0. With no current item the result is 0, which
    // no entry in these tests has as its id.
    std::int64_t currentId() {
        const QTreeWidgetItem* item = list()->currentItem();
        return item != nullptr ? item->data(0, Qt::UserRole).toLongLong() : 0;
    }
    // The entry at the top of the list's view.
    std::string topInView() {
        const QTreeWidgetItem* item = list()->itemAt(QPoint(0, 0));
        return item != nullptr ? item->text(2).toStdString() : std::string();
    }
    std::string shownText() {
        const auto* viewer = window->findChild<qt::ClipViewer*>(QStringLiteral("entryText"));
        return std::string(viewer->text());
    }

    // The program, which is given the texts chosen.
    struct Program : fakes::FakeProgram {
        // Sorts the chosen texts by where they were to go, so a test can check that one list got
        // the text and the other stayed empty.
        void useHistoryText(std::shared_ptr<const std::string> text, bool intoActiveClip) override {
            (intoActiveClip ? intoClip : onClipboard).push_back(*text);
        }
        std::vector<std::string> onClipboard;
        std::vector<std::string> intoClip;
    };

    // The order matters: the window is given the history and the program, so it is declared after
    // them and destroyed before them.
    MemoryHistory history;
    Program program;
    std::vector<std::string>& onClipboard = program.onClipboard;
    std::vector<std::string>& intoClip = program.intoClip;
    std::unique_ptr<QtHistoryWindow> window;
};

TEST_F(HistoryWindowTest, ListsNewestFirstAndShowsTheChosenEntryWhole) {
    EXPECT_EQ(shownLines(),
              (std::vector<std::string>{"Meeting notes", "git log --oneline", "NOTES for later"}));
    // The newest entry is chosen on opening, without a key. Its whole text is shown, the second
    // line included, while the list has only the first.
    EXPECT_EQ(shownText(), "Meeting notes\r\nroom 4");
    QTest::keyClick(filter(), Qt::Key_Down);
    settle();
    EXPECT_EQ(shownText(), "git log --oneline");
}

TEST_F(HistoryWindowTest, TypingFiltersInAnyCase) {
    QTest::keyClicks(filter(), QStringLiteral("notes"));
    settle();
    EXPECT_EQ(shownLines(), (std::vector<std::string>{"Meeting notes", "NOTES for later"}));
    // The key adds to what is typed, so the filter is now "notesx", which no entry holds.
    QTest::keyClicks(filter(), QStringLiteral("x"));
    settle();
    EXPECT_TRUE(shownLines().empty());
    EXPECT_EQ(status(), "Nothing matches.");
}

TEST_F(HistoryWindowTest, OnlyTheNewestSearchIsShownWhateverTheOrderOfAnswers) {
    // Set only now, after the fixture's own search was answered, so `held` has just the searches
    // for "g", "gi" and "git".
    history.holdAnswers = true;
    QTest::keyClicks(filter(), QStringLiteral("git"));
    ASSERT_EQ(history.held.size(), 3u) << "each key searches";
    // The newest answers first, the older ones after it.
    for (auto answer = history.held.rbegin(); answer != history.held.rend(); ++answer) {
        (*answer)();
    }
    EXPECT_EQ(shownLines(), std::vector<std::string>{"git log --oneline"});
}

TEST_F(HistoryWindowTest, EnterPutsOnTheClipboardAndCtrlEnterIntoTheActiveClip) {
    QTest::keyClick(filter(), Qt::Key_Down);
    QTest::keyClick(filter(), Qt::Key_Return);
    settle();
    EXPECT_EQ(onClipboard, std::vector<std::string>{"git log --oneline"});
    EXPECT_TRUE(intoClip.empty());
    EXPECT_FALSE(window->isVisible()) << "choosing closes the window";

    // Opening again starts from the newest entry, not from the one chosen last time, so Ctrl+Enter
    // gives "Meeting notes".
    window->open();
    settle();
    QTest::keyClick(filter(), Qt::Key_Return, Qt::ControlModifier);
    settle();
    EXPECT_EQ(intoClip, std::vector<std::string>{"Meeting notes\r\nroom 4"});
}

TEST_F(HistoryWindowTest, EnterTypedBeforeTheFilterAnswersTakesWhatMatches) {
    history.holdAnswers = true;
    QTest::keyClicks(filter(), QStringLiteral("later"));
    // Enter comes while the list still shows the unfiltered entries, with "Meeting notes" chosen.
    // Taking that at once would give a text the user did not ask for, so the window waits for the
    // filter's answer.
    QTest::keyClick(filter(), Qt::Key_Return);
    EXPECT_TRUE(onClipboard.empty()) << "the list does not show the filter's entries yet";
    for (auto& answer : history.held) {
        answer();
    }
    settle();
    EXPECT_EQ(onClipboard, std::vector<std::string>{"NOTES for later"});

    // Closed meanwhile, the window takes nothing.
    window->open();
    settle();
    // Drops the searches already held, the one from opening included, so the loop below answers
    // only those for "git".
    history.held.clear();
    QTest::keyClicks(filter(), QStringLiteral("git"));
    QTest::keyClick(filter(), Qt::Key_Return, Qt::ControlModifier);
    // Escape closes the window while the Ctrl+Enter is still waiting. The answers that follow must
    // not carry it out.
    QTest::keyClick(filter(), Qt::Key_Escape);
    for (auto& answer : history.held) {
        answer();
    }
    settle();
    EXPECT_TRUE(intoClip.empty());
}

TEST_F(HistoryWindowTest, DeleteInTheListRemovesTheEntryAndEscapeCloses) {
    // Delete must reach the list, since in the filter it is an editing key.
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_Delete);
    settle();
    EXPECT_EQ(history.entries.size(), 2u);
    EXPECT_EQ(shownLines(), (std::vector<std::string>{"git log --oneline", "NOTES for later"}));
    QTest::keyClick(list(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(HistoryWindowTest, ACopyAppearsAtOnceAndTheChosenEntryStaysChosen) {
    QTest::keyClick(filter(), Qt::Key_Down);
    settle();
    // Entry 2 is chosen, not the newest, so a window that went back to the top with each copy
    // would be noticed below.
    ASSERT_EQ(currentId(), 2);
    history.copied(4, "fresh copy");
    settle();
    EXPECT_EQ(shownLines(), (std::vector<std::string>{"fresh copy", "Meeting notes",
                                                      "git log --oneline", "NOTES for later"}));
    EXPECT_EQ(currentId(), 2);
    EXPECT_EQ(shownText(), "git log --oneline");
    EXPECT_EQ(topInView(), "fresh copy") << "a list at its top shows what comes in";
    EXPECT_EQ(status(), "4 entries.");

    // Under a filter, only what matches comes in.
    QTest::keyClicks(filter(), QStringLiteral("notes"));
    settle();
    // Two copies come in under the filter, and only the second matches.
    history.copied(5, "not this one");
    history.copied(6, "more NOTES");
    settle();
    EXPECT_EQ(shownLines(),
              (std::vector<std::string>{"more NOTES", "Meeting notes", "NOTES for later"}));
    // Entry 2 does not match "notes", so the choice passed to the first match, entry 3. The newer
    // match arriving above it leaves it chosen.
    EXPECT_EQ(currentId(), 3);
}

TEST_F(HistoryWindowTest, AScrolledListKeepsItsViewWhenCopiesCome) {
    // Enough entries that the list has to scroll, with ids falling from 300 so that they are
    // newest first.
    history.entries.clear();
    for (int id = 300; id >= 1; --id) {
        history.entries.push_back({id, "entry " + std::to_string(id)});
    }
    window->open();
    settle();
    list()->setFocus();
    // Sixty steps down from entry 300 and five back up leave entry 245 chosen, a few rows above
    // the bottom of the view.
    for (int i = 0; i < 60; ++i) {
        QTest::keyClick(list(), Qt::Key_Down);
    }
    // The chosen entry off the view's edge, where keeping it in view would
    // move the view anyway.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(list(), Qt::Key_Up);
    }
    settle();
    const std::int64_t chosen = currentId();
    // The top row is remembered by its text, since two new rows above it change its index but not
    // what it says.
    const std::string top = topInView();
    ASSERT_NE(top, "entry 300") << "the list is scrolled";
    history.copied(301, "entry 301");
    history.copied(302, "entry 302");
    settle();
    EXPECT_EQ(shownLines().front(), "entry 302");
    EXPECT_EQ(currentId(), chosen);
    EXPECT_EQ(topInView(), top);
}

TEST_F(HistoryWindowTest, CopiesComingFastAskOneSearchAtATime) {
    history.holdAnswers = true;
    // The fixture's opening has already searched, so the tests below count from here.
    const int before = history.searches;
    // The first copy starts a search that finds only copy 10 among the new ones. The nine after it
    // come while that search is unanswered, and start none of their own.
    for (int id = 10; id < 20; ++id) {
        history.copied(id, "copy " + std::to_string(id));
    }
    EXPECT_EQ(history.searches, before + 1) << "one search while none is waiting";
    history.held.back()();
    EXPECT_EQ(history.searches, before + 2) << "and one for the copies that came meanwhile";
    // No copy came after the second search was asked, so its answer starts no third. It was
    // gathered with all ten copies in place, which is why copy 19 leads the list.
    history.held.back()();
    EXPECT_EQ(history.searches, before + 2);
    EXPECT_EQ(shownLines().front(), "copy 19");
}

TEST_F(HistoryWindowTest, TheCountSaysHowManyEntriesShow) {
    EXPECT_EQ(status(), "3 entries.");
    const struct {
        const char* filter;
        const char* status;
    } cases[] = {{"notes", "2 entries."}, {"git", "1 entry."}, {"none such", "Nothing matches."}};
    for (const auto& c : cases) {
        filter()->setText(QString::fromUtf8(c.filter));
        settle();
        EXPECT_EQ(status(), c.status) << c.filter;
    }
    filter()->clear();
    settle();
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_Delete);
    // There is no settle() before this check, so the count has to change while the key is handled
    // and cannot wait for a new search.
    EXPECT_EQ(status(), "2 entries.") << "a deletion counts at once";
}

TEST_F(HistoryWindowTest, DownFromTheFilterGoesIntoTheListWhereDeleteRemoves) {
    // All three entries contain an "o" in some case, so the list stays whole and Down leads to the
    // second of them.
    QTest::keyClicks(filter(), QStringLiteral("o"));
    settle();
    QTest::keyClick(filter(), Qt::Key_Down);
    settle();
    EXPECT_TRUE(list()->hasFocus());
    EXPECT_EQ(shownText(), "git log --oneline");
    // Sent to whatever widget has the focus, as a real key press would be, so it shows where Down
    // has led.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    settle();
    EXPECT_EQ(filter()->text().toStdString(), "o") << "the filter keeps its text";
    EXPECT_EQ(shownLines(), (std::vector<std::string>{"Meeting notes", "NOTES for later"}));
}

// The window over the real history, its database on a thread of its own.
class HistoryWindowOverTheHistory : public ::testing::Test, public WithApplication {
protected:
    // The 200 copies are recorded before the window opens, so "older copy 199" is the newest it
    // can list at first.
    HistoryWindowOverTheHistory() {
        for (int n = 0; n < 200; ++n) {
            history.record(std::make_shared<const std::string>("older copy " + std::to_string(n)),
                           "Editor");
        }
        window.open();
    }
    // A history that could not be opened or kept would have given a notice, so each of these tests
    // also checks that none came.
    ~HistoryWindowOverTheHistory() override { EXPECT_TRUE(told.empty()); }

    QTreeWidget* list() { return window.findChild<QTreeWidget*>(QStringLiteral("entries")); }
    QLineEdit* filter() { return window.findChild<QLineEdit*>(QStringLiteral("filter")); }
    std::string newest() {
        return list()->topLevelItemCount() > 0 ? list()->topLevelItem(0)->text(2).toStdString()
                                               : std::string();
    }
    // How long until `done`, waiting 10 s at most.
    static qint64 waitUntil(const std::function<bool()>& done) {
        // The time is returned whether `done` came true or the wait ran out, so callers check the
        // condition again afterwards.
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return timer.elapsed();
    }

    // Destroyed in reverse order: the window before the history it uses, the history before
    // `told`, which its callback writes to, and the directory with the files last.
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/stashpad-history-XXXXXX")};
    std::string path = QFile::encodeName(dir.path()).toStdString() + "/history.sqlite";
    std::vector<std::string> told;
    qt::QtHistory history{path, qt::recoveryPathFor(path, ":0"), {}, [this](std::string_view text) {
                              told.emplace_back(text);
                          }};
    fakes::FakeProgram program;
    QtHistoryWindow window{history, program, {}};
};

TEST_F(HistoryWindowOverTheHistory, ACopyIsListedWithin100Milliseconds) {
    filter()->setText(QStringLiteral("copy"));
    // Waits for the filtered list first, so that opening the database and listing the older copies
    // do not count in the times measured below.
    waitUntil([&] { return newest() == "older copy 199"; });
    ASSERT_EQ(newest(), "older copy 199");
    for (const char* text : {"a new copy", "another copy"}) {
        history.record(std::make_shared<const std::string>(text), "Terminal");
        // Timed from after record() returns until the list shows the copy, so it covers the
        // storing, the news of it and the new search.
        const qint64 ms = waitUntil([&] { return newest() == text; });
        EXPECT_EQ(newest(), text);
        EXPECT_LE(ms, 100) << text;
    }
}

TEST_F(HistoryWindowOverTheHistory, EveryCommandLineQueryIsAnsweredWhileTheWindowSearches) {
    history.record(std::make_shared<const std::string>("two\r\nlines"), "Terminal");
    constexpr int QUERIES = 20;
    // Sized before any query is asked: each callback writes its reply by index into its own slot,
    // and the slots never move.
    std::vector<std::optional<RemoteReply>> replies(QUERIES);
    for (int n = 0; n < QUERIES; ++n) {
        HistoryQuery query;
        // Every fourth query asks for "lines", the rest for one numbered copy: n = 0 asks for
        // "copy 101" and n = 18 for "copy 173". All the numbers have three digits and lie below
        // 200, so each matches a single entry.
        query.filter = n % 4 == 3 ? "lines" : "copy " + std::to_string(100 + n * 4 + 1);
        query.nullSeparated = n % 4 == 3;
        history.answer(query, [&replies, n](RemoteReply reply) { replies[n] = std::move(reply); });
        // The window's searches, asked between them, take no query's place.
        filter()->setText(QString::number(n));
    }
    waitUntil([&] {
        return std::all_of(replies.begin(), replies.end(), [](const auto& r) { return r; });
    });
    for (int n = 0; n < QUERIES; ++n) {
        // A wait that ran out leaves a slot empty, and reading the reply needs it filled.
        ASSERT_TRUE(replies[n]) << n;
        EXPECT_EQ(replies[n]->status, RemoteStatus::Done) << n;
        if (n % 4 == 3) {
            // A null-separated reply carries the whole text with "\r\n" turned into "\n" and a
            // null at the end: 3 + 1 + 5 + 1 = 10 bytes. The length is given so that the null is
            // compared too.
            EXPECT_EQ(replies[n]->bytes, std::string("two\nlines\0", 10)) << n;
        } else {
            const std::string line = replies[n]->bytes;
            EXPECT_NE(line.find("\tEditor\tolder copy " + std::to_string(100 + n * 4 + 1) + "\n"),
                      std::string::npos)
                << n << ": " << line;
            // One newline means one entry, so a reply that mixed in another query's results would
            // fail here even if it held the right line.
            EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << n << ": " << line;
        }
    }
}

TEST_F(HistoryWindowOverTheHistory, ClearingFromTheCommandLineEmptiesTheOpenWindow) {
    // The list must be filled first, or finding it empty below would prove nothing.
    waitUntil([&] { return newest() == "older copy 199"; });
    std::optional<RemoteReply> reply;
    HistoryQuery clear;
    clear.kind = HistoryQuery::Kind::Clear;
    history.answer(clear, [&reply](RemoteReply answered) { reply = std::move(answered); });
    // The reply and the window's refresh arrive separately, so both are waited for.
    waitUntil([&] { return reply && list()->topLevelItemCount() == 0; });
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, RemoteStatus::Done);
    EXPECT_EQ(list()->topLevelItemCount(), 0);
    // An empty history has its own words, distinct from "Nothing matches." for a filter that finds
    // none.
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("status"))->text().toStdString(),
              "The history is empty.");
}

}  // namespace
}  // namespace stashpad::testing
