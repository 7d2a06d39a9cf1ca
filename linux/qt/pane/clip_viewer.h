// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>

#include "pane/clip_lines.h"

class QStyle;

namespace stashpad::qt {

// The application's look for scroll bars that are always shown, drawn so
// that painting them starts no threads; `owner` owns it.
QStyle* newAlwaysShownScrollBarStyle(QObject* owner);

// The read-only pane: a view of a clip's bytes that draws only the lines in
// sight, straight from the bytes, so that a text of any size shows whole and
// at once. Positions are byte offsets; the cursor and the selection always
// stand at the start of a character, a line break or a byte that is not
// UTF-8 (shown as a replacement mark; control characters show as their
// pictures). Selecting works with the mouse and the keyboard; nothing here
// changes the text.
//
// Characters are placed by their advance widths (kerning and optional
// shaping are off), which keeps a line of megabytes as quick to place as a
// short one; scripts that need shaping or right-to-left order may place a
// little off.
class ClipViewer : public QAbstractScrollArea {
public:
    explicit ClipViewer(QWidget* parent = nullptr);

    // Shows the first `length` bytes of `buffer` (all of it when it is
    // shorter) with the cursor at `cursor`; keeps the scroll position when
    // `keepView`, else starts at the top. The view reads the buffer itself
    // and keeps it alive; it copies nothing.
    void setText(std::shared_ptr<const std::string> buffer, std::size_t length, std::size_t cursor,
                 bool keepView);
    const std::shared_ptr<const std::string>& buffer() const { return buffer_; }
    // The bytes shown: the whole buffer or its first bytes.
    std::string_view text() const { return text_; }
    bool showsWholeBuffer() const { return text_.size() == buffer_->size(); }

    std::size_t cursorPosition() const { return cursor_; }
    std::size_t anchorPosition() const { return anchor_; }
    // The selection's ends, first <= last.
    std::pair<std::size_t, std::size_t> selection() const;
    void setSelection(std::size_t anchor, std::size_t cursor);
    void selectAll();

    // The cursor's rectangle in the viewport, and the lines in sight.
    QRect cursorRect() const;
    void ensureCursorVisible();
    std::size_t lineCount() const { return lines_.lineCount(); }
    std::size_t firstVisibleLine() const;
    std::size_t visibleLineCount() const;
    // The characters a line shows, with the marks for invalid bytes.
    QString shownLine(std::size_t line) const;
    const LineIndex& lines() const { return lines_; }
    // The box of the character at `position` in the viewport; at a line's
    // end, the width of a space.
    QRect characterRect(std::size_t position) const;
    // The position nearest a point of the viewport.
    std::size_t positionAt(const QPoint& point) const;

    // Called when the user has made a selection: at the release of the
    // mouse, and after each move of a Shift+key.
    std::function<void()> onSelectionMade;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // A line is drawn in runs: a run ends before and after each tab and
    // after at most RUN_BYTES bytes, so that only the runs in sight are drawn.
    struct Run {
        std::size_t byte;
        double x;
    };
    struct LineLayout {
        std::vector<Run> runs;
        double width = 0;
    };
    static constexpr std::size_t RUN_BYTES = 256;
    static constexpr int MARGIN = 4;

    void updateMetrics();
    void updateScrollBars();
    void noteWidth(double width);
    const LineLayout& layout(std::size_t line) const;
    double advance(char32_t shown) const;
    double tabEnd(double x) const;
    double xOf(std::size_t position) const;
    std::size_t positionAt(std::size_t line, double x) const;
    QString runText(std::size_t from, std::size_t to) const;

    std::size_t previousPosition(std::size_t position) const;
    std::size_t nextPosition(std::size_t position) const;
    std::size_t wordLeft(std::size_t position) const;
    std::size_t wordRight(std::size_t position) const;
    bool isWordAt(std::size_t position) const;
    void moveCursor(std::size_t position, bool select, bool keepGoal = false);
    int fullLines() const;
    void restartBlink();
    void autoScroll();

    std::shared_ptr<const std::string> buffer_;
    std::string_view text_;  // the bytes of buffer_ that are shown
    LineIndex lines_;
    std::size_t cursor_ = 0;
    std::size_t anchor_ = 0;
    double goalX_ = -1;  // the column kept by Up and Down; below 0 when none

    QFont drawFont_;
    QFontMetricsF metrics_;
    double ascii_[128] = {};
    mutable QHash<char32_t, double> advances_;
    double tabWidth_ = 0;
    int lineHeight_ = 1;
    double ascent_ = 0;
    double widest_ = 0;

    mutable std::unordered_map<std::size_t, LineLayout> layouts_;

    QBasicTimer blink_;
    bool caretShown_ = true;
    QBasicTimer dragScroll_;
    bool dragging_ = false;
    QPoint dragPoint_;
};

}  // namespace stashpad::qt
