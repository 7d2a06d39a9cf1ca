// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11/x11_clipboard.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QMetaObject>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "clipboard/excluded_programs.h"
#include "fakes/fakes.h"
#include "private_xvfb.h"
#include "x11/transfer_limits.h"

namespace stashpad::testing {
namespace {

constexpr WindowHandle VIEWER = 0x5157;

QByteArray bytesOf(std::string_view text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Runs the tests in a session of their own: a private Xvfb as the display, a
// throwaway home and no session bus. The programs the tests start (xclip, the
// test owner) inherit it, so nothing reaches the desktop the tests run on,
// whose clipboard they would otherwise overwrite.
class X11Environment : public ::testing::Environment {
public:
    void SetUp() override {
        home_ = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                                QStringLiteral("/stashpad-x11-XXXXXX"));
        if (!home_->isValid()) {
            failure_ = "cannot make a temporary home";
            return;
        }
        leaveTheSession(home_->path().toStdString());
        xvfb_ = std::make_unique<PrivateXvfb>(logPath("xvfb.log"), std::vector<std::string>{});
        if (xvfb_->display().empty()) {
            failure_ = xvfb_->failure();
            return;
        }
        setenv("DISPLAY", xvfb_->display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        app_ = std::make_unique<QGuiApplication>(argc_, argv_);
    }

    void TearDown() override {
        app_.reset();
        xvfb_.reset();
        home_.reset();
    }

    // Why the tests cannot run, or empty. Each test fails with it: a failure
    // here would only skip them.
    const std::string& failure() const { return failure_; }

    std::string logPath(const char* name) const {
        return home_->filePath(QString::fromUtf8(name)).toStdString();
    }

private:
    // Leaves the inherited session: forgets its display, session bus, session
    // manager and desktop settings, and moves HOME and the XDG directories.
    static void leaveTheSession(const std::string& home) {
        for (const char* name :
             {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "SESSION_MANAGER", "AT_SPI_BUS_ADDRESS",
              "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP", "QT_QPA_PLATFORMTHEME"}) {
            unsetenv(name);
        }
        // An address where no bus listens: with none set, D-Bus would start one.
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home + "/no-bus").c_str(), 1);
        setenv("HOME", home.c_str(), 1);
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                 "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
            setenv(name, home.c_str(), 1);
        }
    }

    static inline int argc_ = 1;
    static inline char name_[] = "stashpad_x11_tests";
    static inline char* argv_[] = {name_, nullptr};
    std::unique_ptr<QTemporaryDir> home_;
    std::unique_ptr<PrivateXvfb> xvfb_;
    std::unique_ptr<QGuiApplication> app_;
    std::string failure_;
};

X11Environment* const environment =
    static_cast<X11Environment*>(::testing::AddGlobalTestEnvironment(new X11Environment));

// Runs the event loop until `done` holds or `timeoutMs` passed; true when it holds.
bool spinUntil(const std::function<bool()>& done, int timeoutMs) {
    if (done()) {
        return true;
    }
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() > timeoutMs) {
            loop.quit();
        }
    });
    poll.start(5);
    loop.exec();
    return done();
}

