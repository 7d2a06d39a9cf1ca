// SPDX-License-Identifier: GPL-3.0-or-later
// The instance's mark on its X server against a private Xvfb: taken as a
// manager selection is, refused to a second, one winner of many at once, and
// gone with its owner.

#include "x11/instance_selection.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "private_xvfb.h"
#include "x11/display_name.h"

namespace stashpad::testing {
namespace {

using x11::InstanceSelection;

// Long enough for a loaded machine; no test measures time.
constexpr int PATIENCE_MS = 20000;

// An Xvfb of the tests' own on a free display; it ends with the tests, and
// lives on between them (no reset when the last client goes).
class XvfbEnvironment : public ::testing::Environment {
public:
    // A failure here is only recorded, not asserted: the fixture reads it before each test and
    // skips, so a machine without a usable Xvfb gives skipped tests, not failed ones.
    void SetUp() override {
        // mkdtemp() writes the chosen name over the X's, so this has to be a writable array and
        // not a pointer to a literal.
        char dir[] = "/tmp/stashpad-instance-XXXXXX";
        if (mkdtemp(dir) == nullptr) {
            failure_ = "no temporary folder";
            return;
        }
        // No reset when the last client goes: the tests connect one by one.
        xvfb_ = std::make_unique<PrivateXvfb>(std::string(dir) + "/xvfb.log",
                                              std::vector<std::string>{"-noreset"});
        failure_ = xvfb_->failure();
        display_ = xvfb_->display();
    }

    void TearDown() override { xvfb_.reset(); }

