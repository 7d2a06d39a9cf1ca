// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/shortcuts/qt_global_shortcuts.h"

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <set>
#include <utility>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QMetaObject>
#include <QStringList>

#include "logging/log_categories.h"
#include "persist/options_table.h"
#include "platform/profile_store.h"
#include "qt/shortcuts/portal_shortcuts.h"
#include "qt/shortcuts/shortcut_keys.h"
#include "x11/global_keys.h"

namespace stashpad::qt {
namespace {

// Turns the profile's key sequences into desktop-wide shortcuts and runs a program command for a
// press. The constructor picks the way to the desktop: X key grabs, the portal, or neither;
// nothing is bound until bind() is called. bind() parses the sequences into `bound`, one entry for
// each action, and hands the usable ones on. A press comes back through nativeEventFilter() or the
// portal's hook and ends in the matching action's command. The position in shortcutActions() links
// SHORTCUT_KEYS, `bound` and the grabbed chords, so their orders must stay in step.
xcb_connection_t* x11Connection() {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

// The root window of the display's default screen.
xcb_window_t rootWindow(xcb_connection_t* connection) {
    // xcb_parse_display allocates the host name, which is freed below; when the parse fails it
    // stays null, which free() accepts.
    char* host = nullptr;
    int display = 0;
    int screen = 0;
    // A null name makes xcb read DISPLAY: ":0.1" gives screen 1. Zero means that the parse failed,
    // and the first screen is taken.
    if (xcb_parse_display(nullptr, &host, &display, &screen) == 0) {
        screen = 0;
    }
    std::free(host);
    xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Stopping while one screen is left keeps the iterator on a real entry: with two screens and
    // the number 5, it ends on the second.
    for (int i = 0; i < screen && roots.rem > 1; ++i) {
        xcb_screen_next(&roots);
    }
    return roots.data != nullptr ? roots.data->root : XCB_NONE;
}

// "A", "A and B", "A, B and C".
QString listed(const QStringList& items) {
    // value(0) gives an empty string for an empty list, where first() would need an item.
    if (items.size() < 2) {
        return items.value(0);
    }
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
           items.last();
}

}  // namespace

// The list is built at the first call and kept, so the reference stays valid for later callers.
// `key` and `defaultSequence` are bare pointers into SHORTCUT_KEYS, without a length, and are read
// as C strings.
const std::vector<ShortcutAction>& shortcutActions() {
    // The commands and labels of the profile's shortcut keys, in their order.
    using P = ProgramInterface&;
    struct Command {
        // A plain function pointer: the lambdas below can capture nothing and get the program as
        // their argument.
        void (*run)(ProgramInterface& program);
        const char* label;
    };
    static const std::vector<ShortcutAction> actions = [] {
        // Entry i belongs to SHORTCUT_KEYS[i], so a key added or moved there needs the same change
        // here. Too many entries fail to compile, but with too few the last ones are null
        // pointers.
        const std::array<Command, SHORTCUT_COUNT> commands{{
            {[](P p) { p.select(ClipChoice::numbered(1)); }, "Select clip 1"},
            {[](P p) { p.select(ClipChoice::numbered(2)); }, "Select clip 2"},
            {[](P p) { p.select(ClipChoice::numbered(3)); }, "Select clip 3"},
            {[](P p) { p.select(ClipChoice::numbered(4)); }, "Select clip 4"},
            {[](P p) { p.select(ClipChoice::numbered(5)); }, "Select clip 5"},
            {[](P p) {
                 p.select({ClipChoice::Kind::Previous, 0, {}});
             },
             "Previous clip"},
            {[](P p) {
                 p.select({ClipChoice::Kind::Next, 0, {}});
             },
             "Next clip"},
            {[](P p) { p.pick(); }, "Show the clip list"},
            {[](P p) { p.toggle(); }, "Show or hide the window"},
            {[](P p) { p.nextMode(); }, "Next capture mode"},
            {[](P p) { p.setPaused(!p.status().paused); }, "Pause or resume capture"},
            {[](P p) { p.openHistoryWindow(); }, "Show the history"},
        }};
        std::vector<ShortcutAction> made;
        for (std::size_t i = 0; i < SHORTCUT_COUNT; ++i) {
            made.push_back({SHORTCUT_KEYS[i].name.data(), SHORTCUT_KEYS[i].fallback.data(),
                            commands[i].run, commands[i].label});
        }
        return made;
    }();
    return actions;
}

std::vector<QString> defaultShortcuts() {
    return shortcutsOf(ProgramOptions{});
}

std::vector<QString> shortcutsOf(const ProgramOptions& options) {
    std::vector<QString> sequences;
    for (const std::string& text : options.shortcuts) {
        sequences.push_back(QString::fromStdString(text));
    }
    return sequences;
}

std::vector<QString> readShortcuts(ProfileStore& profile) {
    // The options only carry the texts to shortcutsOf(), which converts them; each slot up to
    // SHORTCUT_COUNT is overwritten.
    ProgramOptions options;
    for (std::size_t i = 0; i < SHORTCUT_COUNT; ++i) {
        options.shortcuts[i] = readText(profile, SHORTCUT_KEYS[i]);
    }
    return shortcutsOf(options);
}

void writeShortcuts(ProfileStore& profile, const std::vector<QString>& sequences) {
    // A short list leaves the remaining keys of the profile as they were: three sequences write
    // keys 0 to 2. Surplus sequences are ignored.
    for (std::size_t i = 0; i < SHORTCUT_COUNT && i < sequences.size(); ++i) {
        writeText(profile, SHORTCUT_KEYS[i], sequences[i].toStdString());
    }
}

// The shortcuts' way to the desktop: the X grabs and the filter that hands
// them Qt's events, or the portal, or neither (no X display, as offscreen).
struct QtGlobalShortcuts::State : QAbstractNativeEventFilter {
    State(QtGlobalShortcuts& owner, ProgramInterface& program, Hooks hooks)
        : owner(owner), program(program), hooks(std::move(hooks)) {}
    ~State() override {
        // The filter was installed only along with `keys`, and the application may be gone before
        // this object.
        if (keys && qGuiApp != nullptr) {
            qGuiApp->removeNativeEventFilter(this);
        }
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        // Only for this event type does `message` point to an xcb event, as the cast below needs.
        if (!keys || eventType != "xcb_generic_event_t") {
            return false;
        }
        const x11::KeyEventOutcome outcome =
            keys->handleEvent(static_cast<const xcb_generic_event_t*>(message));
        // The command runs once Qt is done with the event: it may open windows.
        if (outcome.pressed) {
            // chords() lists one chord per action, so the chord's index is the action's index too.
            const std::size_t action = outcome.pressed->chord;
            qCDebug(lcShortcuts, "%s pressed", shortcutActions()[action].key);
            // The queued call belongs to `owner`: if that is destroyed first, Qt drops the call,
            // and the lambda never meets a dead State.
            QMetaObject::invokeMethod(
                &owner, [this, action] { shortcutActions()[action].command(program); },
                Qt::QueuedConnection);
        }
        // The report is copied into the lambda, as `outcome` is gone when the queued call runs.
        if (outcome.renewed) {
            QMetaObject::invokeMethod(
                &owner, [this, report = *outcome.renewed] { tellGrabs(report); },
                Qt::QueuedConnection);
        }
        // Qt still sees the event: a press moves on its user time, which
        // the windows a shortcut shows need to get the focus.
        return false;
    }

