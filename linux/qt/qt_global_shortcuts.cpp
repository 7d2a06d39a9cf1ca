/*
 * Binds desktop-wide shortcuts to program commands, through X key grabs or through the desktop
 * portal; the constructor picks the way once. The table in shortcutActions sets the order for
 * everything else: sequences, bound keys and X chords are parallel to it, so the chord number of a
 * key press is an index into it. Sequences come from readShortcuts or defaultShortcuts and go to
 * bind, which parses them, tells of unusable ones and hands the rest to the grabs or the portal.
 * Key presses come back through the native event filter or the portal's hook and run the action's
 * command.
 */
#include "qt/qt_global_shortcuts.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <set>
#include <utility>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QMetaObject>
#include <QStringList>

#include "platform/profile_store.h"
#include "qt/portal_shortcuts.h"
#include "qt/shortcut_keys.h"
#include "x11/global_keys.h"

namespace stashpad::qt {
namespace {

constexpr const char* SHORTCUTS_GROUP = "Shortcuts";

// Null without an application object, and when Qt runs on a platform other than X11.
xcb_connection_t* x11Connection() {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

// The root window of the display's default screen.
xcb_window_t rootWindow(xcb_connection_t* connection) {
    char* host = nullptr;
    int display = 0;
    int screen = 0;
    // A null name makes xcb read DISPLAY; 0 means it could not be parsed, and screen 0 is used.
    // For ":0.1" the screen is 1, so the loop below takes one step.
    if (xcb_parse_display(nullptr, &host, &display, &screen) == 0) {
        screen = 0;
    }
    // xcb allocates the host string with malloc and leaves it to the caller to free.
    std::free(host);
    xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Stopping at rem > 1 keeps the iterator on the last screen when the number is too high,
    // instead of running past the end.
    for (int i = 0; i < screen && roots.rem > 1; ++i) {
        xcb_screen_next(&roots);
    }
    return roots.data != nullptr ? roots.data->root : XCB_NONE;
}

// "A", "A and B", "A, B and C".
QString listed(const QStringList& items) {
    if (items.size() < 2) {
        // value(0) gives an empty string for an empty list, where first() would not be allowed.
        return items.value(0);
    }
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
           items.last();
}

}  // namespace

// The position of an entry is its identity at run time, the key its identity outside: the key
// names the profile entry and the portal shortcut. Renaming a key therefore loses the user's
// stored setting. The table is built on the first call and stays put, so references to it remain
// valid.
const std::vector<ShortcutAction>& shortcutActions() {
    using P = ProgramInterface&;
    static const std::vector<ShortcutAction> actions{
        {"SelectClip1", "Ctrl+Alt+1", [](P p) { p.select(ClipChoice::numbered(1)); },
         "Select clip 1"},
        {"SelectClip2", "Ctrl+Alt+2", [](P p) { p.select(ClipChoice::numbered(2)); },
         "Select clip 2"},
        {"SelectClip3", "Ctrl+Alt+3", [](P p) { p.select(ClipChoice::numbered(3)); },
         "Select clip 3"},
        {"SelectClip4", "Ctrl+Alt+4", [](P p) { p.select(ClipChoice::numbered(4)); },
         "Select clip 4"},
        {"SelectClip5", "Ctrl+Alt+5", [](P p) { p.select(ClipChoice::numbered(5)); },
         "Select clip 5"},
        {"PreviousClip", "Ctrl+Alt+P",
         [](P p) {
             p.select({ClipChoice::Kind::Previous, 0, {}});
         },
         "Previous clip"},
        {"NextClip", "Ctrl+Alt+N",
         [](P p) {
             p.select({ClipChoice::Kind::Next, 0, {}});
         },
         "Next clip"},
        {"ClipList", "Ctrl+Alt+V", [](P p) { p.pick(); }, "Show the clip list"},
        {"ToggleWindow", "Ctrl+Alt+S", [](P p) { p.toggle(); }, "Show or hide the window"},
        {"CycleMode", "Ctrl+Alt+M", [](P p) { p.nextMode(); }, "Next capture mode"},
        {"PauseCapture", "Ctrl+Alt+Z", [](P p) { p.setPaused(!p.status().paused); },
         "Pause or resume capture"},
        {"History", "Ctrl+Alt+H", [](P p) { p.openHistoryWindow(); }, "Show the history"},
    };
    return actions;
}

std::vector<QString> defaultShortcuts() {
    std::vector<QString> sequences;
    for (const ShortcutAction& action : shortcutActions()) {
        sequences.push_back(QString::fromLatin1(action.defaultSequence));
    }
    return sequences;
}

// Gives one sequence per action in table order. The default stands in only for a missing entry; a
// stored empty string is kept as it is.
std::vector<QString> readShortcuts(ProfileStore& profile) {
    std::vector<QString> sequences;
    for (const ShortcutAction& action : shortcutActions()) {
        const std::optional<std::string> value =
            profile.readString(USER_PROFILE, SHORTCUTS_GROUP, action.key);
        sequences.push_back(value ? QString::fromStdString(*value)
                                  : QString::fromLatin1(action.defaultSequence));
    }
    return sequences;
}

// Stops at the shorter of the two lists: surplus sequences are dropped, and actions without one
// keep what the profile holds.
void writeShortcuts(ProfileStore& profile, const std::vector<QString>& sequences) {
    const std::vector<ShortcutAction>& actions = shortcutActions();
    for (std::size_t i = 0; i < actions.size() && i < sequences.size(); ++i) {
        profile.writeString(USER_PROFILE, SHORTCUTS_GROUP, actions[i].key,
                            sequences[i].toStdString());
    }
}

// The shortcuts' way to the desktop: the X grabs and the filter that hands
// them Qt's events, or the portal, or neither (no X display, as offscreen).
struct QtGlobalShortcuts::State : QAbstractNativeEventFilter {
    State(QtGlobalShortcuts& owner, ProgramInterface& program, Hooks hooks)
        : owner(owner), program(program), hooks(std::move(hooks)) {}
    ~State() override {
        // The filter is installed only along with `keys`. The application may already be gone when
        // this object dies, hence the second check.
        if (keys && qGuiApp != nullptr) {
            qGuiApp->removeNativeEventFilter(this);
        }
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        // The message pointer is an xcb event for this event type alone; the cast below depends on
        // the check.
        if (!keys || eventType != "xcb_generic_event_t") {
            return false;
        }
        const x11::KeyEventOutcome outcome =
            keys->handleEvent(static_cast<const xcb_generic_event_t*>(message));
        // The command runs once Qt is done with the event: it may open windows.
        if (outcome.pressed) {
            const std::size_t action = outcome.pressed->chord;
            // The owner is the context, so a call still queued when the owner is destroyed is
            // dropped and does not use this State. The index is captured by value, since `outcome`
            // ends with this function.
            QMetaObject::invokeMethod(
                &owner, [this, action] { shortcutActions()[action].command(program); },
                Qt::QueuedConnection);
        }
        if (outcome.renewed) {
            QMetaObject::invokeMethod(
                &owner, [this, report = *outcome.renewed] { tellGrabs(report); },
                Qt::QueuedConnection);
        }
        // Qt still sees the event: a press moves on its user time, which
        // the windows a shortcut shows need to get the focus.
        return false;
    }

