// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/windows/qt_dialogs.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "common/ids.h"
#include "dialog_templates.h"
#include "qt/base/qt_text.h"
#include "qt/windows/message_dialog.h"
#include "x11/xcb_atoms.h"

namespace stashpad::qt {
namespace {

// A modal dialog: runs its own loop until its procedure ends it.
class ModalDialog : public MessageDialog {
public:
    using MessageDialog::MessageDialog;

    // The commands of its system menu, as its procedure trims them. The
    // window manager draws the menu itself; the frame's buttons follow the
    // template (frameFlags), so a trimmed menu changes none of them.
    std::vector<std::uint32_t> systemMenu{SC_MOVE,     SC_SIZE,  SC_MINIMIZE,
                                          SC_MAXIMIZE, SC_CLOSE, SC_TASKMANAGER};

protected:
    void finish(int result) override { done(result); }
};

// A modeless dialog, top-level and owned by the main window, such as the
// clip list. It reports to its procedure when the focus enters or leaves it,
// and lives until the procedure ends it.
class ModelessDialog : public MessageDialog {
public:
    ModelessDialog(QWidget* owner, DialogProc proc, Qt::WindowFlags flags, QtWindowSystem& windows)
        : MessageDialog(owner, std::move(proc), flags), windows_(windows) {
        connect(qApp, &QApplication::focusChanged, this, &ModelessDialog::onFocusChanged);
    }
    ~ModelessDialog() override { disconnect(qApp, &QApplication::focusChanged, this, nullptr); }

protected:
    void finish(int) override {
        windows_.forget(handle());
        hide();
        deleteLater();
    }

private:
    bool isOwn(const QWidget* w) const { return w && (w == this || isAncestorOf(w)); }
    void onFocusChanged(QWidget* old, QWidget* now) {
        if (isOwn(old) && !isOwn(now)) {
            send(MSG_FOCUS_CHANGE, windows_.handleOf(now), 0);
        } else if (isOwn(now) && !isOwn(old)) {
            send(MSG_FOCUS_CHANGE, windows_.handleOf(old), 1);
        }
    }

    QtWindowSystem& windows_;
};

// The decorations of a template's frame. A dialog border carries a title bar
// and a system menu only: no minimise or maximise button, and no sizing.
Qt::WindowFlags frameFlags(DialogFrame frame) {
    if (frame == DialogFrame::Window) {
        return Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
               Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint;
    }
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
           Qt::WindowCloseButtonHint;
}

// The Motif window manager hints, which window managers read for the frame
// they draw around a window.
struct MotifWmHints {
    std::uint32_t flags;
    std::uint32_t functions;
    std::uint32_t decorations;
    std::int32_t inputMode;
    std::uint32_t status;
};
constexpr std::uint32_t MWM_HINTS_FUNCTIONS = 1u << 0;
constexpr std::uint32_t MWM_HINTS_DECORATIONS = 1u << 1;
constexpr std::uint32_t MWM_FUNC_MOVE = 1u << 2;
constexpr std::uint32_t MWM_FUNC_CLOSE = 1u << 5;
constexpr std::uint32_t MWM_DECOR_BORDER = 1u << 1;
constexpr std::uint32_t MWM_DECOR_TITLE = 1u << 3;
constexpr std::uint32_t MWM_DECOR_MENU = 1u << 4;

// A dialog border on X11: title bar, system menu and a border that does not
// size, and a window that can be moved and closed, nothing else. Qt's own
// hints always add a sizing border and sizing, so they are replaced here,
// once the native window exists and before it is shown.
void requestDialogBorder(QWidget& dialog) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) {
        return;
    }
    const MotifWmHints hints{.flags = MWM_HINTS_FUNCTIONS | MWM_HINTS_DECORATIONS,
                             .functions = MWM_FUNC_MOVE | MWM_FUNC_CLOSE,
                             .decorations = MWM_DECOR_BORDER | MWM_DECOR_TITLE | MWM_DECOR_MENU,
                             .inputMode = 0,
                             .status = 0};
    const xcb_atom_t atom = x11::internAtom(connection, "_MOTIF_WM_HINTS");
    if (atom == XCB_ATOM_NONE) {
        return;
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(dialog.winId()), atom, atom, 32,
                        sizeof(hints) / sizeof(std::uint32_t), &hints);
    xcb_flush(connection);
}