    void tell(const QString& text) {
        const std::string bytes = text.toStdString();
        // The whole text is what counts as told: after "The shortcut A is in use", a message that
        // lists A and B is a new one and is told as well. `tellOnce` must be set, as calling an
        // empty std::function throws.
        if (told.insert(bytes).second) {
            hooks.tellOnce(bytes);
        }
    }

    // The report holds indexes into `bound`, which must therefore be filled before any grab is
    // made. Keys held by others share one message; keys the keyboard lacks get one each.
    void tellGrabs(const x11::GrabReport& report) {
        qCDebug(lcShortcuts, "keys grabbed: %zu held by other programs, %zu on no key",
                report.taken.size(), report.untypable.size());
        QStringList taken;
        for (const std::size_t chord : report.taken) {
            taken << bound[chord].text;
        }
        if (taken.size() == 1) {
            tell(QStringLiteral("The shortcut %1 is in use by another program.").arg(taken[0]));
        } else if (!taken.isEmpty()) {
            tell(QStringLiteral("The shortcuts %1 are in use by other programs.")
                     .arg(listed(taken)));
        }
        for (const std::size_t chord : report.untypable) {
            tell(QStringLiteral("The shortcut %1 of \"%2\" is on no key of this keyboard; it is "
                                "off.")
                     .arg(bound[chord].text, QString::fromUtf8(shortcutActions()[chord].label)));
        }
    }

    // What the X grabs take: one chord per action, a null one when off.
    std::vector<x11::KeyChord> chords() const {
        std::vector<x11::KeyChord> chords;
        for (const ShortcutKey& key : bound) {
            // An unusable key keeps its place: with action 0 off and action 1 bound, the list is a
            // null chord and then a real one, and a press of the second still means action 1.
            chords.push_back(key.usable() ? key.chord : x11::KeyChord{});
        }
        return chords;
    }