void spinFor(int ms) {
    spinUntil([] { return false; }, ms);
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
    qint64 longestMs() const { return std::max(longest_, clock_.elapsed() - last_); }

private:
    QElapsedTimer clock_;
    QTimer timer_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

struct Notice {
    bool opened = false;  // read inside the notice
    std::optional<std::string> text;
    std::string ownerClass;            // read inside the notice
    std::optional<bool> laterOpened;   // read again from the queue, after the notice
    std::optional<std::string> later;  // once laterOpened is set
};

// The desktop's other parts are in-memory fakes; the viewer's procedure does
// with a change notice what the program does: open, copy the text, close;
// inside the notice, as at start-up, and once more from the event queue, as
// at run time.
class RecordingWindows : public fakes::FakeWindowSystem {
public:
    RecordingWindows() {
        procs[VIEWER] = [this](std::uint32_t msg, MsgParam, MsgParam) -> MsgResult {
            if (msg != MSG_CLIPBOARD_CHANGE || clipboard == nullptr) {
                return 0;
            }
            Notice notice;
            if (readsInsideNotice) {
                notice.text = read();
                notice.opened = opened_;
                notice.ownerClass = ownerClass_;
            }
            notices.push_back(std::move(notice));
            QMetaObject::invokeMethod(
                &queue_,
                [this, i = notices.size() - 1] {
                    notices[i].later = read();
                    notices[i].laterOpened = opened_;
                },
                Qt::QueuedConnection);
            return 0;
        };
    }

    SystemClipboard* clipboard = nullptr;
    std::vector<Notice> notices;
    // False: the procedure reads only from the queue, as the program at run time.
    bool readsInsideNotice = true;

private:
    std::optional<std::string> read() {
        std::optional<std::string> text;
        opened_ = clipboard != nullptr && clipboard->open(VIEWER);
        if (opened_) {
            if (const auto view = clipboard->readText()) {
                text.emplace(*view);
            }
            ownerClass_ = clipboard->readOwnerClass();
            clipboard->close(VIEWER);
        }
        return text;
    }

    bool opened_ = false;
    std::string ownerClass_;
    QObject queue_;  // reads still queued are dropped with it
};

class X11ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(environment->failure().empty()) << environment->failure();
        clearClipboard();
        recreateClipboard();
    }

    void TearDown() override {
        windows.clipboard = nullptr;
        clipboard.reset();
        stopPrograms();
        for (const fakes::Message& message : windows.sent) {
            EXPECT_EQ(message.window, VIEWER);
        }
        EXPECT_TRUE(windows.posted.empty()) << "notices are sent, never posted";
    }

    void recreateClipboard(x11::TransferLimits limits = {}) {
        windows.clipboard = nullptr;
        clipboard.reset();
        clipboard = x11::X11Clipboard::create(windows, limits);
        ASSERT_NE(clipboard, nullptr);
        clipboard->onRefusedCopy = [this](std::string_view why) {
            refusals.emplace_back(why);
            refusedAfterNotices.push_back(windows.notices.size());
        };
        windows.clipboard = clipboard.get();
    }

    void stopPrograms() {
        for (const auto& program : programs) {
            program->kill();
            program->waitForFinished();
        }
        programs.clear();
    }

    void registerViewer() {
        ASSERT_TRUE(clipboard->open(VIEWER));
        clipboard->setViewer(VIEWER);
        clipboard->close(VIEWER);
        ASSERT_EQ(windows.notices.size(), 1u);
    }

    void publish(const std::string& text) {
        ASSERT_TRUE(clipboard->open(VIEWER));
        clipboard->writeText(std::make_shared<const std::string>(text),
                             SystemClipboard::Write::Pick);
        clipboard->close(VIEWER);
    }

    // Leaves CLIPBOARD without an owner, as a program does that gives it up.
    static void clearClipboard() {
        xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
        ASSERT_EQ(xcb_connection_has_error(conn), 0);
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, 9, "CLIPBOARD"), nullptr);
        ASSERT_NE(atom, nullptr);
        xcb_set_selection_owner(conn, XCB_NONE, atom->atom, XCB_CURRENT_TIME);
        std::free(xcb_get_selection_owner_reply(conn, xcb_get_selection_owner(conn, atom->atom),
                                                nullptr));
        std::free(atom);
        xcb_disconnect(conn);
    }

    QProcess& start(const char* program, const QStringList& arguments) {
        programs.push_back(std::make_unique<QProcess>());
        QProcess& process = *programs.back();
        process.start(QString::fromUtf8(program), arguments);
        EXPECT_TRUE(process.waitForStarted()) << program;
        return process;
    }

    // Another program copies `bytes`; it holds CLIPBOARD once its input ends.
    QProcess& xclipCopy(std::string_view bytes) {
        QProcess& xclip =
            start(STASHPAD_XCLIP, {QStringLiteral("-quiet"), QStringLiteral("-i"),
                                   QStringLiteral("-selection"), QStringLiteral("clipboard")});
        xclip.write(bytesOf(bytes));
        xclip.closeWriteChannel();
        return xclip;
    }

    // The same with the text in a file: the copy is made without the event
    // loop running.
    QProcess& xclipCopyFile(std::string_view bytes) {
        return start(STASHPAD_XCLIP,
                     {QStringLiteral("-quiet"), QStringLiteral("-i"), QStringLiteral("-selection"),
                      QStringLiteral("clipboard"), writeFile(bytes)});
    }

    QString writeFile(std::string_view bytes) {
        const QString path = dir.filePath(QStringLiteral("text-%1").arg(++files));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytesOf(bytes));
        return path;
    }

    // The test owner; returns once it holds CLIPBOARD, without running the
    // event loop meanwhile.
    QProcess& startOwner(QStringList arguments) {
        QProcess& owner = start(STASHPAD_TEST_OWNER, arguments);
        EXPECT_TRUE(owner.waitForReadyRead(10000));
        EXPECT_EQ(owner.readLine(), QByteArray("ready\n"));
        return owner;
    }

    QProcess& ownerOffering(std::string_view bytes, QStringList more = {}) {
        return startOwner(QStringList{QStringLiteral("--file"), writeFile(bytes)} + more);
    }

    // Waits until a test owner started with --tell answered a request for
    // `target`; the asker reads the answer on its own from then on.
    static bool waitForAnswer(QProcess& owner, const char* target) {
        return waitForLine(owner, target, nullptr);
    }

    // Waits until the test owner printed `line` (a target it answered, or
    // "refused NAME" or "ignored NAME"); what it printed so far joins `heard`.
    static bool waitForLine(QProcess& owner, const char* line, std::string* heard) {
        const QByteArray wanted = QByteArray(line) + '\n';
        bool found = false;
        spinUntil(
            [&] {
                while (!found && owner.canReadLine()) {
                    const QByteArray read = owner.readLine();
                    found = read == wanted;
                    if (heard != nullptr) {
                        heard->append(read.constData(), static_cast<std::size_t>(read.size()));
                    }
                }
                return found || owner.state() == QProcess::NotRunning;
            },
            10000);
        return found;
    }

    // The owner reads its standard input until it closes, then exits.
    static void leave(QProcess& owner) {
        owner.closeWriteChannel();
        EXPECT_TRUE(owner.waitForFinished());
    }

    // What another program pastes, or nothing when it gets no text. The
    // event loop runs meanwhile, so that Qt can serve our own text.
    static std::optional<QByteArray> xclipPaste(const char* target = "UTF8_STRING") {
        QProcess xclip;
        xclip.start(QString::fromUtf8(STASHPAD_XCLIP),
                    {QStringLiteral("-o"), QStringLiteral("-selection"),
                     QStringLiteral("clipboard"), QStringLiteral("-t"), QString::fromUtf8(target)});
        const bool finished =
            spinUntil([&] { return xclip.state() == QProcess::NotRunning; }, 60000);
        if (!finished) {
            xclip.kill();
            xclip.waitForFinished();
        }
        if (!finished || xclip.exitStatus() != QProcess::NormalExit || xclip.exitCode() != 0) {
            return std::nullopt;
        }
        return xclip.readAllStandardOutput();
    }

    bool waitForNotices(std::size_t count, int timeoutMs = 10000) {
        return spinUntil([&] { return windows.notices.size() >= count; }, timeoutMs);
    }

    std::string noticeTexts() const {
        std::string all;
        for (const Notice& notice : windows.notices) {
            all += "[" + notice.text.value_or("(none)") + "] ";
        }
        return all;
    }

    const Notice& lastNotice() const { return windows.notices.back(); }

    bool waitForText(const std::string& text, int timeoutMs = 10000) {
        return spinUntil(
            [&] {
                return std::any_of(windows.notices.begin(), windows.notices.end(),
                                   [&](const Notice& notice) { return notice.text == text; });
            },
            timeoutMs);
    }

    RecordingWindows windows;
    std::vector<std::string> refusals;  // what the user was told of refused copies
    std::vector<std::size_t> refusedAfterNotices;
    std::unique_ptr<x11::X11Clipboard> clipboard;
    std::vector<std::unique_ptr<QProcess>> programs;
    QTemporaryDir dir;
    int files = 0;
};

TEST_F(X11ClipboardTest, CopiesOfOtherProgramsArriveWithCrLfLineBreaks) {
    registerViewer();
    const struct {
        std::string copied;
        std::string captured;
    } cases[] = {
        {"plain", "plain"},
        {"one\ntwo\n", "one\r\ntwo\r\n"},
        {"kept\r\nas is", "kept\r\nas is"},
        {"lone\rcr", "lone\rcr"},
        {"\n\n", "\r\n\r\n"},
        {"\r\r\n\n\r", "\r\r\n\r\n\r"},
    };
    for (const auto& c : cases) {
        const std::size_t before = windows.notices.size();
        xclipCopy(c.copied);
        ASSERT_TRUE(waitForNotices(before + 1)) << c.copied;
        EXPECT_TRUE(lastNotice().opened);
        EXPECT_EQ(lastNotice().text, c.captured);
    }
    EXPECT_EQ(windows.notices.size(), 1 + std::size(cases));
}

