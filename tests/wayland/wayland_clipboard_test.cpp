// SPDX-License-Identifier: GPL-3.0-or-later
#include "wayland/wayland_clipboard.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMetaObject>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "fakes/fakes.h"
#include "private_sway.h"
#include "wayland/line_breaks.h"

namespace stashpad::testing {
namespace {

// Tests WaylandClipboard against separate client processes: wl-copy, wl-paste and a test owner run
// beside it on a private sway, or on a fake compositor in the last tests. WaylandEnvironment sets
// up the sway and the Qt application once, and the fixture makes a new clipboard for each test. A
// change travels from a child through the compositor to the clipboard, which messages VIEWER;
// RecordingWindows then reads the text and stores a notice. Notices of foreign copies arrive while
// spinUntil runs the event loop, so tests wait on their count.
constexpr WindowHandle VIEWER = 0x5157;

QByteArray bytesOf(std::string_view text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Runs the tests against a headless sway of their own, with a throwaway home
// and runtime folder; the inherited display, bus and home are left alone.
class WaylandEnvironment : public ::testing::Environment {
public:
    // The variables are set in this process because the clients started later inherit them.
    // Without a socket it stores the reason in skip_ and leaves app_ null; the fixture's SetUp
    // then skips each test.
    void SetUp() override {
        home_ = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                                QStringLiteral("/stashpad-wayland-XXXXXX"));
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XAUTHORITY",
                                 "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP"}) {
            unsetenv(name);
        }
        const std::string home = home_->path().toStdString();
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home + "/no-bus").c_str(), 1);
        sway_ = std::make_unique<PrivateSway>();
        if (sway_->socket().empty()) {
            skip_ = "no headless sway to test with: " + sway_->failure();
            return;
        }
        setenv("WAYLAND_DISPLAY", sway_->socket().c_str(), 1);
        app_ = std::make_unique<QCoreApplication>(argc_, argv_);
    }

    void TearDown() override {
        app_.reset();
        sway_.reset();
        home_.reset();
    }

    const std::string& skip() const { return skip_; }
    QString path(const char* name) const { return home_->filePath(QString::fromUtf8(name)); }

private:
    // QCoreApplication keeps references to argc and argv for its whole life, hence static storage
    // that outlives app_.
    static inline int argc_ = 1;
    static inline char name_[] = "stashpad_wayland_tests";
    static inline char* argv_[] = {name_, nullptr};
    std::unique_ptr<QTemporaryDir> home_;
    std::unique_ptr<PrivateSway> sway_;
    std::unique_ptr<QCoreApplication> app_;
    std::string skip_;
};

// Registered during static initialization, before the tests run. GoogleTest owns and deletes the
// object, so this pointer must not be deleted.
WaylandEnvironment* const environment =
    static_cast<WaylandEnvironment*>(::testing::AddGlobalTestEnvironment(new WaylandEnvironment));

// Runs the event loop in slices of about 5 ms until done() holds or the time is up. The condition
// is asked once more at the end, so it must bear being called again after it has held. The limit
// is checked between calls and does not interrupt a slow done(). A condition that is always false
// makes this a plain wait during which late notices can still arrive.
bool spinUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

