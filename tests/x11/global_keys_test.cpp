// SPDX-License-Identifier: GPL-3.0-or-later
// Desktop-wide key chords against a private Xvfb: the grabs of the X layer
// with keys typed through XTEST, another client that holds a chord first, the
// lock keys, auto-repeat and a change of the keyboard mapping; then the Qt
// layer's shortcuts on Qt's own connection.

#include "x11/global_keys.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include "fakes/fake_program.h"
#include "private_xvfb.h"
#include "qt/shortcuts/qt_global_shortcuts.h"

namespace stashpad::testing {
namespace {

// Long enough for a loaded machine; no test measures time.
constexpr int PATIENCE_MS = 20000;

// Drives global key grabs from end to end: OtherClient types keys through XTEST on one connection,
// while a Grabber, or in the later tests Qt's own connection, holds the grabs and receives the
// events. X11Environment must come first, since it starts the private server and points DISPLAY at
// it. Presses stay queued until pumpUntil() or spinUntil() reads them, so tests can type first and
// wait afterwards; a chord that works, typed last, proves that nothing came before it. The tests
// share one server, so lock keys and mapping changes have to be put back.
constexpr xcb_keysym_t CONTROL_L = 0xffe3;
constexpr xcb_keysym_t ALT_L = 0xffe9;
constexpr xcb_keysym_t NUM_LOCK = 0xff7f;
constexpr xcb_keysym_t CAPS_LOCK = 0xffe5;
constexpr std::uint16_t CONTROL_ALT = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;

// An Xvfb of the tests' own on a free display; it ends with the tests.
class X11Environment : public ::testing::Environment {
public:
    // Order matters: the environment is set before the server starts and before Qt reads it in its
    // constructor. A server that fails to start is only recorded here, and GlobalKeysTest::SetUp()
    // turns it into a failure of each test.
    void SetUp() override {
        home_ = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                                QStringLiteral("/stashpad-keys-XXXXXX"));
        const std::string home = home_->path().toStdString();
        for (const char* name :
             {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "SESSION_MANAGER", "AT_SPI_BUS_ADDRESS",
              "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP", "QT_QPA_PLATFORMTHEME"}) {
            unsetenv(name);
        }
        // Names a socket that does not exist in the fresh directory, so that D-Bus clients fail to
        // connect instead of reaching the user's session bus.
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home + "/no-bus").c_str(), 1);
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                 "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
            setenv(name, home.c_str(), 1);
        }
        xvfb_ = std::make_unique<PrivateXvfb>(home + "/xvfb.log");
        failure_ = xvfb_->failure();
        if (!failure_.empty()) {
            return;
        }
        setenv("DISPLAY", xvfb_->display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        app_ = std::make_unique<QGuiApplication>(argc_, argv_);
    }

    // Qt disconnects before its server ends, and the directory goes last because the server's log
    // lies in it.
    void TearDown() override {
        app_.reset();
        xvfb_.reset();
        home_.reset();
    }

    const std::string& failure() const { return failure_; }

private:
    // QGuiApplication keeps a reference to argc and uses the argv pointers, so they must live as
    // long as it does.
    static inline int argc_ = 1;
    static inline char name_[] = "stashpad_global_keys_tests";
    static inline char* argv_[] = {name_, nullptr};
    std::unique_ptr<QTemporaryDir> home_;
    std::unique_ptr<QGuiApplication> app_;
    std::unique_ptr<PrivateXvfb> xvfb_;
    std::string failure_;
};

X11Environment* const environment =
    static_cast<X11Environment*>(::testing::AddGlobalTestEnvironment(new X11Environment));