TEST_F(X11ClipboardTest, ACopyTellsTheClassOfTheProgramThatMadeIt) {
    registerViewer();
    const struct {
        QStringList options;
        std::string ownerClass;
    } cases[] = {
        {{QStringLiteral("--class"), QStringLiteral("Editor")}, "Editor"},
        {{QStringLiteral("--class"), QStringLiteral("Browser"),
          QStringLiteral("--class-on-leader")},
         "Browser"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ownerClass);
        const std::size_t before = windows.notices.size();
        ownerOffering("text", c.options);
        ASSERT_TRUE(waitForNotices(before + 1));
        EXPECT_EQ(lastNotice().text, "text");
        EXPECT_EQ(lastNotice().ownerClass, c.ownerClass);
    }
    // The program's own text is of no other program.
    const std::size_t before = windows.notices.size();
    publish("ours");
    ASSERT_TRUE(waitForNotices(before + 1));
    EXPECT_EQ(lastNotice().text, "ours");
    EXPECT_EQ(lastNotice().ownerClass, "");
}

TEST_F(X11ClipboardTest, BytesThatAreNotUtf8ArriveUnchanged) {
    registerViewer();
    std::string everyByte;
    for (int b = 0; b < 256; ++b) {
        everyByte += static_cast<char>(b);
    }
    std::string everyByteCaptured = everyByte;
    everyByteCaptured.insert(everyByteCaptured.find('\n'), "\r");  // follows a tab, not a CR
    const struct {
        std::string offered;
        std::string captured;
    } cases[] = {
        {everyByte, everyByteCaptured},
        {"caf\xe9", "caf\xe9"},
        {"\xff\xfe", "\xff\xfe"},
        {"\xc3(", "\xc3("},
        {"\xed\xa0\x80 surrogate", "\xed\xa0\x80 surrogate"},
        {"\xc0\xaf overlong", "\xc0\xaf overlong"},
    };
    for (const auto& c : cases) {
        const std::size_t before = windows.notices.size();
        ownerOffering(c.offered);
        ASSERT_TRUE(waitForNotices(before + 1));
        EXPECT_TRUE(lastNotice().opened);
        EXPECT_EQ(lastNotice().text, c.captured);
    }
}

TEST_F(X11ClipboardTest, PublishedTextIsServedByteForByteInEveryTextForm) {
    publish("line one\r\nzwei\r\n\xff\xfe caf\xe9 \xe2\x82\xac\rlone\r\r\nend");
    const QByteArray served = bytesOf("line one\nzwei\n\xff\xfe caf\xe9 \xe2\x82\xac\rlone\r\nend");
    for (const char* target : {"UTF8_STRING", "STRING", "TEXT", "text/plain"}) {
        EXPECT_EQ(xclipPaste(target), served) << target;
    }
}

TEST_F(X11ClipboardTest, OwnWriteGivesExactlyOneNoticeInsideTheWrite) {
    registerViewer();
    for (const std::string text : {"mine\r\none", "mine again"}) {
        const std::size_t before = windows.notices.size();
        ASSERT_TRUE(clipboard->open(VIEWER));
        clipboard->writeText(std::make_shared<const std::string>(text),
                             SystemClipboard::Write::Pick);
        EXPECT_EQ(windows.notices.size(), before + 1) << "delivered inside writeText";
        clipboard->close(VIEWER);
        EXPECT_EQ(lastNotice().text, text);
    }
    // The server reports our writes before a later copy, so a late notice for
    // them would arrive first.
    const std::size_t before = windows.notices.size();
    xclipCopy("after");
    ASSERT_TRUE(waitForNotices(before + 1));
    EXPECT_EQ(lastNotice().text, "after");
    EXPECT_EQ(windows.notices.size(), before + 1);
}

// The owner of CLIPBOARD as the server sees it now, asked on a connection
// of its own (the event loop does not run meanwhile).
static std::uint32_t clipboardOwner() {
    xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, 9, "CLIPBOARD"), nullptr);
    std::uint32_t owner = XCB_NONE;
    if (atom != nullptr) {
        xcb_get_selection_owner_reply_t* reply =
            xcb_get_selection_owner_reply(conn, xcb_get_selection_owner(conn, atom->atom), nullptr);
        owner = reply != nullptr ? reply->owner : XCB_NONE;
        std::free(reply);
    }
    std::free(atom);
    xcb_disconnect(conn);
    return owner;
}

TEST_F(X11ClipboardTest, APublishAfterACaptureNeverTakesTheClipboardFromANewerCopy) {
    registerViewer();
    xclipCopy("first");
    ASSERT_TRUE(waitForText("first"));
    const std::uint32_t firstOwner = clipboardOwner();

    // Another program copies after the capture and before the publish that
    // follows it; the program has not heard of that copy yet.
    xclipCopyFile("newer");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (clipboardOwner() == firstOwner && std::chrono::steady_clock::now() < deadline) {
        usleep(2000);
    }
    ASSERT_NE(clipboardOwner(), firstOwner);
    std::size_t before = windows.notices.size();
    ASSERT_TRUE(clipboard->open(VIEWER));
    clipboard->writeText(std::make_shared<const std::string>("old\r\nfirst"),
                         SystemClipboard::Write::AfterCapture);
    clipboard->close(VIEWER);
    EXPECT_EQ(windows.notices.size(), before) << "a dropped publish makes no notice";
    EXPECT_EQ(xclipPaste(), QByteArray("newer"));
    ASSERT_TRUE(waitForText("newer")) << noticeTexts();

    // Once that copy is captured, the publish that follows it goes through.
    before = windows.notices.size();
    ASSERT_TRUE(clipboard->open(VIEWER));
    clipboard->writeText(std::make_shared<const std::string>("old\r\nfirst\r\nnewer"),
                         SystemClipboard::Write::AfterCapture);
    clipboard->close(VIEWER);
    EXPECT_EQ(windows.notices.size(), before + 1);
    EXPECT_EQ(xclipPaste(), QByteArray("old\nfirst\nnewer"));

    // A text the user picks is published over any copy, heard of or not.
    const std::uint32_t ours = clipboardOwner();
    xclipCopyFile("latest");
    while (clipboardOwner() == ours && std::chrono::steady_clock::now() < deadline) {
        usleep(2000);
    }
    ASSERT_NE(clipboardOwner(), ours);
    publish("picked");
    EXPECT_EQ(xclipPaste(), QByteArray("picked"));
}