// The longest time the event loop went without running a 10 ms timer.
class StallMeter {
public:
    StallMeter() {
        clock_.start();
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            const qint64 now = clock_.elapsed();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
        timer_.start(10);
    }
    // Counts the gap still open as well: with ticks at 10 and 20 ms and a call at 700 ms, the
    // stored longest is 10 but the result is 680.
    qint64 longestMs() const { return std::max(longest_, clock_.elapsed() - last_); }

private:
    QElapsedTimer clock_;
    QTimer timer_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

// The viewer does with a notice what the program does: open, read, close.
class RecordingWindows : public fakes::FakeWindowSystem {
public:
    RecordingWindows() {
        // Acts as the window procedure of VIEWER. With a null clipboard, as while the fixture
        // swaps it, the message is ignored. When open() fails, the notice is kept with opened
        // false and no text, which is how the tests recognise a failed copy.
        procs[VIEWER] = [this](std::uint32_t msg, MsgParam, MsgParam) -> MsgResult {
            if (msg == MSG_CLIPBOARD_CHANGE && clipboard != nullptr) {
                std::optional<std::string> text;
                const bool opened = clipboard->open(VIEWER);
                if (opened) {
                    if (const auto view = clipboard->readText()) {
                        text.emplace(*view);
                    }
                    clipboard->close(VIEWER);
                }
                notices.push_back({opened, std::move(text)});
            }
            return 0;
        };
    }
    struct Notice {
        bool opened;
        std::optional<std::string> text;
    };
    SystemClipboard* clipboard = nullptr;
    std::vector<Notice> notices;
};

class WaylandClipboardTest : public ::testing::Test {
protected:
    // GTEST_SKIP returns from here and the test body does not run; TearDown still does, with a
    // null clipboard and no programs.
    void SetUp() override {
        if (!environment->skip().empty()) {
            GTEST_SKIP() << environment->skip();
        }
        recreate();
    }

    // The recorder lets go of the clipboard before it is destroyed. The programs are killed
    // because a foreground wl-copy stays alive as long as it owns the selection.
    void TearDown() override {
        windows.clipboard = nullptr;
        clipboard.reset();
        for (const auto& program : programs) {
            program->kill();
            program->waitForFinished();
        }
    }

    // Replaces the clipboard and registers VIEWER again, inside an open/close pair. Tests call it
    // to change the limits or to connect to the compositor that WAYLAND_DISPLAY names now.
    void recreate(x11::TransferLimits limits = {}) {
        windows.clipboard = nullptr;
        clipboard.reset();
        std::string failure;
        clipboard = wayland::WaylandClipboard::create(windows, limits, &failure);
        ASSERT_NE(clipboard, nullptr) << failure;
        EXPECT_STRNE(clipboard->protocol(), "");
        clipboard->onRefusedCopy = [this](std::string_view why) { refusals.emplace_back(why); };
        windows.clipboard = clipboard.get();
        ASSERT_TRUE(clipboard->open(VIEWER));
        clipboard->setViewer(VIEWER);
        clipboard->close(VIEWER);
        // The compositor outlives a single test, so the registration can tell a copy left by an
        // earlier one; counting starts after it.
        windows.notices.clear();
    }

    // Each process sits behind a unique_ptr, so the returned reference stays valid when programs
    // grows.
    QProcess& start(const QString& program, const QStringList& args) {
        programs.push_back(std::make_unique<QProcess>());
        QProcess& process = *programs.back();
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, args);
        EXPECT_TRUE(process.waitForStarted());
        return process;
    }

    // wl-copy in the foreground, so that ending it ends the copy's owner.
    QProcess& wlCopy(const QByteArray& bytes, const QStringList& more = {}) {
        QProcess& copy = start(QStringLiteral(STASHPAD_WL_COPY),
                               QStringList{QStringLiteral("--foreground")} + more);
        // Closing the channel after the write gives wl-copy the end of its input. Nothing here
        // waits for the selection to change; callers wait for the notice.
        copy.write(bytes);
        copy.closeWriteChannel();
        return copy;
    }

    // The test owner, once it owns the selection.
    QProcess& owner(const QStringList& args) {
        QProcess& process = start(QStringLiteral(STASHPAD_WAYLAND_TEST_OWNER), args);
        QByteArray line;
        // canReadLine() comes first because one read may bring several lines, and
        // waitForReadyRead() would then wait for new output. The wait does not run the event loop,
        // so notices caused by the owner are still pending on return.
        while (line != "ready" && (process.canReadLine() || process.waitForReadyRead(10000))) {
            line = process.readLine().trimmed();
        }
        EXPECT_EQ(line, "ready");
        return process;
    }