// A client of the test's own: it types through XTEST, holds grabs as
// another program would, and changes the keyboard mapping.
class OtherClient {
public:
    // Connects to whatever DISPLAY names at this moment, so it must be constructed after
    // X11Environment::SetUp().
    OtherClient() : connection_(xcb_connect(nullptr, nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~OtherClient() { xcb_disconnect(connection_); }

    xcb_connection_t* connection() const { return connection_; }
    xcb_window_t root() const { return root_; }
    bool ok() const { return xcb_connection_has_error(connection_) == 0; }

    // Reads the mapping anew on each call, so a change by mapKey() is seen. The first of several
    // keys is taken; 0 means that no key gives the keysym, as X keycodes start at 8.
    xcb_keycode_t keycodeOf(xcb_keysym_t keysym) {
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
        const xcb_keycode_t code = codes != nullptr ? codes[0] : 0;
        std::free(codes);
        xcb_key_symbols_free(symbols);
        return code;
    }

    // With a delay, the server handles the key that many milliseconds later.
    void fake(std::uint8_t type, xcb_keycode_t code, std::uint32_t delayMs = 0) {
        xcb_test_fake_input(connection_, type, code, delayMs, root_, 0, 0, 0);
    }

    // Types the keycodes as one chord: all down in order, then up in reverse.
    void typeCodes(const std::vector<xcb_keycode_t>& codes) {
        for (const xcb_keycode_t code : codes) {
            fake(XCB_KEY_PRESS, code);
        }
        for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
            fake(XCB_KEY_RELEASE, *code);
        }
        sync();
    }
    // Turns keysyms into keys without adding Shift, so callers name the unshifted symbol: '2' is
    // the keysym 0x32, the same as its ASCII code.
    void type(const std::vector<xcb_keysym_t>& keysyms) {
        std::vector<xcb_keycode_t> codes;
        for (const xcb_keysym_t keysym : keysyms) {
            codes.push_back(keycodeOf(keysym));
        }
        typeCodes(codes);
    }

    // Ctrl+Alt+`key`.
    void typeControlAlt(xcb_keysym_t key) { type({CONTROL_L, ALT_L, key}); }

    // The modifier state of the keyboard now: the lock bits among it.
    std::uint16_t modifierState() {
        xcb_query_pointer_reply_t* pointer =
            xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr);
        // The low eight bits are Shift, Lock, Control and Mod1 to Mod5; the mouse buttons start at
        // 0x100 and are cut off.
        const std::uint16_t mask = pointer != nullptr ? pointer->mask & 0xff : 0;
        std::free(pointer);
        return mask;
    }

    // Waits for the server's answer. A grab of the same key and modifiers that another client
    // holds is refused, which lets tests probe who holds a chord. A successful grab stays until
    // this client disconnects, so the probe itself takes the chord.
    bool grab(xcb_keysym_t keysym, std::uint16_t modifiers) {
        xcb_generic_error_t* error = xcb_request_check(
            connection_, xcb_grab_key_checked(connection_, 0, root_, modifiers, keycodeOf(keysym),
                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return error == nullptr;
    }

    // A request with a reply, used as a barrier: the server handles one client's requests in
    // order, so the reply means that the typed keys before it were handled.
    void sync() {
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_ = XCB_NONE;
};

// The grabbing client: its connection, the grabs and what their events
// meant, read as they come.
class Grabber {
public:
    Grabber()
        : connection_(xcb_connect(nullptr, nullptr)),
          keys_(std::make_unique<x11::GlobalKeys>(
              connection_, xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root)) {}
    ~Grabber() {
        keys_.reset();
        xcb_disconnect(connection_);
    }

    x11::GlobalKeys& keys() { return *keys_; }
    // The roundtrip makes sure the server has handled the release before another client tries the
    // chord. Neither keys() nor pumpUntil() may be used afterwards, as keys_ is null.
    void destroyKeys() {
        keys_.reset();
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    // Reads events until `done` holds or the patience is out.
    bool pumpUntil(const std::function<bool()>& done) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(PATIENCE_MS);
        while (!done()) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
                    ++keyPresses;
                }
                const x11::KeyEventOutcome outcome = keys_->handleEvent(event);
                std::free(event);
                if (outcome.pressed) {
                    presses.push_back(*outcome.pressed);
                }
                if (outcome.renewed) {
                    renewals.push_back(*outcome.renewed);
                }
            }
            if (done()) {
                break;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) {
                return false;
            }
            pollfd ready{xcb_get_file_descriptor(connection_), POLLIN, 0};
            // At most 50 ms at a time: xcb may have read events into its own queue while waiting
            // for a reply, and then the descriptor stays silent although there is work.
            poll(&ready, 1, static_cast<int>(std::min<long long>(left, 50)));
        }
        return true;
    }

