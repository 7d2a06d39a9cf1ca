/*
 * Shows text in a Qt plain text control while callers address it by byte position in UTF-8 text
 * with CR LF breaks. That text is cached in exchange_, beside the control's own copy with single
 * line breaks. Imports and deletions update both, with importing_ set so that the control's change
 * signal does not drop the cache; other edits drop it, and the next exchangeText() rebuilds it.
 * Accelerator and local clipboard keys are held back before the control can act on them.
 */
#include "platform/qt/qt_text_pane.h"

#include <QKeyEvent>
#include <QPalette>
#include <QTextBlock>
#include <QTextCursor>

#include "resources/menus.h"

namespace stashpad::qt {
namespace {

// CR LF becomes the control's line break; nothing else changes.
QString toControlText(std::string_view bytes) {
    QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

// The reverse of toControlText(): "a\nb" becomes "a\r\nb". Going byte by byte works because UTF-8
// never has a line feed byte inside a longer character.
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
    // Ctrl must be the only modifier: with Shift or Alt added, the key is no accelerator.
    if (event->modifiers() != Qt::ControlModifier) {
        return false;
    }
    for (const Accelerator& accelerator : MAIN_ACCELERATORS) {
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
    // Keypad Insert and Delete carry an extra modifier, dropped here so that they count like the
    // main keys.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool ctrl = mods.testFlag(Qt::ControlModifier);
    const bool shift = mods.testFlag(Qt::ShiftModifier);
    return (event->key() == Qt::Key_Insert && (ctrl || shift)) ||
           (event->key() == Qt::Key_Delete && shift);
}

}  // namespace

QtTextPane::QtTextPane(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("pane"));
    QPlainTextEdit::setReadOnly(true);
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
    // Cursor positions count UTF-16 units, with a line break as one. In "a\r\nb", byte 3 follows
    // the break; the prefix converts to "a\n", giving position 2.
    return static_cast<int>(toControlText(std::string_view(text).substr(0, bytePosition)).size());
}

void QtTextPane::deleteText(std::size_t position, std::size_t count) {
    const std::string& text = exchangeText();
    position = std::min(position, text.size());
    // Position is clamped first, so the subtraction cannot wrap: with 10 bytes, position 8 and
    // count 5, 2 bytes go.
    count = std::min(count, text.size() - position);
    if (position == 0 && count == text.size()) {
        importing_ = true;
        clear();
        importing_ = false;
        exchange_ = std::string();
        return;
    }
    std::string remaining = text;
    remaining.erase(position, count);
    QTextCursor cursor(document());
    // Both ends are converted while the cache still holds the old text; after the removal they
    // would be measured against the wrong bytes.
    cursor.setPosition(charPosition(position));
    cursor.setPosition(charPosition(position + count), QTextCursor::KeepAnchor);
    importing_ = true;
    cursor.removeSelectedText();
    importing_ = false;
    exchange_ = std::move(remaining);
}

void QtTextPane::importText(std::size_t position, std::string_view text) {
    const std::string& current = exchangeText();
    position = std::min(position, current.size());
    // The cache keeps the caller's bytes as given, even where the control's text would not convert
    // back to the same ones, such as a lone line feed.
    std::string combined = current;
    combined.insert(position, text);
    importing_ = true;
    if (current.empty()) {
        setPlainText(toControlText(text));
    } else {
        QTextCursor cursor(document());
        cursor.setPosition(charPosition(position));
        cursor.insertText(toControlText(text));
    }
    importing_ = false;
    exchange_ = std::move(combined);
}

std::string QtTextPane::exportText(std::size_t position, std::size_t count) const {
    const std::string& text = exchangeText();
    // substr() throws for a start past the end, but cuts an excessive count by itself.
    position = std::min(position, text.size());
    return text.substr(position, count);
}

std::string QtTextPane::fontName() const {
    return font().toString().toStdString();
}

void QtTextPane::setFontName(std::string_view name) {
    QFont chosen;
    // A name Qt cannot parse leaves the current font in place.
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
    colors.setColor(QPalette::Base, QColor::fromRgba(static_cast<QRgb>(color)));
    setPalette(colors);
    return previous;
}

bool QtTextPane::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (isAccelerator(key)) {
            // Accepting this event would claim the key for the control and keep the shortcut from
            // firing; returning true keeps the base class from doing so.
            event->ignore();  // the main window's shortcut takes it
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

void QtTextPane::keyPressEvent(QKeyEvent* event) {
    if (isLocalClipboardKey(event) || isAccelerator(event)) {
        event->accept();  // handled by the pane itself, never by the control
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

}  // namespace stashpad::qt