    // Passes a given text to the hook once until bind clears `told`, so repeated grab reports do
    // not repeat their messages.
    void tell(const QString& text) {
        const std::string bytes = text.toStdString();
        if (told.insert(bytes).second) {
            hooks.tellOnce(bytes);
        }
    }

    // The report's numbers index `bound`, which has one entry per action after each bind, so a
    // report that waited in the queue still finds its entries. Taken chords share one message: for
    // 0 and 2 it names bound[0] and bound[2]. Untypable ones get a message each.
    void tellGrabs(const x11::GrabReport& report) {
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
            // An unusable key leaves a null chord in its place. Skipping it would shift the later
            // ones, and a press would run the wrong action.
            chords.push_back(key.usable() ? key.chord : x11::KeyChord{});
        }
        return chords;
    }

    QtGlobalShortcuts& owner;
    ProgramInterface& program;
    Hooks hooks;
    // At most one of `keys` and `portal` is set; with neither, no shortcut works.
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
        state_->portal = std::make_unique<PortalShortcuts>(
            QDBusConnection::sessionBus(),
            PortalShortcuts::Hooks{
                .activated =
                    [this](const QString& id) {
                        // The portal answers with the id that bind gave it, which is the action's
                        // key, not an index. An unknown id runs nothing.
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
        // From here on nativeEventFilter sees the events Qt reads from X. Nothing is grabbed yet;
        // that waits for bind.
        qGuiApp->installNativeEventFilter(state_.get());
    }
}

// Defined here because the unique_ptr needs the complete State to delete it.
QtGlobalShortcuts::~QtGlobalShortcuts() = default;

// Replaces the earlier shortcuts as a whole. Clearing `told` lets a problem that still exists be
// told again after the user changes the settings.
void QtGlobalShortcuts::bind(const std::vector<QString>& sequences) {
    State& state = *state_;
    const std::vector<ShortcutAction>& actions = shortcutActions();
    state.told.clear();
    state.bound.clear();
    for (std::size_t i = 0; i < actions.size(); ++i) {
        // Missing sequences count as empty, which keeps `bound` as long as the table: 3 sequences
        // for the 12 actions leave the last 9 with an empty one.
        state.bound.push_back(shortcutKeyOf(i < sequences.size() ? sequences[i] : QString()));
    }
    if (!state.keys && !state.portal) {
        return;
    }
    for (std::size_t i = 0; i < actions.size(); ++i) {
        const ShortcutKey& key = state.bound[i];
        const QString label = QString::fromUtf8(actions[i].label);
        // A shortcut that is off is no mistake and goes unmentioned; only a text that was meant as
        // a key but is not known is told.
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
        // While suspended, the new keys are just kept in `bound`; setSuspended(false) grabs them
        // later.
        if (!state.suspended) {
            state.tellGrabs(state.keys->grab(state.chords()));
        }
    } else {
        std::vector<PortalShortcuts::Shortcut> shortcuts;
        for (std::size_t i = 0; i < actions.size(); ++i) {
            // Unusable keys can be left out here, unlike in chords, because the portal reports an
            // id and positions do not matter.
            if (state.bound[i].usable()) {
                shortcuts.push_back({QString::fromLatin1(actions[i].key),
                                     QString::fromUtf8(actions[i].label), state.bound[i].trigger});
            }
        }
        state.portal->bind(std::move(shortcuts));
    }
}

// Lets the keys through to other windows for a while and takes them back afterwards. It works on
// the X grabs alone; with the portal, and when the state does not change, the call does nothing.
void QtGlobalShortcuts::setSuspended(bool suspended) {
    State& state = *state_;
    if (!state.keys || suspended == state.suspended) {
        return;
    }
    state.suspended = suspended;
    // A key another program took meanwhile is told, unless it was since the
    // last bind.
    const x11::GrabReport report =
        state.keys->grab(suspended ? std::vector<x11::KeyChord>() : state.chords());
    if (!suspended) {
        state.tellGrabs(report);
    }
}

}  // namespace stashpad::qt