    // The chord indexes of the presses, once `count` have come.
    std::vector<std::size_t> pressedChords(std::size_t count) {
        // A timeout is not reported here: the presses so far are returned, and the caller's
        // comparison shows what is missing.
        pumpUntil([this, count] { return presses.size() >= count; });
        std::vector<std::size_t> chords;
        for (const x11::ChordPress& press : presses) {
            chords.push_back(press.chord);
        }
        return chords;
    }

    std::vector<x11::ChordPress> presses;
    std::vector<x11::GrabReport> renewals;
    int keyPresses = 0;  // every KeyPress event, the repeats among them

private:
    xcb_connection_t* connection_;
    std::unique_ptr<x11::GlobalKeys> keys_;
};

// Reports and presses name a chord by its index here: 0 for the 1 key, 1 for 2, 2 for 3.
const std::vector<x11::KeyChord> CHORDS{
    {'1', CONTROL_ALT},
    {'2', CONTROL_ALT},
    {'3', CONTROL_ALT},
};

class GlobalKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(environment->failure().empty()) << environment->failure();
        ASSERT_TRUE(other.ok());
    }
    void TearDown() override {
        // The lock keys stay as the server had them for the next test.
        setLocks(0, x11::GlobalKeys(other.connection(), other.root()).numLockMask());
    }

    // Turns the lock keys on or off as `wanted` says, by typing them.
    void setLocks(std::uint16_t wanted, std::uint16_t numLockMask) {
        const std::pair<xcb_keysym_t, std::uint16_t> locks[] = {{CAPS_LOCK, XCB_MOD_MASK_LOCK},
                                                                {NUM_LOCK, numLockMask}};
        for (const auto& [keysym, mask] : locks) {
            // Typing a lock key toggles it, so it is typed only when its state differs: with Caps
            // Lock on and 0 wanted it is typed once, with it off it is left alone. A mask of 0
            // means that NumLock has no modifier to compare.
            if (mask != 0 && (other.modifierState() & mask) != (wanted & mask)) {
                other.type({keysym});
            }
        }
    }

    OtherClient other;
};

struct LockCase {
    const char* name;
    bool numLock;
    bool capsLock;
};

class GlobalKeysLockTest : public GlobalKeysTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(GlobalKeysLockTest, AGrabbedChordIsReportedWhateverTheLockKeys) {
    Grabber grabber;
    const x11::GrabReport report = grabber.keys().grab(CHORDS);
    EXPECT_TRUE(report.taken.empty());
    EXPECT_TRUE(report.untypable.empty());
    const std::uint16_t numLock = grabber.keys().numLockMask();
    ASSERT_NE(numLock, 0) << "the keyboard has NumLock on a modifier";
    const std::uint16_t locks =
        (GetParam().numLock ? numLock : 0) | (GetParam().capsLock ? XCB_MOD_MASK_LOCK : 0);
    setLocks(locks, numLock);
    // Checked before the chords are typed, or the case could pass without its locks on.
    ASSERT_EQ(other.modifierState() & (numLock | XCB_MOD_MASK_LOCK), locks);

    other.type({CONTROL_L, '2'});  // not a grabbed chord
    other.typeControlAlt('2');
    other.typeControlAlt('3');

    EXPECT_EQ(grabber.pressedChords(2), (std::vector<std::size_t>{1, 2}));
    ASSERT_EQ(grabber.presses.size(), 2u);
    EXPECT_NE(grabber.presses[0].time, 0u) << "the server's time of the press";
    EXPECT_LE(grabber.presses[0].time, grabber.presses[1].time);
    setLocks(0, numLock);
}