// The widget of one control; what the user does with it goes to the
// dialog's procedure.
QWidget* makeControl(MessageDialog& dialog, const DialogControl& control) {
    const std::uint32_t id = control.id;
    switch (control.kind) {
        case ControlKind::Label:
            return new QLabel(QString::fromUtf8(control.text), &dialog);
        case ControlKind::Entry: {
            auto* entry = new QLineEdit(&dialog);
            if (control.minWidth > 0) {
                entry->setMinimumWidth(control.minWidth);
            }
            return entry;
        }
        case ControlKind::PushButton: {
            auto* button = new QPushButton(QString::fromUtf8(control.text), &dialog);
            if (control.isDefault) {
                button->setDefault(true);
            } else {
                button->setAutoDefault(false);  // a plain button never becomes the default
            }
            QObject::connect(button, &QPushButton::clicked, &dialog,
                             [&dialog, id] { dialog.send(MSG_COMMAND, id, CMDSRC_PUSHBUTTON); });
            return button;
        }
        case ControlKind::ListBox: {
            auto* list = new QListWidget(&dialog);
            list->setSelectionMode(QAbstractItemView::SingleSelection);
            list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            QObject::connect(list, &QListWidget::itemActivated, &dialog,
                             [&dialog, id] { dialog.send(MSG_CONTROL, id, LN_ENTER); });
            return list;
        }
    }
    return nullptr;
}

// Renders a template: its controls one below the other, the push buttons
// side by side in a row. A dialog frame keeps a margin around them; a
// window's control fills it.
void buildDialog(MessageDialog& dialog, const DialogTemplate& layout) {
    dialog.setWindowTitle(QString::fromUtf8(layout.title));
    dialog.setObjectName(QString::fromUtf8(layout.objectName));
    auto* column = new QVBoxLayout(&dialog);
    if (layout.frame == DialogFrame::Window) {
        column->setContentsMargins(0, 0, 0, 0);
    } else {
        // Sized to its controls from the first moment it is shown, so that the
        // window manager never offers to resize or maximise it.
        column->setSizeConstraint(QLayout::SetFixedSize);
    }
    QHBoxLayout* buttons = nullptr;
    QStringList labels;  // the text above an entry or a list names it
    for (const DialogControl& control : layout.controls) {
        QWidget* widget = makeControl(dialog, control);
        if (!widget) {
            continue;
        }
        if (control.kind == ControlKind::Label) {
            labels << QString::fromUtf8(control.text);
        } else if (control.kind == ControlKind::Entry || control.kind == ControlKind::ListBox) {
            widget->setAccessibleName(labels.isEmpty() ? dialog.windowTitle()
                                                       : labels.join(QLatin1Char(' ')));
            labels.clear();
        }
        if (control.objectName) {
            widget->setObjectName(QString::fromUtf8(control.objectName));
        }
        if (!control.tabStop && (widget->focusPolicy() & Qt::TabFocus)) {
            widget->setFocusPolicy(Qt::ClickFocus);
        }
        if (control.kind == ControlKind::PushButton) {
            if (!buttons) {
                buttons = new QHBoxLayout;
                column->addLayout(buttons);
            }
            buttons->addWidget(widget);
        } else {
            column->addWidget(widget);
        }
        dialog.addControl(control.id, widget);
    }
    if (buttons) {
        buttons->addStretch();
    }
    if (layout.width > 0 && layout.height > 0) {
        dialog.resize(layout.width, layout.height);
    }
}

MessageDialog* messageDialog(QtWindowSystem& windows, WindowHandle handle) {
    return dynamic_cast<MessageDialog*>(windows.widget(handle));
}

