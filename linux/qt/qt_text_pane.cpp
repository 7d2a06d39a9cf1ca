#include "qt/qt_text_pane.h"

#include <algorithm>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QTextBlock>
#include <QTextCursor>

#include "menus.h"

namespace stashpad::qt {
namespace {

// CR LF becomes the control's line break; nothing else changes.
QString toControlText(std::string_view bytes) {
    QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

std::string toExchangeText(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    std::string out;
    out.reserve(static_cast<std::size_t>(utf8.size()));
    for (char c : utf8) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

// Keys of the accelerator table: they belong to the main window, never to the
// control, in either of its modes.
bool isAccelerator(const QKeyEvent* event) {
    // Ctrl has to be the sole modifier: Ctrl+Shift with the same letter is not an accelerator.
    if (event->modifiers() != Qt::ControlModifier) {
        return false;
    }
    for (const Accelerator& accelerator : MAIN_ACCELERATORS) {
        // Both sides are compared as upper-case text, so a table entry 's' matches Qt::Key_S,
        // which reads "S".
        if (QString(QLatin1Char(accelerator.key)).toUpper() ==
            QKeySequence(event->key()).toString()) {
            return true;
        }
    }
    return false;
}

// The keys of the pane's local clipboard; the control's own use of them would
// reach the system clipboard.
bool isLocalClipboardKey(const QKeyEvent* event) {
    // The keypad flag is masked out, so that Insert and Delete on the keypad count as well.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool ctrl = mods.testFlag(Qt::ControlModifier);
    const bool shift = mods.testFlag(Qt::ShiftModifier);
    return (event->key() == Qt::Key_Insert && (ctrl || shift)) ||
           (event->key() == Qt::Key_Delete && shift);
}

}  // namespace

QtTextPane::QtTextPane(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("pane"));
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setTabChangesFocus(false);
    setUndoRedoEnabled(true);
    setContextMenuPolicy(Qt::NoContextMenu);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(document(), &QTextDocument::contentsChanged, this, [this] {
        if (!importing_) {
            exchange_.reset();
        }
    });
    exchange_ = std::string();
}

void QtTextPane::setShown(bool shown) {
    // Repaints stop while the text is replaced, so it is drawn once.
    setUpdatesEnabled(shown);
    if (shown) {
        viewport()->update();
    }
}

const std::string& QtTextPane::exchangeText() const {
    if (!exchange_) {
        exchange_ = toExchangeText(toPlainText());
    }
    return *exchange_;
}

std::size_t QtTextPane::textLength() const {
    return exchangeText().size();
}

int QtTextPane::charPosition(std::size_t bytePosition) const {
    const std::string& text = exchangeText();
    return static_cast<int>(toControlText(std::string_view(text).substr(0, bytePosition)).size());
}

// Where the read-only view of a text ends: within the first VIEW_LIMIT bytes,
// after the last line break there, and before any line grows longer than
// LINE_LIMIT (a single long line is what the control lays out slowest).
std::size_t QtTextPane::viewEnd(const std::string& text) {
    std::size_t lineStart = 0;
    for (;;) {
        const std::size_t lineEnd = text.find('\n', lineStart);
        const std::size_t end = lineEnd == std::string::npos ? text.size() : lineEnd + 1;
        if (end - lineStart > LINE_LIMIT) {
            std::size_t cut = std::min(lineStart + LINE_LIMIT, VIEW_LIMIT);
            while (cut > lineStart && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
                --cut;  // not inside a UTF-8 sequence
            }
            return cut;
        }
        if (end > VIEW_LIMIT) {
            return lineStart;  // whole lines only
        }
        if (end == text.size()) {
            return end;
        }
        lineStart = end;
    }
}

// Shows the kept text: whole, or its beginning when it is too long for the
// control to take at once. The kept text stays the pane's text either way.
void QtTextPane::render(bool whole) {
    const std::string& text = *exchange_;
    const std::size_t end = whole ? text.size() : viewEnd(text);
    truncated_ = end < text.size();
    importing_ = true;
    setPlainText(toControlText(std::string_view(text).substr(0, end)));
    importing_ = false;
}

void QtTextPane::replaceRange(std::size_t position, std::size_t count, std::string_view text) {
    std::string full = exchangeText();
    position = std::min(position, full.size());
    count = std::min(count, full.size() - position);
    full.replace(position, count, text);
    if (truncated_ || full.size() > VIEW_LIMIT || (position == 0 && full.size() == text.size())) {
        exchange_ = std::move(full);
        render(false);
        return;
    }
    // A small edit of a small text keeps the cursor and the undo history.
    QTextCursor cursor(document());
    cursor.setPosition(charPosition(position));
    cursor.setPosition(charPosition(position + count), QTextCursor::KeepAnchor);
    importing_ = true;
    cursor.insertText(toControlText(text));
    importing_ = false;
    exchange_ = std::move(full);
}

void QtTextPane::deleteText(std::size_t position, std::size_t count) {
    replaceRange(position, count, {});
}

void QtTextPane::importText(std::size_t position, std::string_view text) {
    replaceRange(position, 0, text);
}

void QtTextPane::setReadOnly(bool readOnly) {
    if (!readOnly && truncated_) {
        render(true);  // editing needs the whole text in the control
    }
    QPlainTextEdit::setReadOnly(readOnly);
    if (readOnly) {
        // Read-only stops typing, not selecting: the local clipboard keys
        // work on a selection made with the keyboard too.
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
}

std::string QtTextPane::exportText(std::size_t position, std::size_t count) const {
    const std::string& text = exchangeText();
    position = std::min(position, text.size());
    return text.substr(position, count);
}

std::string QtTextPane::fontName() const {
    return font().toString().toStdString();
}

void QtTextPane::setFontName(std::string_view name) {
    QFont chosen;
    if (chosen.fromString(toControlText(name))) {
        setFont(chosen);
    }
}

Color QtTextPane::backColor() const {
    return static_cast<Color>(palette().color(QPalette::Base).rgba());
}

Color QtTextPane::setBackColor(Color color) {
    const Color previous = backColor();
    QPalette colors = palette();
    // The alpha byte counts here: a colour with zero in it is fully transparent.
    colors.setColor(QPalette::Base, QColor::fromRgba(static_cast<QRgb>(color)));
    setPalette(colors);
    return previous;
}

std::size_t QtTextPane::bytePosition(int charPosition) const {
    return toExchangeText(toPlainText().left(charPosition)).size();
}

std::pair<std::size_t, std::size_t> QtTextPane::selection() const {
    const QTextCursor cursor = textCursor();
    return {bytePosition(cursor.selectionStart()), bytePosition(cursor.selectionEnd())};
}

void QtTextPane::replaceSelection(std::string_view text) {
    const auto [first, last] = selection();
    replaceRange(first, last - first, text);
}

// True when the procedure is set and returned a value, whatever that value is; an empty result
// leaves the event to the caller.
bool QtTextPane::send(std::uint32_t msg, MsgParam p1, MsgParam p2) {
    return proc_ && proc_(msg, p1, p2).has_value();
}

bool QtTextPane::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (isAccelerator(key)) {
            event->ignore();  // the main window's shortcut takes it
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

namespace {

// KC_VIRTUALKEY goes with the two keys that virtualKey translates; a key added in one place has to
// be added in the other.
std::uint32_t keyFlags(const QKeyEvent* event, bool release) {
    std::uint32_t flags = release ? std::uint32_t{KC_KEYUP} : 0u;
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (mods.testFlag(Qt::ShiftModifier)) {
        flags |= KC_SHIFT;
    }
    if (mods.testFlag(Qt::ControlModifier)) {
        flags |= KC_CTRL;
    }
    if (mods.testFlag(Qt::AltModifier)) {
        flags |= KC_ALT;
    }
    if (event->key() == Qt::Key_Insert || event->key() == Qt::Key_Delete) {
        flags |= KC_VIRTUALKEY;
    }
    return flags;
}

std::uint32_t virtualKey(const QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Insert:
            return VK_INSERT;
        case Qt::Key_Delete:
            return VK_DELETE;
        default:
            return VK_NONE;
    }
}

}  // namespace

void QtTextPane::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        send(MSG_HELP);
        event->accept();
        return;
    }
    if (send(MSG_KEY, keyFlags(event, false), virtualKey(event))) {
        event->accept();
        return;
    }
    if (isLocalClipboardKey(event) || isAccelerator(event)) {
        event->accept();  // never the control's: it would use the system clipboard
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void QtTextPane::keyReleaseEvent(QKeyEvent* event) {
    send(MSG_KEY, keyFlags(event, true), virtualKey(event));
    QPlainTextEdit::keyReleaseEvent(event);
}

// Left is button 1 and right is button 2. A right press is also the request
// for the context menu; both held is the chord.
void QtTextPane::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        send(MSG_BUTTON1_DOWN);
    } else if (event->button() == Qt::RightButton) {
        send(MSG_BUTTON2_DOWN);
    }
    if ((event->buttons() & (Qt::LeftButton | Qt::RightButton)) ==
        (Qt::LeftButton | Qt::RightButton)) {
        send(MSG_CHORD);
    }
    if (event->button() == Qt::RightButton && send(MSG_CONTEXT_MENU)) {
        event->accept();
        return;
    }
    QPlainTextEdit::mousePressEvent(event);
}

void QtTextPane::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        send(MSG_BUTTON1_UP);
    } else if (event->button() == Qt::RightButton) {
        send(MSG_BUTTON2_UP);
    }
    QPlainTextEdit::mouseReleaseEvent(event);
}

void QtTextPane::mouseDoubleClickEvent(QMouseEvent* event) {
    const std::uint32_t msg = event->button() == Qt::LeftButton ? std::uint32_t{MSG_BUTTON1_DBLCLK}
                              : event->button() == Qt::RightButton
                                  ? std::uint32_t{MSG_BUTTON2_DBLCLK}
                                  : 0u;
    if (msg != 0 && send(msg)) {
        event->accept();  // a double-click steps clips and never reaches the control
        return;
    }
    QPlainTextEdit::mouseDoubleClickEvent(event);
}

}  // namespace stashpad::qt