    // Blocks without running the event loop, so text the clipboard publishes has to be served
    // without help from this thread's loop while wl-paste reads it. nullopt means a timeout or a
    // non-zero exit and stays distinct from an empty text.
    std::optional<QByteArray> paste(const QStringList& more = {}) {
        QProcess paste;
        paste.start(QStringLiteral(STASHPAD_WL_PASTE),
                    QStringList{QStringLiteral("--no-newline")} + more);
        if (!paste.waitForFinished(20000) || paste.exitCode() != 0) {
            return std::nullopt;
        }
        return paste.readAllStandardOutput();
    }

    bool waitNotices(std::size_t count, int ms = 10000) {
        return spinUntil([&] { return windows.notices.size() >= count; }, ms);
    }

    // Declared before clipboard, which is created from it and so is destroyed first.
    RecordingWindows windows;
    std::unique_ptr<wayland::WaylandClipboard> clipboard;
    std::vector<std::unique_ptr<QProcess>> programs;
    std::vector<std::string> refusals;
};

TEST_F(WaylandClipboardTest, CapturesAWaylandCopyByteForByteInCrLfForm) {
    std::string big(4 << 20, 'x');
    // Puts a line feed at each multiple of 61, or 0xFF where the index is also a multiple of 251:
    // 0xFF at 0, a line feed at 61, 0xFF again at 15311. As 0xFF is never valid in UTF-8, a trip
    // through a decoded string would change the text.
    for (std::size_t i = 0; i < big.size(); i += 61) {
        big[i] = static_cast<char>(i % 251 == 0 ? 0xFF : '\n');
    }
    // The third row holds a NUL, so its length of 21 bytes is given explicitly; a string made from
    // the bare literal would end at the NUL.
    const struct {
        std::string copied;
        std::string captured;
    } cases[] = {
        {"plain", "plain"},
        {"two\nlines\r\nkept\n", "two\r\nlines\r\nkept\r\n"},
        {std::string("raw \xFF\xFE bytes\0 and NUL", 21),
         std::string("raw \xFF\xFE bytes\0 and NUL", 21)},
        {big, wayland::toCrLf(big)},
    };
    for (const auto& one : cases) {
        windows.notices.clear();
        wlCopy(bytesOf(one.copied));
        ASSERT_TRUE(waitNotices(1, 20000));
        ASSERT_EQ(windows.notices.size(), 1u);
        EXPECT_TRUE(windows.notices[0].opened);
        ASSERT_TRUE(windows.notices[0].text.has_value());
        EXPECT_TRUE(*windows.notices[0].text == one.captured)
            << "copy of " << one.copied.size() << " bytes";
    }
}

TEST_F(WaylandClipboardTest, RegisteringTheViewerTellsTheCopyAlreadyThere) {
    const struct {
        QStringList owner;
        std::optional<std::string> told;  // the text the first notice gives
    } cases[] = {
        {{"--type", "text/plain", "there\nbefore"}, "there\r\nbefore"},
        {{"--type", "image/png", "PNG"}, std::nullopt},
    };
    for (const auto& one : cases) {
        // The copy exists before the clipboard does. recreate() would not serve here, as it clears
        // the notices this test looks at.
        owner(one.owner);
        windows.clipboard = nullptr;
        clipboard.reset();
        windows.notices.clear();
        clipboard = wayland::WaylandClipboard::create(windows);
        ASSERT_NE(clipboard, nullptr);
        windows.clipboard = clipboard.get();
        ASSERT_TRUE(clipboard->open(VIEWER));
        clipboard->setViewer(VIEWER);
        clipboard->close(VIEWER);
        if (one.told) {
            // No event loop has run since setViewer(), so the notice must have come from within
            // that call.
            ASSERT_EQ(windows.notices.size(), 1u) << "told inside the registration";
            EXPECT_EQ(windows.notices[0].text, one.told);
        } else {
            EXPECT_TRUE(windows.notices.empty()) << "a copy without text is not told";
        }
        spinUntil([] { return false; }, 200);
        EXPECT_EQ(windows.notices.size(), one.told ? 1u : 0u) << "and not told again later";
    }
}

