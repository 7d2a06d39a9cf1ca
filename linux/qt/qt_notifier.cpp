/*
 * Tells the user about failures through the desktop's notification service, or in a message box
 * when the bus is not connected or the call fails. For each failure showFailure updates an open
 * box, marks a call under way for repeating, or has send ask the service, whose answer goes to
 * onReply. Records stay in notices_ for the notifier's life, so the id held by a callback can be
 * looked up. finishBeforeExit drains the calls before it waits for the boxes, because a failed
 * call can still open one.
 */
#include "qt/qt_notifier.h"

#include <utility>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include "qt/qt_window_system.h"

namespace stashpad::qt {
namespace {

QString service() {
    return QStringLiteral("org.freedesktop.Notifications");
}
QString objectPath() {
    return QStringLiteral("/org/freedesktop/Notifications");
}

bool hasMarkupCharacters(const QString& text) {
    return text.contains(QLatin1Char('&')) || text.contains(QLatin1Char('<')) ||
           text.contains(QLatin1Char('>'));
}

}  // namespace

// At most one call per notice awaits its answer. The box pointer becomes null by itself once the
// box is deleted, which is how the other methods see that it was closed.
struct QtNotifier::Notice {
    WindowHandle owner = NO_WINDOW;
    NoticeUrgency urgency = NoticeUrgency::Critical;
    QString text;
    quint32 serverId = 0;  // the service's id for it, once it has answered
    std::unique_ptr<QDBusPendingCallWatcher> call;
    bool awaitingReply = false;
    bool sendAgain = false;  // the text changed while the service had not answered
    QPointer<QMessageBox> box;
};

QtNotifier::QtNotifier(QtWindowSystem& windows) : windows_(windows) {}

QtNotifier::QtNotifier(QtWindowSystem& windows, QDBusConnection bus)
    : windows_(windows), bus_(std::move(bus)) {}

QtNotifier::~QtNotifier() {
    for (auto& [id, notice] : notices_) {
        delete notice.box.data();  // a box without an owner has nothing else to end it
    }
}

NoticeId QtNotifier::showFailure(WindowHandle owner, NoticeUrgency urgency, std::string_view text,
                                 NoticeId replaces) {
    answered_.clear();
    NoticeId id = replaces;
    auto it = notices_.find(replaces);
    if (it == notices_.end()) {
        // An unknown id gets a fresh one, so the caller has to keep the returned id, not the one
        // it passed.
        id = nextId_++;
        it = notices_.emplace(id, Notice{}).first;
    }
    Notice& notice = it->second;
    notice.owner = owner;
    notice.urgency = urgency;
    notice.text = toDisplayText(text);
    if (notice.box) {
        notice.box->setText(notice.text);  // still open: no second box
    } else if (notice.awaitingReply) {
        // Sending before the service has given its id could put up a second notification. Several
        // changes in the meantime end in one more call, with the last text.
        notice.sendAgain = true;
    } else if (bus().isConnected()) {
        send(id);
    } else {
        openBox(notice);
    }
    return id;
}

void QtNotifier::send(NoticeId id) {
    Notice& notice = notices_.at(id);
    const QString body = bodyTakesMarkup(notice.text) ? notice.text.toHtmlEscaped() : notice.text;
    // A failure that puts clips at risk stays until the user has seen it: a
    // critical notification that never expires. The others go by themselves.
    const bool critical = notice.urgency == NoticeUrgency::Critical;
    // The service expects the urgency as a byte, 2 for critical and 1 for normal; a plain int
    // would go out as another type.
    const QVariantMap hints{
        {QStringLiteral("urgency"), QVariant::fromValue<uchar>(critical ? 2 : 1)},
        {QStringLiteral("desktop-entry"), QStringLiteral("stashpad")}};
    const qint32 expiry = critical ? 0 : NORMAL_EXPIRY_MS;
    QDBusMessage call = QDBusMessage::createMethodCall(service(), objectPath(), service(),
                                                       QStringLiteral("Notify"));
    // Order and types must match the signature of Notify. An id of 0 asks for a new notification,
    // while the id from an earlier reply replaces that one.
    call << QStringLiteral("Stashpad") << notice.serverId << QStringLiteral("stashpad")
         << QStringLiteral("Stashpad") << body << QStringList() << hints << expiry;
    // When onReply sends again, it may be running inside the finished signal of this very watcher,
    // so the watcher is put aside instead of destroyed here.
    if (notice.call) {
        answered_.push_back(std::move(notice.call));
    }
    notice.call = std::make_unique<QDBusPendingCallWatcher>(bus().asyncCall(call, CALL_TIMEOUT_MS));
    notice.awaitingReply = true;
    QObject::connect(notice.call.get(), &QDBusPendingCallWatcher::finished, notice.call.get(),
                     [this, id] { onReply(id); });
}

void QtNotifier::onReply(NoticeId id) {
    Notice& notice = notices_.at(id);
    // The finished signal and finishBeforeExit can both bring the same answer here; the second
    // finds the flag cleared.
    if (!notice.awaitingReply) {
        return;
    }
    notice.awaitingReply = false;
    const QDBusPendingReply<quint32> reply = *notice.call;
    if (reply.isError()) {
        // No service runs (or it failed): the box says it instead.
        notice.serverId = 0;
        notice.sendAgain = false;
        openBox(notice);
        return;
    }
    notice.serverId = reply.value();
    if (notice.sendAgain) {
        notice.sendAgain = false;
        send(id);
    }
}

void QtNotifier::openBox(Notice& notice) {
    const QMessageBox::Icon icon =
        notice.urgency == NoticeUrgency::Critical ? QMessageBox::Critical : QMessageBox::Warning;
    auto* box = new QMessageBox(icon, QStringLiteral("Stashpad"), notice.text, QMessageBox::Ok,
                                windows_.widget(notice.owner));
    box->setObjectName(QStringLiteral("failureNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
    notice.box = box;
}

bool QtNotifier::bodyTakesMarkup(const QString& text) {
    // Only a text with markup characters needs to know; most never ask.
    if (!hasMarkupCharacters(text)) {
        return false;
    }
    // Waits for the service's answer, then keeps it for later texts. With body markup a "<" has to
    // be sent escaped; without it the user would read the escape itself.
    if (!bodyMarkup_) {
        const QDBusMessage reply =
            bus().call(QDBusMessage::createMethodCall(service(), objectPath(), service(),
                                                      QStringLiteral("GetCapabilities")),
                       QDBus::Block, CALL_TIMEOUT_MS);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return false;  // asked again next time
        }
        bodyMarkup_ =
            reply.arguments().constFirst().toStringList().contains(QStringLiteral("body-markup"));
    }
    return *bodyMarkup_;
}

QDBusConnection& QtNotifier::bus() {
    if (!bus_) {
        bus_ = QDBusConnection::sessionBus();
    }
    return *bus_;
}

bool QtNotifier::anyBoxOpen() const {
    for (const auto& [id, notice] : notices_) {
        if (notice.box) {
            return true;
        }
    }
    return false;
}

void QtNotifier::finishBeforeExit() {
    // A handled answer may send a changed text again, so the passes go on until one finds nothing
    // to wait for.
    for (bool waited = true; waited;) {
        waited = false;
        for (auto& [id, notice] : notices_) {
            if (notice.awaitingReply) {
                // Bounded by the call's time-out; the answer is handled inside.
                notice.call->waitForFinished();
                // After such a second send, call is the new, unanswered one, and isFinished keeps
                // it from being read as a failure.
                if (notice.awaitingReply && notice.call->isFinished()) {
                    onReply(id);
                }
                waited = true;
            }
        }
    }
    // One closed box ends the inner loop. With two open, anyBoxOpen is still true after the first
    // closes, and a new loop waits for the other.
    while (anyBoxOpen()) {
        QEventLoop untilClosed;
        for (auto& [id, notice] : notices_) {
            if (notice.box) {
                QObject::connect(notice.box.data(), &QObject::destroyed, &untilClosed,
                                 &QEventLoop::quit);
            }
        }
        untilClosed.exec();
    }
}

}  // namespace stashpad::qt