INSTANTIATE_TEST_SUITE_P(Locks, GlobalKeysLockTest,
                         ::testing::Values(LockCase{"None", false, false},
                                           LockCase{"NumLock", true, false},
                                           LockCase{"CapsLock", false, true},
                                           LockCase{"Both", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GlobalKeysTest, AChordAnotherProgramHoldsIsReportedAndTheOthersWork) {
    ASSERT_TRUE(other.grab('2', CONTROL_ALT));
    Grabber grabber;

    const x11::GrabReport report = grabber.keys().grab(CHORDS);

    EXPECT_EQ(report.taken, std::vector<std::size_t>{1});
    EXPECT_TRUE(report.untypable.empty());
    // Not even with NumLock on is the taken chord ours: it is grabbed in all
    // variants or none. The chord after it shows that nothing came between.
    const std::uint16_t numLock = grabber.keys().numLockMask();
    // The other client's grab matches Ctrl+Alt without locks, so with NumLock on the chord passes
    // it by and would reach a NumLock variant left behind by the grabber.
    setLocks(numLock, numLock);
    other.typeControlAlt('2');
    setLocks(0, numLock);
    other.typeControlAlt('2');
    other.typeControlAlt('1');
    other.typeControlAlt('3');
    EXPECT_EQ(grabber.pressedChords(2), (std::vector<std::size_t>{0, 2}));
}

TEST_F(GlobalKeysTest, AutoRepeatIsNoSecondPress) {
    Grabber grabber;
    grabber.keys().grab(CHORDS);
    const xcb_keycode_t control = other.keycodeOf(CONTROL_L);
    const xcb_keycode_t alt = other.keycodeOf(ALT_L);
    const xcb_keycode_t one = other.keycodeOf('1');

    // The 1 held down until the server has repeated it twice, then a press
    // anew, a moment after the release.
    other.fake(XCB_KEY_PRESS, control);
    other.fake(XCB_KEY_PRESS, alt);
    other.fake(XCB_KEY_PRESS, one);
    other.sync();
    // The first press and two repeats make 3. The result is kept and asserted after the releases,
    // because a return here would leave the keys held down for the following tests.
    const bool repeated = grabber.pumpUntil([&grabber] { return grabber.keyPresses >= 3; });
    other.fake(XCB_KEY_RELEASE, one);
    // Auto-repeat in X shows as a release and a press with the same time; 5 ms set this real press
    // apart from that.
    other.fake(XCB_KEY_PRESS, one, 5);
    other.fake(XCB_KEY_RELEASE, one);
    other.fake(XCB_KEY_RELEASE, alt);
    other.fake(XCB_KEY_RELEASE, control);
    other.typeControlAlt('3');

    ASSERT_TRUE(repeated) << "the server repeats a key held down";
    // Two real presses of 1, then one of 3, give 0, 0, 2; a counted repeat would add another 0.
    EXPECT_EQ(grabber.pressedChords(3), (std::vector<std::size_t>{0, 0, 2}));
}

TEST_F(GlobalKeysTest, TheGrabsGoWithTheObjectAndWithARebind) {
    Grabber grabber;
    grabber.keys().grab(CHORDS);
    EXPECT_FALSE(other.grab('1', CONTROL_ALT)) << "held by the grabber";

    // A new grab() replaces the whole set: 1 is absent from the new list and so becomes free,
    // while 3 stays held.
    grabber.keys().grab({{'3', CONTROL_ALT}});
    EXPECT_TRUE(other.grab('1', CONTROL_ALT)) << "released by the new grab";
    EXPECT_FALSE(other.grab('3', CONTROL_ALT));

    grabber.destroyKeys();
    EXPECT_TRUE(other.grab('3', CONTROL_ALT)) << "released with the object";
}

// A keysym the keyboard does not have, and a key that has no keysym.
struct FreeKey {
    xcb_keycode_t keycode = 0;
    std::uint8_t keysymsPerKeycode = 0;
};

FreeKey unusedKeycode(xcb_connection_t* connection) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr);
    FreeKey free;
    if (mapping == nullptr) {
        return free;
    }
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
    const int per = mapping->keysyms_per_keycode;
    // Searches from the highest keycode down and stops at the first whose row is empty. The rows
    // lie one after another: with 7 keysyms per key, index 10 covers entries 70 to 76.
    for (int code = count - 1; code >= 0 && free.keycode == 0; --code) {
        bool empty = true;
        for (int column = 0; column < per; ++column) {
            empty = empty && keysyms[code * per + column] == 0;
        }
        if (empty) {
            // The index counts from the smallest keycode: index 240 with a minimum of 8 is keycode
            // 248.
            free = {static_cast<xcb_keycode_t>(setup->min_keycode + code),
                    static_cast<std::uint8_t>(per)};
        }
    }
    std::free(mapping);
    return free;
}