TEST_F(WaylandClipboardTest, ALargeCopyArrivesWholeFromAWriterThatBlocks) {
    // The test owner writes with plain blocking writes and gives up at the
    // first one that fails, as many programs do.
    std::string big;
    // Numbered rows make each line different, so a lost, repeated or swapped block shows in the
    // comparison.
    for (int i = 0; big.size() < (16u << 20); ++i) {
        big += "row " + std::to_string(i) + "\n";
    }
    const QString path = environment->path("large.txt");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytesOf(big)), static_cast<qint64>(big.size()));
    }
    owner({"--file", "text/plain;charset=utf-8", path});
    ASSERT_TRUE(waitNotices(1, 30000));
    ASSERT_TRUE(windows.notices[0].text.has_value());
    EXPECT_EQ(windows.notices[0].text->size(), wayland::toCrLf(big).size());
    EXPECT_TRUE(*windows.notices[0].text == wayland::toCrLf(big));
}

TEST_F(WaylandClipboardTest, ReadsTheBestTextTypeAndSkipsCopiesWithoutText) {
    // Each type carries a different text, so the captured text shows which type was read. The best
    // one is offered third here, and TEXT second below, so taking the first offer would fail.
    owner({"--type", "text/plain", "plain", "--type", "UTF8_STRING", "utf8", "--type",
           "text/plain;charset=utf-8", "best", "--type", "image/png", "PNG"});
    ASSERT_TRUE(waitNotices(1));
    EXPECT_EQ(windows.notices.back().text, "best");
    owner({"--type", "STRING", "string", "--type", "TEXT", "text"});
    ASSERT_TRUE(waitNotices(2));
    EXPECT_EQ(windows.notices.back().text, "text");
    // An image alone gives no notice; the next text does.
    owner({"--type", "image/png", "PNG"});
    owner({"--type", "text/plain", "after the image"});
    ASSERT_TRUE(waitNotices(3));
    EXPECT_EQ(windows.notices.size(), 3u);
    EXPECT_EQ(windows.notices.back().text, "after the image");
}

// Whether a hint makes a secret depends on its value and on secretWhenMarked: public is announced
// with the flag off and withheld with it on.
TEST_F(WaylandClipboardTest, ACopyMarkedSecretIsNeverAnnounced) {
    const struct {
        const char* hintType;
        const char* hint;
        bool secretWhenMarked;  // any listed hint makes a secret
        bool secret;
    } cases[] = {
        {"x-kde-passwordManagerHint", "secret", false, true},
        {"application/x-kde-passwordManagerHint", "secret", false, true},
        {"x-kde-passwordManagerHint", "public", false, false},
        {"x-kde-passwordManagerHint", "public", true, true},
        {"application/x-kde-passwordManagerHint", "public", true, true},
    };
    for (const auto& one : cases) {
        x11::TransferLimits limits;
        limits.secretWhenMarked = one.secretWhenMarked;
        recreate(limits);
        std::size_t expected = 0;
        owner({"--type", "text/plain;charset=utf-8", "hunter2", "--type",
               QString::fromUtf8(one.hintType), QString::fromUtf8(one.hint)});
        if (!one.secret) {
            // Read before the next copy replaces it: a newer copy wins over
            // one still being read.
            ASSERT_TRUE(waitNotices(++expected));
        }
        // An ordinary copy serves as the end mark: once its notice is there, a wrong one for the
        // secret shows as an extra entry.
        owner({"--type", "text/plain", "next"});
        ++expected;
        ASSERT_TRUE(waitNotices(expected));
        EXPECT_EQ(windows.notices.size(), expected) << one.hintType << " " << one.hint;
        for (const auto& notice : windows.notices) {
            EXPECT_NE(notice.text, one.secret ? std::optional<std::string>("hunter2")
                                              : std::optional<std::string>("never"));
        }
    }
}