    QtGlobalShortcuts& owner;
    ProgramInterface& program;
    Hooks hooks;
    // The constructor sets `keys` or `portal` or neither, never both; the other methods test these
    // pointers to see which way is in use.
    std::unique_ptr<x11::GlobalKeys> keys;
    std::unique_ptr<PortalShortcuts> portal;
    std::vector<ShortcutKey> bound;  // one for each action
    std::set<std::string> told;      // since the last bind
    bool suspended = false;          // the X grabs let every key through
};

QtGlobalShortcuts::QtGlobalShortcuts(ProgramInterface& program, Hooks hooks, QObject* parent)
    : QObject(parent), state_(std::make_unique<State>(*this, program, std::move(hooks))) {
    // A Wayland compositor gives an X client's grabs only the keys typed in
    // X windows: there the portal binds them.
    if (qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland")) {
        // The session type is tested before the X connection, because a program running through
        // XWayland has a connection too.
        state_->portal = std::make_unique<PortalShortcuts>(
            QDBusConnection::sessionBus(),
            PortalShortcuts::Hooks{
                .activated =
                    [this](const QString& id) {
                        // The id is the action key that bind() sent along. An id that matches no
                        // action runs nothing; the loop goes on after a match, so the keys must
                        // differ from each other.
                        for (const ShortcutAction& action : shortcutActions()) {
                            if (id == QLatin1String(action.key)) {
                                action.command(state_->program);
                            }
                        }
                    },
                .unavailable =
                    [this] {
                        state_->tell(QStringLiteral(
                            "This desktop lets no program set desktop-wide shortcuts. Keys can "
                            "run Stashpad's command line instead, for example \"stashpad select "
                            "1\": bind them in the desktop's own keyboard settings."));
                    },
            });
    } else if (xcb_connection_t* connection = x11Connection()) {
        state_->keys = std::make_unique<x11::GlobalKeys>(connection, rootWindow(connection));
        // A connection comes only from an existing qGuiApp, so it needs no null test here. The
        // application does not own the filter; ~State() takes it out.
        qGuiApp->installNativeEventFilter(state_.get());
    }
}

// Defined here, where State is complete: the unique_ptr in the header cannot delete an incomplete
// type.
QtGlobalShortcuts::~QtGlobalShortcuts() = default;

void QtGlobalShortcuts::bind(const std::vector<QString>& sequences) {
    State& state = *state_;
    const std::vector<ShortcutAction>& actions = shortcutActions();
    // With the record cleared, a problem that persists is told again for the new binding.
    state.told.clear();
    state.bound.clear();
    for (std::size_t i = 0; i < actions.size(); ++i) {
        // A missing sequence counts as an empty one, so `bound` gets an entry for each action
        // however short the list is.
        state.bound.push_back(shortcutKeyOf(i < sequences.size() ? sequences[i] : QString()));
    }
    if (!state.keys && !state.portal) {
        return;
    }
    qCDebug(lcShortcuts, "binding %zu shortcuts %s", actions.size(),
            state.keys ? "as X11 key grabs" : "through the desktop portal");
    for (std::size_t i = 0; i < actions.size(); ++i) {
        const ShortcutKey& key = state.bound[i];
        const QString label = QString::fromUtf8(actions[i].label);
        // A key that is off is skipped silently. `bare` is set only for known keys, so at most one
        // of the two messages applies: "A" is known but bare and gets the second.
        if (!key.off && !key.known) {
            state.tell(QStringLiteral("The shortcut %1 of \"%2\" is not a key Stashpad can use; "
                                      "it is off.")
                           .arg(key.text, label));
        } else if (key.bare) {
            state.tell(QStringLiteral("The shortcut %1 of \"%2\" has no Ctrl, Alt or Super: it "
                                      "would take the key away from every program, so it is off.")
                           .arg(key.text, label));
        }
    }
    if (state.keys) {
        // While suspended, only `bound` is replaced; setSuspended(false) later grabs from it.
        if (!state.suspended) {
            state.tellGrabs(state.keys->grab(state.chords()));
        }
    } else {
        std::vector<PortalShortcuts::Shortcut> shortcuts;
        for (std::size_t i = 0; i < actions.size(); ++i) {
            // Unusable keys are left out here rather than sent as null entries, so positions shift
            // and the portal's shortcuts are told apart by id. A usable key without a portal name
            // still goes, with an empty trigger.
            if (state.bound[i].usable()) {
                shortcuts.push_back({QString::fromLatin1(actions[i].key),
                                     QString::fromUtf8(actions[i].label), state.bound[i].trigger});
            }
        }
        state.portal->bind(std::move(shortcuts));
    }
}

void QtGlobalShortcuts::setSuspended(bool suspended) {
    State& state = *state_;
    // Without X grabs nothing is done or remembered, and repeating the current state does not grab
    // again.
    if (!state.keys || suspended == state.suspended) {
        return;
    }
    state.suspended = suspended;
    qCDebug(lcShortcuts, "key grabs %s", suspended ? "released" : "taken again");
    // A key another program took meanwhile is told, unless it was since the
    // last bind.
    const x11::GrabReport report =
        state.keys->grab(suspended ? std::vector<x11::KeyChord>() : state.chords());
    // Only a resumption asks for the bound chords, so only then is there something to tell about
    // them.
    if (!suspended) {
        state.tellGrabs(report);
    }
}

}  // namespace stashpad::qt