// Writes the keysym to the first column and clears the others; a keysym of 0 frees the key again.
// The key must come from a successful unusedKeycode(), since a row of width 0 has no first entry.
// The final roundtrip waits until the server has made the change.
void mapKey(xcb_connection_t* connection, FreeKey key, xcb_keysym_t keysym) {
    std::vector<xcb_keysym_t> row(key.keysymsPerKeycode, 0);
    row[0] = keysym;
    xcb_change_keyboard_mapping(connection, 1, key.keycode, key.keysymsPerKeycode, row.data());
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

TEST_F(GlobalKeysTest, TheGrabsFollowAChangeOfTheKeyboardMapping) {
    constexpr xcb_keysym_t KEYSYM = 0x13bd;  // oe, on no key of a US keyboard
    const FreeKey key = unusedKeycode(other.connection());
    ASSERT_NE(key.keycode, 0) << "the keyboard has a key without keysyms";
    ASSERT_EQ(other.keycodeOf(KEYSYM), 0) << "no key gives the keysym yet";
    Grabber grabber;
    const x11::GrabReport report = grabber.keys().grab({{'1', CONTROL_ALT}, {KEYSYM, CONTROL_ALT}});
    EXPECT_EQ(report.untypable, std::vector<std::size_t>{1});

    mapKey(other.connection(), key, KEYSYM);
    // Waits for a renewal that finds a key for each chord, not just for the first renewal, which
    // may still miss the keysym.
    const bool renewed = grabber.pumpUntil([&grabber] {
        return !grabber.renewals.empty() && grabber.renewals.back().untypable.empty();
    });
    other.typeCodes({other.keycodeOf(CONTROL_L), other.keycodeOf(ALT_L), key.keycode});
    const std::vector<std::size_t> pressed = grabber.pressedChords(1);
    // Put back before the checks, so the server the tests share has its old mapping again.
    mapKey(other.connection(), key, 0);

    EXPECT_TRUE(renewed) << "the grabs were renewed once the key had the keysym";
    EXPECT_EQ(pressed, std::vector<std::size_t>{1});
    EXPECT_FALSE(other.grab('1', CONTROL_ALT)) << "the chord the change left alone is held";
}

// The Qt layer's shortcuts on the connection of Qt's xcb platform.
class QtGlobalShortcutsTest : public GlobalKeysTest {
protected:
    std::unique_ptr<qt::QtGlobalShortcuts> makeShortcuts() {
        return std::make_unique<qt::QtGlobalShortcuts>(
            program, qt::QtGlobalShortcuts::Hooks{
                         .tellOnce = [this](std::string_view text) { told.emplace_back(text); },
                     });
    }

    bool spinUntil(const std::function<bool()>& done) {
        QElapsedTimer clock;
        clock.start();
        // Qt reads its X connection in processEvents(), so without this loop the presses would
        // stay unread. The last done() gives the answer even when the time ran out.
        while (!done() && clock.elapsed() < PATIENCE_MS) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        return done();
    }

    fakes::FakeProgram program;
    std::vector<std::vector<std::string>>& runs = program.ran;  // the commands, in words
    std::vector<std::string> told;
};

TEST_F(QtGlobalShortcutsTest, APressRunsTheActionsCommand) {
    auto shortcuts = makeShortcuts();
    shortcuts->bind(qt::defaultShortcuts());

    // Typed without running Qt's events in between, so the grabs must already stand when bind()
    // returns.
    other.typeControlAlt('3');
    other.typeControlAlt('v');
    other.typeControlAlt('z');

    ASSERT_TRUE(spinUntil([this] { return runs.size() >= 3; }));
    EXPECT_EQ(runs, (std::vector<std::vector<std::string>>{{"select", "3"}, {"pick"}, {"pause"}}));
    EXPECT_TRUE(told.empty());
}

TEST_F(QtGlobalShortcutsTest, AShortcutAnotherProgramHoldsIsToldOnceAndTheOthersWork) {
    ASSERT_TRUE(other.grab('1', CONTROL_ALT));
    auto shortcuts = makeShortcuts();
    shortcuts->bind(qt::defaultShortcuts());

    // This press goes to the other client; had it run a command, select 1 would precede select 2.
    other.typeControlAlt('1');
    other.typeControlAlt('2');

    ASSERT_TRUE(spinUntil([this] { return !runs.empty(); }));
    EXPECT_EQ(runs, (std::vector<std::vector<std::string>>{{"select", "2"}}));
    EXPECT_EQ(told,
              std::vector<std::string>{"The shortcut Ctrl+Alt+1 is in use by another program."});
}

TEST_F(QtGlobalShortcutsTest, EmptyIsOffAndAnUnknownKeyIsOffAndTold) {
    std::vector<QString> sequences = qt::defaultShortcuts();
    sequences[0] = QString();                        // SelectClip1: off
    sequences[1] = QStringLiteral("Ctrl+Alt+Help");  // no keysym of ours
    sequences[2] = QStringLiteral("Meta+Shift+F7");  // a custom one
    auto shortcuts = makeShortcuts();
    shortcuts->bind(sequences);

    EXPECT_TRUE(other.grab('1', CONTROL_ALT)) << "an empty shortcut grabs nothing";
    other.typeControlAlt('1');
    other.type({0xffeb /* Super_L */, 0xffe1 /* Shift_L */, 0xffc4 /* F7 */});
    other.typeControlAlt('4');

    ASSERT_TRUE(spinUntil([this] { return runs.size() >= 2; }));
    EXPECT_EQ(runs, (std::vector<std::vector<std::string>>{{"select", "3"}, {"select", "4"}}));
    // An empty entry is silent, so the single message belongs to the unknown key.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("Select clip 2"), std::string::npos) << told[0];
}

// A shortcut stored without Ctrl, Alt or Super (as an earlier version let the
// settings record Esc) would take the key away from every program.
TEST_F(QtGlobalShortcutsTest, AKeyWithoutCtrlAltOrSuperIsOffAndTold) {
    constexpr xcb_keysym_t ESCAPE = 0xff1b;
    std::vector<QString> sequences = qt::defaultShortcuts();
    sequences[0] = QStringLiteral("Esc");
    auto shortcuts = makeShortcuts();
    shortcuts->bind(sequences);

    EXPECT_TRUE(other.grab(ESCAPE, 0)) << "Esc is left to the programs";
    other.type({ESCAPE});
    other.typeControlAlt('2');
    ASSERT_TRUE(spinUntil([this] { return !runs.empty(); }));
    EXPECT_EQ(runs, (std::vector<std::vector<std::string>>{{"select", "2"}}));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("Esc of \"Select clip 1\" has no Ctrl, Alt or Super"), std::string::npos)
        << told[0];
}