TEST_F(WaylandClipboardTest, AStalledOrEndlessWriterIsCutOffAndCaptureGoesOn) {
    // The limits are a byte count and a time. The first two rows run into the one second. The
    // third allows 5 bytes and 30 seconds, and since the wait below lasts 10 seconds, the byte
    // count must be what ends it.
    const struct {
        const char* mode;
        x11::TransferLimits limits;
        bool told;
    } cases[] = {
        {"--stall", {x11::TransferLimits::DEFAULT_MAX_BYTES, std::chrono::seconds(1)}, true},
        {"--trickle", {x11::TransferLimits::DEFAULT_MAX_BYTES, std::chrono::seconds(1)}, true},
        {"--trickle", {5, std::chrono::seconds(30)}, true},
        {"--stall", {}, false},  // silence for the stall limit: a failure, not a limit
    };
    for (const auto& one : cases) {
        recreate(one.limits);
        refusals.clear();
        // Starts before owner(), which blocks this thread, so the 500 ms bound also covers
        // starting the owner.
        StallMeter meter;
        owner({one.mode, "text/plain"});
        ASSERT_TRUE(waitNotices(1, 10000)) << one.mode;
        EXPECT_FALSE(windows.notices[0].opened) << "the notice of a failed copy opens nothing";
        EXPECT_EQ(refusals.size(), one.told ? 1u : 0u) << one.mode;
        EXPECT_LT(meter.longestMs(), 500) << "the GUI thread never waits for the writer";
        wlCopy("after");
        ASSERT_TRUE(waitNotices(2));
        EXPECT_EQ(windows.notices[1].text, "after");
    }
}

TEST_F(WaylandClipboardTest, PublishesInLfFormToManyReadersWithoutCapturingItBack) {
    std::string big;
    for (int i = 0; big.size() < (8u << 20); ++i) {
        big += "line " + std::to_string(i) + "\r\n";
    }
    const std::string lf = [&] {
        std::string text = big;
        std::erase(text, '\r');
        return text;
    }();
    // A CR goes only when a LF follows directly: in the second row the first CR is followed by
    // another CR and stays, the second is dropped, and the last has nothing after it and stays.
    const struct {
        std::string clip;
        QByteArray served;
    } cases[] = {
        {"a\r\nb\rc\r\n", "a\nb\rc\n"},  // a lone CR stays
        {"\r\r\n\r", "\r\n\r"},
        {"", ""},
        {std::string("\xFF\0\xFE", 3), QByteArray("\xFF\0\xFE", 3)},
    };
    for (const auto& one : cases) {
        clipboard->writeText(std::make_shared<const std::string>(one.clip),
                             SystemClipboard::Write::Pick);
        EXPECT_EQ(paste(), one.served);
    }
    windows.notices.clear();
    clipboard->writeText(std::make_shared<const std::string>(big), SystemClipboard::Write::Pick);
    ASSERT_EQ(windows.notices.size(), 1u) << "the own write is told at once";
    EXPECT_EQ(windows.notices[0].text, big);
    // All six readers are started before the first is waited for, so their transfers can overlap.
    std::vector<std::unique_ptr<QProcess>> readers;
    for (int i = 0; i < 6; ++i) {
        readers.push_back(std::make_unique<QProcess>());
        readers.back()->start(QStringLiteral(STASHPAD_WL_PASTE), {"--no-newline"});
    }
    for (const auto& reader : readers) {
        ASSERT_TRUE(reader->waitForFinished(30000));
        EXPECT_TRUE(reader->readAllStandardOutput() == bytesOf(lf));
    }
    spinUntil([] { return false; }, 300);
    EXPECT_EQ(windows.notices.size(), 1u) << "the own publish is not captured back";
}

