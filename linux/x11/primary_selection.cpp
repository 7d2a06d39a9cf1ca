// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11/primary_selection.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaType>
#include <QMimeData>
#include <QStringList>
#include <QVariant>

#include "x11/selection_reader.h"
#include "x11/xcb_atoms.h"

namespace stashpad::x11 {

// A stretch of a shared buffer as mime data whose one format, text/plain, is
// made each time it is asked for.
class PrimarySelection::SelectedText : public QMimeData {
public:
    SelectedText(std::shared_ptr<const std::string> text, std::size_t first, std::size_t last)
        : text_(std::move(text)),
          first_(std::min(first, text_->size())),
          last_(std::clamp(last, first_, text_->size())) {}

    std::size_t size() const { return last_ - first_; }
    QByteArray bytes() const {
        return toLf(std::string_view(*text_).substr(first_, last_ - first_));
    }

    QStringList formats() const override { return {plainText()}; }
    bool hasFormat(const QString& mimeType) const override { return mimeType == plainText(); }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType) const override {
        return mimeType == plainText() ? QVariant(bytes()) : QVariant();
    }

private:
    static QString plainText() { return QStringLiteral("text/plain"); }

    std::shared_ptr<const std::string> text_;
    std::size_t first_;
    std::size_t last_;
};

// Answers the requests for STRING and TEXT of the offered text with its
// bytes, before Qt sees them.
class PrimarySelection::RequestWatch : public QAbstractNativeEventFilter {
public:
    RequestWatch(const PrimarySelection& primary, xcb_connection_t* conn)
        : primary_(primary),
          conn_(conn),
          textAtom_(internAtom(conn, "TEXT")),
          // A property change request carries 24 bytes besides its data.
          maxPropertyBytes_(static_cast<std::size_t>(xcb_get_maximum_request_length(conn)) * 4 -
                            24) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != QByteArrayView("xcb_generic_event_t")) {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != XCB_SELECTION_REQUEST) {
            return false;
        }
        const auto& request = *reinterpret_cast<const xcb_selection_request_event_t*>(event);
        if (request.selection != XCB_ATOM_PRIMARY || !primary_.offered_ ||
            (request.target != XCB_ATOM_STRING && request.target != textAtom_)) {
            return false;
        }
        const auto* offered = static_cast<const SelectedText*>(primary_.offered_.data());
        if (offered->size() > maxPropertyBytes_) {
            return false;  // Qt's INCR transfer
        }
        const QByteArray bytes = offered->bytes();
        const xcb_atom_t property =
            request.property != XCB_NONE ? request.property : request.target;  // an old client
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, request.requestor, property,
                            XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(bytes.size()),
                            bytes.constData());
        sendSelectionNotify(conn_, request, property);
        return true;
    }

private:
    const PrimarySelection& primary_;
    xcb_connection_t* conn_;
    xcb_atom_t textAtom_;
    std::size_t maxPropertyBytes_;
};

PrimarySelection::PrimarySelection() {
    if (qGuiApp == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) {
        return;
    }
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 != nullptr && x11->connection() != nullptr) {
        watch_ = std::make_unique<RequestWatch>(*this, x11->connection());
        QCoreApplication::instance()->installNativeEventFilter(watch_.get());
    }
}

PrimarySelection::~PrimarySelection() {
    if (watch_) {
        QCoreApplication::instance()->removeNativeEventFilter(watch_.get());
    }
}

void PrimarySelection::offer(std::shared_ptr<const std::string> text, std::size_t first,
                             std::size_t last) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!text || first >= last || !clipboard->supportsSelection()) {
        return;
    }
    // Qt takes the selection with the time of the user's last input, and
    // keeps the mime data until another program selects.
    auto* selected = new SelectedText(std::move(text), first, last);
    clipboard->setMimeData(selected, QClipboard::Selection);
    offered_ = selected;
}

}  // namespace stashpad::x11