TEST_F(X11ClipboardTest, RegistrationDeliversTheCurrentStateInsideSetViewer) {
    enum class Holder { Nobody, TextOwner, SecretOwner, ImageOwner, SilentOwner, TricklingOwner };
    const struct {
        Holder holder;
        bool announced;
        bool opened;
        std::optional<std::string> text;
    } cases[] = {
        {Holder::Nobody, true, true, std::nullopt},
        {Holder::TextOwner, true, true, "reg\r\nistered"},
        {Holder::SecretOwner, false, false, std::nullopt},
        {Holder::ImageOwner, false, false, std::nullopt},
        {Holder::SilentOwner, true, false, std::nullopt},
        // Keeps handing over 16 bytes every half second, for 10 s.
        {Holder::TricklingOwner, true, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.holder));
        stopPrograms();
        clearClipboard();
        windows.notices.clear();
        switch (c.holder) {
            case Holder::Nobody:
                break;
            case Holder::TextOwner:
                ownerOffering("reg\nistered");
                break;
            case Holder::SecretOwner:
                ownerOffering("hunter2", {QStringLiteral("--secret")});
                break;
            case Holder::ImageOwner:
                ownerOffering("\x89PNG", {QStringLiteral("--target"), QStringLiteral("image/png")});
                break;
            case Holder::SilentOwner:
                startOwner({QStringLiteral("--hang")});
                break;
            case Holder::TricklingOwner:
                ownerOffering(std::string(320, 't'),
                              {QStringLiteral("--incr"), QStringLiteral("16"),
                               QStringLiteral("--pause"), QStringLiteral("500")});
                break;
        }
        recreateClipboard();
        EXPECT_EQ(clipboard->queryViewer(), NO_WINDOW);

        ASSERT_TRUE(clipboard->open(VIEWER));
        QElapsedTimer clock;
        clock.start();
        clipboard->setViewer(VIEWER);
        // However the owner behaves, start-up waits no longer than an owner
        // may stay silent (with a margin for a busy machine).
        EXPECT_LT(clock.elapsed(), x11::SelectionReader::STALL_LIMIT.count() + 1500);
        const std::size_t inside = windows.notices.size();
        clipboard->close(VIEWER);
        EXPECT_EQ(clipboard->queryViewer(), VIEWER);
        ASSERT_EQ(inside, c.announced ? 1u : 0u);
        if (c.announced) {
            EXPECT_EQ(lastNotice().opened, c.opened);
            EXPECT_EQ(lastNotice().text, c.text);
        }

        // The copy made before registration is not announced a second time.
        xclipCopy("next");
        ASSERT_TRUE(waitForNotices(inside + 1));
        EXPECT_EQ(lastNotice().text, "next");
        EXPECT_EQ(windows.notices.size(), inside + 1);
    }
}

TEST_F(X11ClipboardTest, OwnerThatNeverAnswersFailsOpenWhileTheGuiStaysResponsive) {
    registerViewer();
    startOwner({QStringLiteral("--hang")});
    StallMeter meter;
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitForNotices(2));
    EXPECT_LT(clock.elapsed(), 6000);
    EXPECT_FALSE(lastNotice().opened);
    // Handled from the queue, as the program does at run time, it fails as well.
    ASSERT_TRUE(spinUntil([&] { return lastNotice().laterOpened.has_value(); }, 1000));
    EXPECT_EQ(lastNotice().laterOpened, false);
    EXPECT_LT(meter.longestMs(), 500);

    xclipCopy("answers");
    ASSERT_TRUE(waitForNotices(3));
    EXPECT_TRUE(lastNotice().opened);
    EXPECT_EQ(lastNotice().text, "answers");
}

TEST_F(X11ClipboardTest, TextOutlivesTheProgramThatCopiedIt) {
    registerViewer();
    enum class Leave { Exit, GiveUp };
    for (const Leave leave : {Leave::Exit, Leave::GiveUp}) {
        const std::string copied = leave == Leave::Exit ? "kept\nafter exit" : "kept\ngiven up";
        const std::size_t before = windows.notices.size();
        QProcess& copier = xclipCopy(copied);
        ASSERT_TRUE(waitForNotices(before + 1));
        if (leave == Leave::Exit) {
            copier.kill();
            copier.waitForFinished();
        } else {
            clearClipboard();
        }
        EXPECT_TRUE(spinUntil([&] { return xclipPaste() == bytesOf(copied); }, 10000)) << copied;
        EXPECT_EQ(windows.notices.size(), before + 1) << "the restore is silent";
    }
    const std::size_t before = windows.notices.size();
    xclipCopy("later");
    ASSERT_TRUE(waitForNotices(before + 1));
    EXPECT_EQ(lastNotice().text, "later");
    EXPECT_EQ(windows.notices.size(), before + 1);
}

TEST_F(X11ClipboardTest, SecretsAreNeitherAnnouncedNorKept) {
    registerViewer();
    const QStringList secret{QStringLiteral("--secret"), QStringLiteral("--tell")};
    // The secret's change is handled before the next copy: handled after it,
    // it would read that copy instead and be announced with its text.
    ASSERT_TRUE(waitForAnswer(ownerOffering("hunter2", secret), "x-kde-passwordManagerHint"));
    xclipCopy("visible");
    ASSERT_TRUE(waitForNotices(2));
    EXPECT_EQ(lastNotice().text, "visible");
    EXPECT_EQ(windows.notices.size(), 2u);

    // A secret's owner leaves: the text before it comes back, never the secret.
    QProcess& second = ownerOffering("hunter2", secret);
    ASSERT_TRUE(waitForAnswer(second, "x-kde-passwordManagerHint"));
    leave(second);
    EXPECT_TRUE(spinUntil([&] { return xclipPaste() == bytesOf("visible"); }, 10000));
    EXPECT_EQ(windows.notices.size(), 2u) << "the restore is silent";

    xclipCopy("after");
    ASSERT_TRUE(waitForNotices(3));
    EXPECT_EQ(lastNotice().text, "after");
    EXPECT_EQ(windows.notices.size(), 3u);
    EXPECT_EQ(noticeTexts().find("hunter2"), std::string::npos) << noticeTexts();
}