TEST_F(WaylandClipboardTest, KeepsTheTextOfACopyWhoseOwnerExited) {
    QProcess& copy = wlCopy("stays\nhere");
    ASSERT_TRUE(waitNotices(1));
    copy.kill();
    copy.waitForFinished();
    // Between tries the event loop runs, which lets the clipboard see the lost selection and
    // publish its text again. wl-paste gets the LF form, while readText() below gives the CRLF
    // form.
    ASSERT_TRUE(spinUntil([&] { return paste() == QByteArray("stays\nhere"); }, 5000));
    spinUntil([] { return false; }, 200);
    EXPECT_EQ(windows.notices.size(), 1u) << "the keeper's text is put back silently";
    ASSERT_TRUE(clipboard->open(VIEWER));
    EXPECT_EQ(clipboard->readText() ? *clipboard->readText() : "", "stays\r\nhere");
    clipboard->close(VIEWER);
}

TEST_F(WaylandClipboardTest, TheKeeperBringsBackTheTextBeforeASecret) {
    wlCopy("visible");
    ASSERT_TRUE(waitNotices(1));
    QProcess& secret =
        owner({"--type", "text/plain", "hunter2", "--type", "x-kde-passwordManagerHint", "secret"});
    secret.kill();
    secret.waitForFinished();
    ASSERT_TRUE(spinUntil([&] { return paste() == QByteArray("visible"); }, 5000));
    // Neither the secret nor the restored text adds a notice; the one counted is from the first
    // copy.
    EXPECT_EQ(windows.notices.size(), 1u);
}

TEST_F(WaylandClipboardTest, APublishAfterACaptureNeverReplacesANewerCopy) {
    wlCopy("captured");
    ASSERT_TRUE(waitNotices(1));
    // A newer copy reaches the compositor before the program publishes what
    // it made of the capture; the event loop has not run since, so the
    // newer copy's notice is still to come.
    owner({"--type", "text/plain", "newer"});
    ASSERT_EQ(paste(), "newer");
    ASSERT_EQ(windows.notices.size(), 1u);
    // AfterCapture gives way because the selection has moved on since the capture; the Pick
    // further down replaces it regardless.
    clipboard->writeText(std::make_shared<const std::string>("appended"),
                         SystemClipboard::Write::AfterCapture);
    ASSERT_TRUE(waitNotices(2));
    EXPECT_EQ(paste(), "newer");
    EXPECT_EQ(windows.notices.back().text, "newer");
    // A pick is the user's word: it replaces any copy.
    clipboard->writeText(std::make_shared<const std::string>("picked"),
                         SystemClipboard::Write::Pick);
    EXPECT_EQ(paste(), "picked");
}

TEST_F(WaylandClipboardTest, ThePrimarySelectionGoesThroughDataControl) {
    ASSERT_TRUE(clipboard->hasPrimary());
    std::vector<std::string> seen;
    clipboard->watchPrimary(
        [&](std::shared_ptr<const std::string> text) { seen.push_back(*text); });
    clipboard->writePrimary(std::make_shared<const std::string>("selected\r\ntext"));
    ASSERT_TRUE(spinUntil([&] { return paste({"--primary"}) == "selected\ntext"; }, 5000));
    owner({"--primary", "--type", "text/plain", "from elsewhere"});
    ASSERT_TRUE(spinUntil([&] { return !seen.empty(); }, 5000));
    // Exactly one entry: the text written by writePrimary() is not reported back to the watcher.
    EXPECT_EQ(seen, std::vector<std::string>{"from elsewhere"});
    EXPECT_TRUE(windows.notices.empty()) << "the primary selection is not the clipboard";
}