    const std::string& failure() const { return failure_; }
    const std::string& display() const { return display_; }

private:
    std::unique_ptr<PrivateXvfb> xvfb_;
    std::string display_;
    std::string failure_;
};

// Registered before main() runs, but SetUp() comes only once the tests are run, so display() and
// failure() mean nothing earlier. GoogleTest owns the object and deletes it; the pointer kept here
// must not be.
XvfbEnvironment* const environment =
    static_cast<XvfbEnvironment*>(::testing::AddGlobalTestEnvironment(new XvfbEnvironment));

// Creates the atom if the server does not know it yet, so the order in which clients ask does not
// matter. It waits for the reply, and with it for each request sent on `conn` before.
xcb_atom_t atomOf(xcb_connection_t* conn, std::string_view name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        conn, xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// Another client of the server, as a second program would be: it watches
// the root window and asks for the selection.
class Observer {
public:
    // Root window events reach only clients that already selected them, so a test that wants the
    // announcement must build its Observer before acquire(). The round trip in atomOf() ensures
    // that the server has seen the event mask when the constructor returns.
    Observer() : conn_(xcb_connect(environment->display().c_str(), nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(conn_, root_, XCB_CW_EVENT_MASK, &mask);
        window_ = xcb_generate_id(conn_);
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        selection_ = atomOf(conn_, x11::INSTANCE_SELECTION);
        xcb_flush(conn_);
    }
    ~Observer() { xcb_disconnect(conn_); }

    xcb_connection_t* conn() const { return conn_; }
    xcb_atom_t selection() const { return selection_; }
    xcb_window_t owner() const { return x11::selectionOwner(conn_, selection_); }

    // The next event of `type` within the patience, or none.
    std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> next(std::uint8_t type) {
        // Looks every 10 ms, at most 2000 times. Events of another type are dropped on the way, so
        // a test that waits for two types must ask for them in the order they arrive.
        for (int waited = 0; waited < PATIENCE_MS; waited += 10) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(conn_)) {
                // The top bit marks an event that a client sent with SendEvent, as both awaited
                // here are: a client message (33) then arrives as 161, and 161 & 0x7f is 33 again.
                if ((event->response_type & 0x7f) == type) {
                    return {event, &std::free};
                }
                std::free(event);
            }
            usleep(10000);
        }
        return {nullptr, &std::free};
    }

    void askForTargets() {
        xcb_convert_selection(conn_, window_, selection_, atomOf(conn_, "TARGETS"),
                              atomOf(conn_, "STASHPAD_TEST_ANSWER"), XCB_CURRENT_TIME);
        // Nothing waits for a reply after the request, so without the flush it could stay in the
        // buffer while the test polls the owner's connection.
        xcb_flush(conn_);
    }

private:
    xcb_connection_t* conn_;
    xcb_window_t root_ = XCB_NONE;
    xcb_window_t window_ = XCB_NONE;
    xcb_atom_t selection_ = XCB_ATOM_NONE;
};

class InstanceSelectionTest : public ::testing::Test {
protected:
    // A skip in SetUp() also keeps the test's body from running, so no body has to check that the
    // server is there.
    void SetUp() override {
        if (!environment->failure().empty()) {
            GTEST_SKIP() << environment->failure();
        }
    }
};

TEST_F(InstanceSelectionTest, TakenWithARealTimeAndAnnouncedOnTheRootWindow) {
    Observer other;
    InstanceSelection mark;
    ASSERT_EQ(mark.acquire(environment->display().c_str(), ":7"),
              InstanceSelection::Outcome::Owned);
    const xcb_window_t owner = other.owner();
    ASSERT_NE(owner, xcb_window_t{XCB_NONE});
    EXPECT_EQ(x11::instanceServerOfWindow(other.conn(), owner,
                                          atomOf(other.conn(), x11::INSTANCE_SERVER_PROPERTY)),
              ":7");

    const auto event = other.next(XCB_CLIENT_MESSAGE);
    ASSERT_TRUE(event);
    // A MANAGER message carries the time of the acquisition, the selection's atom and the owner
    // window in its first three data words, in this order.
    const auto* manager = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
    EXPECT_EQ(manager->type, atomOf(other.conn(), "MANAGER"));
    EXPECT_NE(manager->data.data32[0], std::uint32_t{XCB_CURRENT_TIME});
    EXPECT_EQ(manager->data.data32[1], other.selection());
    EXPECT_EQ(manager->data.data32[2], owner);
    EXPECT_EQ(x11::runningInstanceServer(environment->display()), ":7");
}

TEST_F(InstanceSelectionTest, ASecondIsRefusedUntilTheFirstGoes) {
    auto first = std::make_unique<InstanceSelection>();
    ASSERT_EQ(first->acquire(environment->display().c_str(), "localhost:3"),
              InstanceSelection::Outcome::Owned);
    {
        InstanceSelection second;
        EXPECT_EQ(second.acquire(environment->display().c_str(), ":3"),
                  InstanceSelection::Outcome::OwnedElsewhere);
        // The second gave \":3\" itself, so \"localhost:3\" can only have come from the first's
        // mark.
        EXPECT_EQ(second.ownersServer(), "localhost:3");
    }
    first.reset();
    Observer other;
    // The server lets the selection go once the owner's connection is gone.
    for (int waited = 0; other.owner() != XCB_NONE && waited < PATIENCE_MS; waited += 10) {
        usleep(10000);
    }
    InstanceSelection after;
    EXPECT_EQ(after.acquire(environment->display().c_str(), ":3"),
              InstanceSelection::Outcome::Owned);
    // The new owner's text, not the \"localhost:3\" of the one that went.
    EXPECT_EQ(x11::runningInstanceServer(environment->display()), ":3");
}

TEST_F(InstanceSelectionTest, OfManyAtOnceExactlyOneOwnsIt) {
    for (int round = 0; round < 10; ++round) {
        // The marks outlive the threads on purpose: a winner destroyed at the end of its thread
        // would free the selection, and a later start could rightly win as well.
        std::vector<std::unique_ptr<InstanceSelection>> marks;
        for (int i = 0; i < 8; ++i) {
            marks.push_back(std::make_unique<InstanceSelection>());
        }
        std::atomic<int> owned = 0;
        std::atomic<int> refused = 0;
        std::vector<std::thread> starts;
        for (int i = 0; i < 8; ++i) {
            // `i` is captured by value, since the loop changes it while the threads run; each
            // thread touches only its own mark.
            starts.emplace_back([&, i] {
                switch (marks[i]->acquire(environment->display().c_str(), std::to_string(i))) {
                    case InstanceSelection::Outcome::Owned:
                        ++owned;
                        break;
                    case InstanceSelection::Outcome::OwnedElsewhere:
                        ++refused;
                        break;
                    // Counted on neither side, so an unreachable server shows up below as fewer
                    // than 1 + 7 outcomes.
                    case InstanceSelection::Outcome::Unreachable:
                        break;
                }
            });
        }
        for (std::thread& start : starts) {
            start.join();
        }
        // Checked only after the joins: a failed ASSERT returns at once, and destroying a thread
        // that is still joinable would end the whole program.
        ASSERT_EQ(owned.load(), 1) << "round " << round;
        ASSERT_EQ(refused.load(), 7) << "round " << round;
        marks.clear();
        // The next round must start with the selection free, or all eight would be refused by an
        // owner from this one.
        Observer other;
        for (int waited = 0; other.owner() != XCB_NONE && waited < PATIENCE_MS; waited += 10) {
            usleep(10000);
        }
    }
}

TEST_F(InstanceSelectionTest, ARequestToConvertItIsRefused) {
    InstanceSelection mark;
    ASSERT_EQ(mark.acquire(environment->display().c_str(), ":1"),
              InstanceSelection::Outcome::Owned);
    Observer other;
    other.askForTargets();
    // The mark answers from this same thread, so the order is fixed: ask, wait until its
    // connection is readable, serve, and only then look for the answer.
    pollfd ready{mark.fileDescriptor(), POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, PATIENCE_MS), 1);
    mark.serveEvents();
    const auto event = other.next(XCB_SELECTION_NOTIFY);
    ASSERT_TRUE(event);
    // A refusal is still a notify event; the property None in it says that nothing was converted.
    EXPECT_EQ(reinterpret_cast<const xcb_selection_notify_event_t*>(event.get())->property,
              xcb_atom_t{XCB_NONE});
}

TEST_F(InstanceSelectionTest, ADisplayThatCannotBeOpenedIsUnreachable) {
    InstanceSelection mark;
    EXPECT_EQ(mark.acquire(":9999", ":9999"), InstanceSelection::Outcome::Unreachable);
    // poll() skips an entry with a negative descriptor, so a caller may put this one in its set
    // unchanged.
    EXPECT_EQ(mark.fileDescriptor(), -1);
    EXPECT_EQ(x11::runningInstanceServer(":9999"), "");
}

}  // namespace
}  // namespace stashpad::testing