TEST_F(X11ClipboardTest, CopiesWithoutTextAreNeitherAnnouncedNorKept) {
    registerViewer();
    const struct {
        const char* what;
        const char* target;
    } cases[] = {
        {"an image", "image/png"},
        {"files", "text/uri-list"},
        {"another format", "application/x-stashpad-test"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = std::string("text before ") + c.what;
        const std::size_t count = windows.notices.size();
        xclipCopy(before);
        ASSERT_TRUE(waitForNotices(count + 1));
        ASSERT_EQ(lastNotice().text, before);

        QProcess& owner = ownerOffering(
            "\x89PNG\r\n",
            {QStringLiteral("--target"), QString::fromUtf8(c.target), QStringLiteral("--tell")});
        ASSERT_TRUE(waitForAnswer(owner, "TARGETS"));
        // Its owner leaves: the last text comes back, not the copy without text.
        leave(owner);
        EXPECT_TRUE(spinUntil([&] { return xclipPaste() == bytesOf(before); }, 10000));
        EXPECT_EQ(windows.notices.size(), count + 1) << noticeTexts();
    }
    // A copy after them is announced once, with its own text.
    const std::size_t count = windows.notices.size();
    xclipCopy("after");
    ASSERT_TRUE(waitForNotices(count + 1));
    EXPECT_EQ(lastNotice().text, "after");
    spinFor(200);
    EXPECT_EQ(windows.notices.size(), count + 1) << noticeTexts();
}

TEST_F(X11ClipboardTest, AForgottenTextIsNotPutBackWhenItsOwnerLeaves) {
    registerViewer();
    xclipCopy("kept text");
    ASSERT_TRUE(waitForText("kept text"));

    QProcess& owner = ownerOffering("made while paused");
    ASSERT_TRUE(waitForText("made while paused"));
    ASSERT_TRUE(clipboard->open(VIEWER));
    clipboard->forgetText();
    EXPECT_EQ(clipboard->readText(), nullptr);
    clipboard->close(VIEWER);
    leave(owner);
    EXPECT_TRUE(spinUntil([&] { return xclipPaste() == QByteArray("kept text"); }, 10000));
}

TEST_F(X11ClipboardTest, AFailedFetchFailsOnlyTheHandlingOfItsOwnNotice) {
    for (const bool readsInsideNotice : {true, false}) {
        SCOPED_TRACE(readsInsideNotice ? "read inside the notice" : "read from the queue");
        stopPrograms();
        clearClipboard();
        windows.notices.clear();
        windows.readsInsideNotice = readsInsideNotice;
        startOwner({QStringLiteral("--hang")});
        recreateClipboard();
        ASSERT_TRUE(clipboard->open(VIEWER));
        clipboard->setViewer(VIEWER);
        clipboard->close(VIEWER);
        ASSERT_EQ(windows.notices.size(), 1u);
        if (readsInsideNotice) {
            EXPECT_FALSE(windows.notices[0].opened);
        }

        // A publish between the notice and its queued handling opens the
        // clipboard, and does not take the failure away from that handling:
        // read as "no text", it would erase a clip.
        publish("mine");
        ASSERT_EQ(windows.notices.size(), 2u);
        ASSERT_TRUE(spinUntil([&] { return windows.notices[1].laterOpened.has_value(); }, 5000));
        EXPECT_EQ(windows.notices[0].laterOpened, false);
        EXPECT_EQ(windows.notices[1].laterOpened, true);
        EXPECT_EQ(windows.notices[1].later, "mine");
        EXPECT_EQ(xclipPaste(), bytesOf("mine"));
    }
}

TEST_F(X11ClipboardTest, ADisplayThatCannotServeTheClipboardGivesNoClipboard) {
    PrivateXvfb withoutXFixes(environment->logPath("xvfb-without-xfixes.log"),
                              {"-extension", "XFIXES"});
    ASSERT_FALSE(withoutXFixes.display().empty()) << withoutXFixes.failure();
    const std::string own = std::getenv("DISPLAY");
    const struct {
        const char* what;
        std::optional<std::string> display;  // nothing: DISPLAY unset
    } cases[] = {
        {"no display named", std::nullopt},
        {"a display without XFixes", withoutXFixes.display()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.display) {
            setenv("DISPLAY", c.display->c_str(), 1);
        } else {
            unsetenv("DISPLAY");
        }
        std::unique_ptr<x11::X11Clipboard> broken = x11::X11Clipboard::create(windows);
        setenv("DISPLAY", own.c_str(), 1);
        EXPECT_EQ(broken, nullptr);
    }
    // The display the application runs on still serves one.
    registerViewer();
    xclipCopy("still served");
    ASSERT_TRUE(waitForNotices(2));
    EXPECT_EQ(lastNotice().text, "still served");
}

TEST_F(X11ClipboardTest, EmptyCopyIsAChangeLikeAnyOther) {
    registerViewer();
    xclipCopy("before");
    ASSERT_TRUE(waitForNotices(2));
    xclipCopy("");
    ASSERT_TRUE(waitForNotices(3));
    EXPECT_TRUE(lastNotice().opened);
    EXPECT_EQ(lastNotice().text.value_or(std::string()), "");
}

TEST_F(X11ClipboardTest, BurstOfCopiesGivesOneNoticeEachInOrder) {
    registerViewer();
    for (int i = 1; i <= 5; ++i) {
        ownerOffering("copy " + std::to_string(i));  // the event loop does not run meanwhile
    }
    ASSERT_TRUE(waitForNotices(6));
    xclipCopy("end");
    ASSERT_TRUE(waitForNotices(7));
    spinFor(200);
    ASSERT_EQ(windows.notices.size(), 7u);
    // A copy whose owner moved on before its turn yields what came after it.
    for (std::size_t i = 1; i <= 5; ++i) {
        const auto& notice = windows.notices[i];
        EXPECT_TRUE(notice.opened);
        ASSERT_TRUE(notice.text.has_value());
        EXPECT_EQ(notice.later, notice.text) << "a later read still sees its change";
        if (i > 1) {
            EXPECT_LE(*windows.notices[i - 1].text, *notice.text);
        }
    }
    EXPECT_EQ(windows.notices[5].text, "copy 5");
    EXPECT_EQ(windows.notices[6].text, "end");
}

TEST_F(X11ClipboardTest, PublishOvertakesCopiesNotYetProcessed) {
    registerViewer();
    xclipCopy("first");
    ASSERT_TRUE(waitForNotices(2));
    // In each round the event loop does not run between the copies and the
    // publish: Qt's last known server time is older than the other copy, and
    // Qt has not yet seen that it lost the clipboard.
    const struct {
        std::string theirs;
        std::string mine;
        std::optional<std::string> copiedAfter;
    } rounds[] = {
        {"theirs 1", "mine 1", std::nullopt},
        {"theirs 2", "mine 2", std::nullopt},
        {"theirs 3", "mine 3", "after 3"},
    };
    for (const auto& round : rounds) {
        const std::size_t before = windows.notices.size();
        ownerOffering(round.theirs);
        publish(round.mine);
        if (round.copiedAfter) {
            ownerOffering(*round.copiedAfter);
        }
        const std::string last = round.copiedAfter.value_or(round.mine);
        EXPECT_TRUE(spinUntil([&] { return xclipPaste() == bytesOf(last); }, 5000)) << last;
        ASSERT_TRUE(waitForNotices(before + (round.copiedAfter ? 2 : 1)));
        spinFor(200);
        ASSERT_EQ(windows.notices.size(), before + (round.copiedAfter ? 2 : 1))
            << round.theirs << ": " << noticeTexts();
        EXPECT_EQ(windows.notices[before].text, round.mine);
        EXPECT_EQ(lastNotice().text, last);
    }
}

TEST_F(X11ClipboardTest, TransfersBeyondTheLimitsAreRefusedInWords) {
    constexpr std::int64_t megabyte = 1 << 20;
    const std::string tooLarge =
        "A copy of more than 1 MB was not captured. MaxTransferBytes in the [Options] group of "
        "stashpad.conf sets the limit.";
    const std::string tooSlow =
        "A copy that took longer than 1 second to arrive was not captured. MaxTransferSeconds in "
        "the [Options] group of stashpad.conf sets the limit.";
    const struct {
        const char* what;
        std::string offered;
        QStringList owner;
        x11::TransferLimits limits;
        std::string told;
    } cases[] = {
        {"an INCR transfer without end",
         std::string(4096, 'e'),
         {QStringLiteral("--incr"), QStringLiteral("65536"), QStringLiteral("--endless")},
         {megabyte, std::chrono::seconds(30)},
         tooLarge},
        {"one property beyond the limit",
         std::string(2 * megabyte, 'p'),
         {},
         {megabyte, std::chrono::seconds(30)},
         tooLarge},
        {"a transfer that trickles on",
         std::string(64, 's'),
         {QStringLiteral("--incr"), QStringLiteral("16"), QStringLiteral("--pause"),
          QStringLiteral("100"), QStringLiteral("--endless")},
         {x11::TransferLimits::DEFAULT_MAX_BYTES, std::chrono::seconds(1)},
         tooSlow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        stopPrograms();
        recreateClipboard(c.limits);
        refusals.clear();
        refusedAfterNotices.clear();
        windows.notices.clear();
        registerViewer();

        ownerOffering(c.offered, c.owner);
        ASSERT_TRUE(waitForNotices(2));
        // The viewer's notice fails to open: nothing is captured.
        EXPECT_FALSE(windows.notices[1].opened);
        ASSERT_TRUE(spinUntil([&] { return !refusals.empty(); }, 1000));
        EXPECT_EQ(refusals, std::vector<std::string>{c.told});
        EXPECT_EQ(refusedAfterNotices, std::vector<std::size_t>{2}) << "told after the notice";

        // The clipboard goes on working.
        xclipCopy("after");
        ASSERT_TRUE(waitForText("after"));
        EXPECT_EQ(refusals.size(), 1u);
    }
}

TEST_F(X11ClipboardTest, ACopyDuringAnEndlessTransferIsTakenAtOnce) {
    registerViewer();
    QProcess& drip = ownerOffering(
        "drip", {QStringLiteral("--incr"), QStringLiteral("16"), QStringLiteral("--pause"),
                 QStringLiteral("100"), QStringLiteral("--endless"), QStringLiteral("--tell")});
    ASSERT_TRUE(waitForAnswer(drip, "UTF8_STRING")) << "the transfer began";
    xclipCopy("later");
    // Within the limits the drip could go on for the 30 s of MaxTransferSeconds.
    ASSERT_TRUE(waitForText("later", 10000)) << noticeTexts();
    EXPECT_EQ(noticeTexts().find("drip"), std::string::npos) << noticeTexts();
    EXPECT_TRUE(refusals.empty());
}

TEST_F(X11ClipboardTest, AnOwnerThatDiesInTheMiddleOfATransferLeavesTheLastText) {
    registerViewer();
    xclipCopy("good\nold text");
    ASSERT_TRUE(waitForNotices(2));
    QProcess& dying =
        ownerOffering(std::string(1 << 20, 'd'),
                      {QStringLiteral("--incr"), QStringLiteral("65536"), QStringLiteral("--pause"),
                       QStringLiteral("50"), QStringLiteral("--die-after"), QStringLiteral("3")});
    ASSERT_TRUE(spinUntil([&] { return dying.state() == QProcess::NotRunning; }, 10000));
    EXPECT_TRUE(spinUntil([&] { return xclipPaste() == bytesOf("good\nold text"); }, 10000));
    // The viewer never got another text: the pane still shows what the
    // clipboard holds.
    for (std::size_t i = 2; i < windows.notices.size(); ++i) {
        EXPECT_FALSE(windows.notices[i].opened);
    }
    const std::size_t before = windows.notices.size();
    xclipCopy("after");
    ASSERT_TRUE(waitForNotices(before + 1));
    EXPECT_EQ(lastNotice().text, "after");
}

TEST_F(X11ClipboardTest, APasswordHintThatCannotBeReadCountsAsSecret) {
    registerViewer();
    const auto args = [](std::initializer_list<const char*> list) {
        QStringList out{QStringLiteral("--tell")};
        for (const char* arg : list) {
            out.push_back(QString::fromUtf8(arg));
        }
        return out;
    };
    const struct {
        const char* what;
        QStringList owner;
        const char* decided;  // the owner's last line before the reader decides
        bool silentHint;      // the reader decides only once the hint timed out
        bool secret;
    } cases[] = {
        {"TARGETS refused, the hint says secret", args({"--refuse-targets", "--secret"}),
         "x-kde-passwordManagerHint", false, true},
        {"the hint listed but refused", args({"--hint", "refuse"}),
         "refused x-kde-passwordManagerHint", false, true},
        {"the hint listed but never answered", args({"--hint", "silent"}),
         "ignored x-kde-passwordManagerHint", true, true},
        {"a made-up reply with the time 0", args({"--secret", "--forge", "time"}),
         "x-kde-passwordManagerHint", false, true},
        {"a made-up reply naming another property", args({"--secret", "--forge", "property"}),
         "x-kde-passwordManagerHint", false, true},
        // An owner that tells nothing of its targets and has no hint still
        // hands its text over.
        {"TARGETS refused, no hint", args({"--refuse-targets"}), "UTF8_STRING", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = std::string("before: ") + c.what;
        xclipCopy(before);
        ASSERT_TRUE(waitForText(before));
        const std::size_t count = windows.notices.size();

        QProcess& owner = ownerOffering("hunter2", c.owner);
        std::string heard;
        ASSERT_TRUE(waitForLine(owner, c.decided, &heard)) << heard;
        if (c.silentHint) {
            spinFor(x11::SelectionReader::STALL_LIMIT.count() + 1000);
        }
        xclipCopy("after");
        ASSERT_TRUE(spinUntil([&] { return lastNotice().text == "after"; }, 10000))
            << noticeTexts();
        spinFor(100);  // what else it answered meanwhile
        while (owner.canReadLine()) {
            heard += owner.readLine().toStdString();
        }
        if (c.secret) {
            EXPECT_EQ(windows.notices.size(), count + 1) << noticeTexts();
            // The text may be asked for together with the targets, never
            // after the hint: what decides is asked for last.
            const std::size_t hintAsked = heard.find("x-kde-passwordManagerHint");
            ASSERT_NE(hintAsked, std::string::npos) << heard;
            EXPECT_EQ(heard.find("UTF8_STRING\n", hintAsked), std::string::npos) << heard;
            EXPECT_EQ(noticeTexts().find("hunter2"), std::string::npos) << noticeTexts();
        } else {
            ASSERT_EQ(windows.notices.size(), count + 2) << noticeTexts();
            EXPECT_EQ(windows.notices[count].text, "hunter2");
        }
    }
}

TEST_F(X11ClipboardTest, TheHintMakesASecretWhateverTheTargetsSay) {
    registerViewer();
    const QString mime = QStringLiteral("application/x-kde-passwordManagerHint");
    const QStringList tell{QStringLiteral("--tell")};
    const struct {
        const char* what;
        QStringList owner;
        const char* last;  // the owner's answer to the last of the reader's requests
    } cases[] = {
        {"the MIME spelling, listed",
         tell + QStringList{QStringLiteral("--secret"), QStringLiteral("--hint-target"), mime},
         "application/x-kde-passwordManagerHint"},
        // A list made up by a third program leaves the hint out.
        {"the hint left out of TARGETS",
         tell + QStringList{QStringLiteral("--hint"), QStringLiteral("unlisted")},
         "refused application/x-kde-passwordManagerHint"},
        {"the MIME spelling left out of TARGETS",
         tell + QStringList{QStringLiteral("--hint"), QStringLiteral("unlisted"),
                            QStringLiteral("--hint-target"), mime},
         "application/x-kde-passwordManagerHint"},
        // A third program may refuse the hint in the owner's name before the
        // owner answers.
        {"a made-up refusal of the hint",
         tell + QStringList{QStringLiteral("--hint"), QStringLiteral("unlisted"),
                            QStringLiteral("--forge"), QStringLiteral("hint")},
         "refused application/x-kde-passwordManagerHint"},
        {"60,000 targets by INCR, the hint listed and refused",
         tell + QStringList{QStringLiteral("--incr-targets"), QStringLiteral("60000"),
                            QStringLiteral("--hint"), QStringLiteral("refuse")},
         "refused application/x-kde-passwordManagerHint"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = std::string("before: ") + c.what;
        xclipCopy(before);
        ASSERT_TRUE(waitForText(before));
        const std::size_t count = windows.notices.size();

        // Each answer reaches the reader before the next copy's notice.
        QProcess& owner = ownerOffering("hunter2", c.owner);
        std::string heard;
        ASSERT_TRUE(waitForLine(owner, c.last, &heard)) << heard;
        xclipCopy("after");
        ASSERT_TRUE(spinUntil([&] { return lastNotice().text == "after"; }, 10000))
            << noticeTexts();
        EXPECT_EQ(windows.notices.size(), count + 1) << noticeTexts();
        EXPECT_EQ(noticeTexts().find("hunter2"), std::string::npos) << noticeTexts();
        EXPECT_TRUE(refusals.empty());
    }
}

// True once, within `ms`, the clipboard holds no text of the last copy: it
// was left unread.
bool leftUnread(SystemClipboard& clipboard, int ms) {
    return spinUntil(
        [&] {
            if (!clipboard.open(VIEWER)) {
                return false;
            }
            const bool none = clipboard.readText() == nullptr;
            clipboard.close(VIEWER);
            return none;
        },
        ms);
}

TEST_F(X11ClipboardTest, AnExcludedProgramsCopyIsNeitherReadNorKept) {
    const struct {
        const char* list;
        QStringList owner;
        bool excluded;
    } cases[] = {
        {" EDITOR , browser", {QStringLiteral("--class"), QStringLiteral("Editor")}, true},
        {"editor,Browser",
         {QStringLiteral("--class"), QStringLiteral("BROWSER"),
          QStringLiteral("--class-on-leader")},
         true},
        // The instance string counts as the class does.
        {"Test-Owner", {QStringLiteral("--class"), QStringLiteral("Other")}, true},
        {"editor, browser", {QStringLiteral("--class"), QStringLiteral("Other")}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        x11::TransferLimits limits;
        limits.excludedPrograms = parseExcludedPrograms(c.list);
        recreateClipboard(limits);
        windows.notices.clear();
        registerViewer();
        const std::string before = std::string("before: ") + c.list;
        xclipCopy(before);
        ASSERT_TRUE(waitForText(before));
        const std::size_t count = windows.notices.size();

        QProcess& owner = ownerOffering("hunter2", c.owner + QStringList{QStringLiteral("--tell")});
        if (!c.excluded) {
            ASSERT_TRUE(waitForText("hunter2"));
            continue;
        }
        ASSERT_TRUE(leftUnread(*clipboard, 10000));
        // Its owner leaves: the text before it comes back, never its own.
        leave(owner);
        EXPECT_TRUE(spinUntil([&] { return xclipPaste() == bytesOf(before); }, 10000));
        EXPECT_EQ(windows.notices.size(), count) << noticeTexts();
        // Nothing of its content was asked for, its targets neither.
        EXPECT_EQ(owner.readAll().toStdString(), "");
    }
}

TEST_F(X11ClipboardTest, AListedHintIsASecretWhateverItsValueWhenSecretWhenMarked) {
    for (const bool secretWhenMarked : {true, false}) {
        SCOPED_TRACE(secretWhenMarked ? "SecretWhenMarked on" : "SecretWhenMarked off");
        x11::TransferLimits limits;
        limits.secretWhenMarked = secretWhenMarked;
        recreateClipboard(limits);
        windows.notices.clear();
        registerViewer();
        xclipCopy("before");
        ASSERT_TRUE(waitForText("before"));
        const std::size_t count = windows.notices.size();

        QProcess& owner =
            ownerOffering("hunter2", {QStringLiteral("--hint"), QStringLiteral("public")});
        if (!secretWhenMarked) {
            ASSERT_TRUE(waitForText("hunter2"));
            leave(owner);
            continue;
        }
        ASSERT_TRUE(leftUnread(*clipboard, 10000));
        leave(owner);
        EXPECT_TRUE(spinUntil([&] { return xclipPaste() == bytesOf("before"); }, 10000));
        EXPECT_EQ(windows.notices.size(), count) << noticeTexts();
    }
}

// Even where a listed hint's value decides, one that does not come within
// HINT_LIMIT makes the copy a secret, and the next copy is taken as usual.
TEST_F(X11ClipboardTest, AListedHintThatNeverAnswersIsASecretWithinItsLimit) {
    x11::TransferLimits limits;
    limits.secretWhenMarked = false;
    recreateClipboard(limits);
    registerViewer();
    xclipCopy("before");
    ASSERT_TRUE(waitForText("before"));
    const std::size_t count = windows.notices.size();

    QProcess& owner = ownerOffering(
        "hunter2", {QStringLiteral("--hint"), QStringLiteral("silent"), QStringLiteral("--tell")});
    std::string heard;
    ASSERT_TRUE(waitForLine(owner, "ignored x-kde-passwordManagerHint", &heard)) << heard;
    // Well before the stall limit, with a margin for a busy machine.
    static_assert(x11::SelectionReader::HINT_LIMIT * 4 < x11::SelectionReader::STALL_LIMIT);
    EXPECT_TRUE(
        leftUnread(*clipboard, static_cast<int>(x11::SelectionReader::STALL_LIMIT.count() / 2)));
    EXPECT_EQ(windows.notices.size(), count) << noticeTexts();
    xclipCopy("after");
    ASSERT_TRUE(waitForText("after"));
    EXPECT_EQ(noticeTexts().find("hunter2"), std::string::npos) << noticeTexts();
}

TEST_F(X11ClipboardTest, TargetsHandedOverIncrementallyAreRead) {
    registerViewer();
    const struct {
        const char* count;
        const char* text;  // the copy's text, after as many made-up targets
    } cases[] = {{"60000", "behind 60,000 targets"}, {"5", "behind a few targets"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        ownerOffering(c.text, {QStringLiteral("--incr-targets"), QString::fromUtf8(c.count)});
        EXPECT_TRUE(waitForText(c.text)) << noticeTexts();
    }
    EXPECT_TRUE(refusals.empty());
}

#if defined(__SANITIZE_ADDRESS__)
#define STASHPAD_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STASHPAD_ADDRESS_SANITIZER 1
#endif
#endif

// While it lives, the process may map no more than `extra` bytes beyond what
// it maps now: a larger allocation fails, as on a machine short of memory.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(std::size_t extra) {
        getrlimit(RLIMIT_AS, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = mapped() + extra;
        ok_ = setrlimit(RLIMIT_AS, &limit) == 0;
    }
    ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &previous_); }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

    bool ok() const { return ok_; }

private:
    static std::size_t mapped() {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly)) {
            return 0;
        }
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
            if (line.startsWith("VmSize:")) {
                return line.mid(7).trimmed().split(' ').front().toULongLong() * 1024;
            }
        }
        return 0;
    }

    rlimit previous_{};
    bool ok_ = false;
};