// The tests' own compositor stands for one that offers the ext form of data
// control, beside the wlr form or alone; for the time of one test.
class FakeCompositor {
public:
    // Replaces WAYLAND_DISPLAY only once the child says it is ready; a failed start leaves the
    // variable alone and ready() false. The counter keeps names distinct within one process, the
    // process id between processes.
    explicit FakeCompositor(const QStringList& protocols) {
        static int count = 0;
        name_ = QStringLiteral("fake-%1-%2").arg(QCoreApplication::applicationPid()).arg(++count);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(STASHPAD_FAKE_DATA_CONTROL), QStringList{name_} + protocols);
        if (process_.waitForReadyRead(10000) && process_.readLine().trimmed() == "ready") {
            before_ = qgetenv("WAYLAND_DISPLAY");
            // Clients started and clipboards created while this object lives connect to the fake
            // compositor.
            qputenv("WAYLAND_DISPLAY", name_.toUtf8());  // in XDG_RUNTIME_DIR
            ready_ = true;
        }
    }
    ~FakeCompositor() {
        if (ready_) {
            qputenv("WAYLAND_DISPLAY", before_);
        }
        process_.kill();
        process_.waitForFinished();
    }
    bool ready() const { return ready_; }

private:
    QProcess process_;
    QString name_;
    QByteArray before_;
    bool ready_ = false;
};

TEST_F(WaylandClipboardTest, TheExtFormIsPreferredWhereverTheCompositorListsIt) {
    // The first two rows differ in order alone, so a choice by the order of listing would fail one
    // of them.
    const struct {
        QStringList protocols;
        const char* used;
    } cases[] = {
        {{"wlr", "ext"}, "ext"},
        {{"ext", "wlr"}, "ext"},
        {{"ext"}, "ext"},
        {{"wlr"}, "wlr"},
    };
    for (const auto& one : cases) {
        FakeCompositor fake(one.protocols);
        ASSERT_TRUE(fake.ready());
        // The fixture's own clipboard stays connected to the sway. This one is declared after fake
        // and so is destroyed before it.
        auto chosen = wayland::WaylandClipboard::create(windows);
        ASSERT_NE(chosen, nullptr) << one.protocols.join(u' ').toStdString();
        EXPECT_STREQ(chosen->protocol(), one.used);
    }
}

TEST_F(WaylandClipboardTest, CapturesPublishesAndKeepsThroughTheExtForm) {
    // The owner binds the first form listed (ext), wl-clipboard the wlr one;
    // the compositor's selection is one.
    FakeCompositor fake({"ext", "wlr"});
    ASSERT_TRUE(fake.ready());
    x11::TransferLimits limits;
    limits.secretWhenMarked = false;  // the hint's value decides
    recreate(limits);                 // on the fake compositor now
    ASSERT_STREQ(clipboard->protocol(), "ext");
    // The hint is present but public, so with the flag off this copy is announced.
    owner({"--type", "text/plain;charset=utf-8", "through\next", "--type",
           "x-kde-passwordManagerHint", "public"});
    ASSERT_TRUE(waitNotices(1));
    EXPECT_EQ(windows.notices[0].text, "through\r\next");
    owner({"--type", "text/plain", "hidden", "--type", "x-kde-passwordManagerHint", "secret"});
    clipboard->writeText(std::make_shared<const std::string>("mine\r\n"),
                         SystemClipboard::Write::Pick);
    EXPECT_EQ(paste(), "mine\n");
    QProcess& copy = wlCopy("kept");
    // The three are the first copy, the own write told at once, and this one; the hidden copy adds
    // none.
    ASSERT_TRUE(waitNotices(3));
    EXPECT_EQ(windows.notices[2].text, "kept");
    copy.kill();
    copy.waitForFinished();
    ASSERT_TRUE(spinUntil([&] { return paste() == QByteArray("kept"); }, 5000));
    EXPECT_EQ(windows.notices.size(), 3u);
}

}  // namespace
}  // namespace stashpad::testing