// Suspended while the user types new keys in the settings: the keys reach
// the focused window; resumed, they are grabbed again.
TEST_F(QtGlobalShortcutsTest, SuspendedTheKeysGoThroughAndResumedTheyAreGrabbedAgain) {
    auto shortcuts = makeShortcuts();
    shortcuts->bind(qt::defaultShortcuts());
    shortcuts->setSuspended(true);

    // The successful probe leaves Ctrl+Alt+1 with the other client, as the later one does with Q,
    // which is why both are reported as taken after the resumption.
    EXPECT_TRUE(other.grab('1', CONTROL_ALT)) << "suspended, the keys are free";
    // No grab catches this press; a stray one would show as select 3 ahead of select 2 below.
    other.typeControlAlt('3');
    std::vector<QString> sequences = qt::defaultShortcuts();
    sequences[4] = QStringLiteral("Ctrl+Alt+Q");
    shortcuts->bind(sequences);  // waits for the resumption
    EXPECT_TRUE(other.grab('q', CONTROL_ALT));
    EXPECT_TRUE(told.empty());

    // Resuming grabs the sequences bound last, not those from before the suspension, so the
    // conflicts come to light here, in one message that names both.
    shortcuts->setSuspended(false);
    EXPECT_FALSE(other.grab('2', CONTROL_ALT)) << "resumed, the keys are held again";
    other.typeControlAlt('2');
    ASSERT_TRUE(spinUntil([this] { return !runs.empty(); }));
    EXPECT_EQ(runs, (std::vector<std::vector<std::string>>{{"select", "2"}}))
        << "nothing ran while suspended";
    EXPECT_EQ(told, (std::vector<std::string>{
                        "The shortcuts Ctrl+Alt+1 and Ctrl+Alt+Q are in use by other "
                        "programs."}));
}

}  // namespace
}  // namespace stashpad::testing