TEST_F(X11ClipboardTest, AnOwnerCannotMakeTheReaderRunOutOfMemory) {
#ifdef STASHPAD_ADDRESS_SANITIZER
    GTEST_SKIP() << "the sanitizer's allocator aborts where malloc would fail";
#endif
    constexpr std::size_t megabyte = 1 << 20;
    const struct {
        const char* what;
        std::string offered;
        QStringList owner;
        std::optional<std::string> captured;  // nothing: a failed read
    } cases[] = {
        // It claims 4 GB and hands over a few bytes.
        {"a size claim of 4 GB",
         "tiny\ntext",
         {QStringLiteral("--incr"), QStringLiteral("4096"), QStringLiteral("--incr-size"),
          QStringLiteral("4294967295")},
         "tiny\r\ntext"},
        // Within the byte limit, but more than memory holds.
        {"more than memory holds",
         std::string(megabyte, 'm'),
         {QStringLiteral("--incr"), QString::number(megabyte), QStringLiteral("--endless")},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        stopPrograms();
        windows.notices.clear();
        recreateClipboard();
        registerViewer();
        {
            const AddressSpaceLimit limit(128 * megabyte);
            ASSERT_TRUE(limit.ok());
            ownerOffering(c.offered, c.owner);
            ASSERT_TRUE(waitForNotices(2, 30000));
        }
        EXPECT_EQ(windows.notices[1].opened, c.captured.has_value());
        EXPECT_EQ(windows.notices[1].text, c.captured);
        // The reader lives on.
        xclipCopy("after");
        ASSERT_TRUE(waitForText("after"));
    }
}

TEST(TransferLimitsTest, ReadFromTheOptionsGroupWithDefaultsForWhatDoesNotRead) {
    constexpr std::int64_t defaultBytes = x11::TransferLimits::DEFAULT_MAX_BYTES;
    constexpr std::int64_t defaultSeconds = x11::TransferLimits::DEFAULT_MAX_SECONDS;
    const struct {
        std::optional<std::string> bytes;
        std::optional<std::string> seconds;
        std::int64_t maxBytes;
        std::int64_t maxSeconds;
    } cases[] = {
        {std::nullopt, std::nullopt, defaultBytes, defaultSeconds},
        {"1048576", "5", 1048576, 5},
        {" 4096 ", "\t60", 4096, 60},
        {"1", "1", 1, 1},
        {"", "", defaultBytes, defaultSeconds},
        {"0", "0", defaultBytes, defaultSeconds},
        {"-1", "-30", defaultBytes, defaultSeconds},
        {"256M", "30s", defaultBytes, defaultSeconds},
        {"1e6", "2.5", defaultBytes, defaultSeconds},
        {"0x100", "+5", defaultBytes, defaultSeconds},
        {"12 34", "one", defaultBytes, defaultSeconds},
        {"99999999999999999999", "99999999999", defaultBytes, defaultSeconds},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.value_or("(none)") + " / " + c.seconds.value_or("(none)"));
        fakes::FakeProfileStore profile({});
        if (c.bytes) {
            profile.writeString(USER_PROFILE, "Options", "MaxTransferBytes", *c.bytes);
        }
        if (c.seconds) {
            profile.writeString(USER_PROFILE, "Options", "MaxTransferSeconds", *c.seconds);
        }
        // The same keys elsewhere do not count.
        profile.writeString(USER_PROFILE, "Stashpad V3", "MaxTransferBytes", "7");
        const x11::TransferLimits limits = x11::readTransferLimits(profile);
        EXPECT_EQ(limits.maxBytes, c.maxBytes);
        EXPECT_EQ(limits.maxTime.count(), c.maxSeconds);
    }
}