ModalDialog* modalDialog(QtWindowSystem& windows, WindowHandle handle) {
    return dynamic_cast<ModalDialog*>(windows.widget(handle));
}

// A dialog's control of the given widget type, or nullptr.
template <typename Widget>
Widget* controlOf(QtWindowSystem& windows, WindowHandle dialog, std::uint32_t control) {
    MessageDialog* d = messageDialog(windows, dialog);
    return d ? qobject_cast<Widget*>(d->control(control)) : nullptr;
}

}  // namespace

MsgResult QtDialogs::runModalDialog(WindowHandle owner, std::uint32_t templateId, DialogProc proc) {
    const DialogTemplate* layout = findDialogTemplate(templateId);
    if (!layout) {
        return 0;
    }
    if (isClosing(loops_)) {
        return DID_CANCEL;
    }
    ModalDialog dialog(windows_.widget(owner), std::move(proc), frameFlags(layout->frame));
    buildDialog(dialog, *layout);
    const WindowHandle handle = windows_.handleOf(&dialog);
    dialog.setHandle(handle);
    dialog.send(MSG_INIT);
    // Modal to its owner and the owner's other windows only: the help window,
    // which belongs to none of them, stays usable while the dialog runs.
    dialog.setWindowModality(dialog.parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    if (layout->frame == DialogFrame::Dialog) {
        requestDialogBorder(dialog);
    }
    int result = 0;
    {
        // Cancel as Esc gives it to the procedure; a procedure that does not
        // end the dialog then is ended with Cancel all the same.
        const ModalLoops::Running running(loops_, dialog, [&dialog] {
            if (dialog.isVisible()) {  // not ended by the procedure meanwhile
                static_cast<QDialog&>(dialog).reject();
                dialog.end(DID_CANCEL);
            }
        });
        result = dialog.exec();
    }
    windows_.forget(handle);
    return static_cast<MsgResult>(result);
}

WindowHandle QtDialogs::openModelessDialog(WindowHandle owner, std::uint32_t templateId,
                                           DialogProc proc) {
    const DialogTemplate* layout = findDialogTemplate(templateId);
    if (!layout) {
        return NO_WINDOW;
    }
    auto* dialog = new ModelessDialog(windows_.widget(owner), std::move(proc),
                                      frameFlags(layout->frame), windows_);
    buildDialog(*dialog, *layout);
    const WindowHandle handle = windows_.handleOf(dialog);
    dialog->setHandle(handle);
    dialog->send(MSG_INIT);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    // The focus starts on the first control that Tab reaches.
    const auto first = std::find_if(layout->controls.begin(), layout->controls.end(),
                                    [](const DialogControl& control) { return control.tabStop; });
    if (first != layout->controls.end()) {
        if (QWidget* control = dialog->control(first->id)) {
            control->setFocus();
        }
    }
    return handle;
}

void QtDialogs::dismissDialog(WindowHandle dialog, MsgResult result) {
    if (MessageDialog* d = messageDialog(windows_, dialog)) {
        d->end(static_cast<int>(result));
    }
}

void QtDialogs::addListItem(WindowHandle dialog, std::uint32_t control, std::string_view text) {
    if (auto* list = controlOf<QListWidget>(windows_, dialog, control)) {
        list->addItem(toDisplayText(text));
    }
}

void QtDialogs::selectListItem(WindowHandle dialog, std::uint32_t control, std::size_t index) {
    if (auto* list = controlOf<QListWidget>(windows_, dialog, control)) {
        list->setCurrentRow(static_cast<int>(index));
    }
}

std::optional<std::size_t> QtDialogs::selectedListItem(WindowHandle dialog, std::uint32_t control) {
    auto* list = controlOf<QListWidget>(windows_, dialog, control);
    if (!list || list->currentRow() < 0) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(list->currentRow());
}

std::string QtDialogs::controlText(WindowHandle dialog, std::uint32_t control) {
    auto* entry = controlOf<QLineEdit>(windows_, dialog, control);
    return entry ? entry->text().toStdString() : std::string();
}

void QtDialogs::setControlText(WindowHandle dialog, std::uint32_t control, std::string_view text) {
    if (auto* entry = controlOf<QLineEdit>(windows_, dialog, control)) {
        entry->setText(toDisplayText(text));
        entry->selectAll();
    }
}

void QtDialogs::setTextLimit(WindowHandle dialog, std::uint32_t control, std::size_t maxChars) {
    if (auto* entry = controlOf<QLineEdit>(windows_, dialog, control)) {
        entry->setMaxLength(static_cast<int>(maxChars));
    }
}

std::optional<std::uint32_t> QtDialogs::systemMenuCommand(WindowHandle dialog,
                                                          std::size_t position) {
    ModalDialog* d = modalDialog(windows_, dialog);
    if (!d || position >= d->systemMenu.size()) {
        return std::nullopt;
    }
    return d->systemMenu[position];
}

void QtDialogs::deleteSystemMenuItem(WindowHandle dialog, std::size_t position) {
    ModalDialog* d = modalDialog(windows_, dialog);
    if (d && position < d->systemMenu.size()) {
        d->systemMenu.erase(d->systemMenu.begin() + static_cast<std::ptrdiff_t>(position));
    }
}

MessageBoxAnswer QtDialogs::messageBox(WindowHandle owner, std::string_view text,
                                       MessageBoxKind kind, MessageBoxButtons buttons) {
    // A box while the program closes: a notice counts as read, a question
    // as not answered.
    const MessageBoxAnswer cancel =
        buttons == MessageBoxButtons::Ok ? MessageBoxAnswer::Ok : MessageBoxAnswer::Dismissed;
    if (isClosing(loops_)) {
        return cancel;
    }
    QMessageBox box(windows_.widget(owner));
    box.setObjectName(QStringLiteral("messageBox"));
    box.setWindowTitle(QStringLiteral("Stashpad"));
    box.setText(toDisplayText(text));
    box.setIcon(kind == MessageBoxKind::Plain         ? QMessageBox::NoIcon
                : kind == MessageBoxKind::Information ? QMessageBox::Information
                : kind == MessageBoxKind::Warning     ? QMessageBox::Warning
                                                      : QMessageBox::Critical);
    if (buttons == MessageBoxButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    bool cancelled = false;
    int answer = 0;
    {
        const ModalLoops::Running running(loops_, box, [&box, &cancelled] {
            if (box.isVisible()) {  // not answered meanwhile
                cancelled = true;
                box.reject();
            }
        });
        answer = box.exec();
    }
    if (cancelled) {
        return cancel;
    }
    if (buttons == MessageBoxButtons::Ok) {
        return MessageBoxAnswer::Ok;
    }
    return answer == QMessageBox::Yes ? MessageBoxAnswer::Yes : MessageBoxAnswer::No;
}

std::optional<std::string> QtDialogs::chooseSaveFile(WindowHandle owner, std::string_view title,
                                                     std::string_view okButton) {
    if (isClosing(loops_)) {
        return std::nullopt;
    }
    QFileDialog dialog(windows_.widget(owner), toDisplayText(title));
    dialog.setObjectName(QStringLiteral("saveFileDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);  // keeps the title and button text
    dialog.setLabelText(QFileDialog::Accept, toDisplayText(okButton));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        dialog.move(area.left(), area.bottom() - dialog.sizeHint().height());
    }
    bool cancelled = false;
    int result = QDialog::Rejected;
    {
        const ModalLoops::Running running(loops_, dialog, [&dialog, &cancelled] {
            if (dialog.isVisible()) {  // not answered meanwhile
                cancelled = true;
                dialog.reject();
            }
        });
        result = dialog.exec();
    }
    if (cancelled || result != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString();
}

}  // namespace stashpad::qt