// 100 MB, with a line break every 100 bytes: LF form and CR LF form.
struct HugeText {
    HugeText() {
        constexpr std::size_t size = 100u << 20;
        lf.reserve(size);
        crLf.reserve(size + size / 50);
        for (std::size_t line = 0; lf.size() < size; ++line) {
            std::string text(99, static_cast<char>('a' + line % 26));
            text.replace(0, std::to_string(line).size(), std::to_string(line));
            lf += text + "\n";
            crLf += text + "\r\n";
        }
    }
    std::string lf;
    std::string crLf;
};

TEST_F(X11ClipboardTest, HundredMegabyteCopyArrivesWhole) {
    const HugeText huge;
    registerViewer();
    start(STASHPAD_XCLIP,
          {QStringLiteral("-quiet"), QStringLiteral("-i"), QStringLiteral("-selection"),
           QStringLiteral("clipboard"), writeFile(huge.lf)});
    ASSERT_TRUE(waitForNotices(2, 90000));
    ASSERT_TRUE(lastNotice().text.has_value());
    EXPECT_EQ(lastNotice().text->size(), huge.crLf.size());
    EXPECT_TRUE(*lastNotice().text == huge.crLf);
}

TEST_F(X11ClipboardTest, HundredMegabytePublishIsServedWhole) {
    const HugeText huge;
    publish(huge.crLf);
    const std::optional<QByteArray> served = xclipPaste();
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(static_cast<std::size_t>(served->size()), huge.lf.size());
    EXPECT_TRUE(*served == bytesOf(huge.lf));
}

}  // namespace
}  // namespace stashpad::testing
