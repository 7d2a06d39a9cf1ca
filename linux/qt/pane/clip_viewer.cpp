// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/pane/clip_viewer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionComplex>

#include "pane/pane_text_map.h"
#include "qt/pane/clip_viewer_accessible.h"
#include "text/utf8.h"

namespace stashpad::qt {
namespace {

// Shows a read-only UTF-8 text in a scroll area, with selection, keyboard and mouse, without
// building a document of it. Positions are byte offsets at the start of a character group. Each
// line is laid out on demand into runs, pairs of a byte offset and an x, and painting, hit testing
// and cursor placement all start from the nearest run. Layouts and widths are cached, so a new
// text or font must clear them before anything is measured. Cursor moves end by scrolling the
// cursor into sight, repainting and telling the accessibility hook.
constexpr std::size_t LAYOUT_CACHE_LINES = 4096;
constexpr std::size_t MEASURED_LONGEST = 4;  // lines measured for the first width

// What the view shows for a group of a line: control characters as their
// pictures, so that they can be seen and selected.
char32_t shownChar(const TextGroup& group) {
    const char32_t c = group.codePoint;
    if (group.kind == TextGroup::Kind::Char && c < 0x20) {
        // Unicode has a picture for each of these codes at the same distance from U+2400: 0x1B is
        // shown as U+241B.
        return 0x2400 + c;
    }
    if (group.kind == TextGroup::Kind::Char && c == 0x7F) {
        return 0x2421;
    }
    return c;
}

bool isBreakOrTab(unsigned char c) {
    return c == '\t' || c == '\n' || c == '\r';
}

// The application's style, with scroll bars drawn in short pieces along
// their length, each on an image of its own that is then copied in place.
// Qt's raster painter hands a fill or a line of many pixels to a pool of
// threads, which it starts on first use and keeps; scroll bars that are
// always shown would start that pool, and its memory, for nothing else. On
// an image that small every fill stays on this thread. Each image reaches a
// little past its piece, so that nothing is cut where the piece ends. A
// vertical scroll bar comes out as the style draws it in place; on a
// horizontal one a corner where two faint outlines meet may come out a
// shade apart.
class PiecewiseScrollBars : public QProxyStyle {
public:
    // A proxy style owns its base style, so it gets a new instance with the application style's
    // name, not the application's own object.
    PiecewiseScrollBars() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override {
        const QRect area = option->rect;
        const qreal ratio = painter->device()->devicePixelRatio();
        const bool vertical = area.height() >= area.width();
        const int length = vertical ? area.height() : area.width();
        const int thickness = vertical ? area.width() : area.height();
        // An outline around a whole image stays under the painter's limit.
        const bool fits = 2 * (thickness + PIECE + 2 * MARGIN) * ratio < SHARED_FROM;
        // A bar 16 pixels thick fits at ratio 1, 2 * (16 + 12 + 8) = 72, but not at ratio 2, where
        // that is 144. Such a bar, a very short one, and one at a fractional ratio, where pieces
        // would not end on whole pixels, are drawn in one go.
        if (control != CC_ScrollBar || length <= PIECE + 2 * MARGIN || !fits ||
            ratio != std::floor(ratio)) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        for (int from = 0; from < length; from += PIECE) {
            // The last piece may be shorter: a length of 100 gives eight pieces of 12 and one of
            // 4.
            const int size = std::min(PIECE, length - from);
            const QRect piece = vertical ? QRect(area.left(), area.top() + from, thickness, size)
                                         : QRect(area.left() + from, area.top(), size, thickness);
            const QRect drawn = vertical ? piece.adjusted(0, -MARGIN, 0, MARGIN)
                                         : piece.adjusted(-MARGIN, 0, MARGIN, 0);
            QImage image(drawn.size() * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            QPainter imagePainter(&image);
            // The style still draws the whole bar in the widget's coordinates; the shift brings
            // this piece into the image, whose edges cut off the rest.
            imagePainter.translate(-drawn.topLeft());
            QProxyStyle::drawComplexControl(control, option, &imagePainter, widget);
            imagePainter.end();
            // Skips the margin before the piece. The source rectangle counts the image's own
            // pixels, hence the factor `ratio`, while the target is in the widget's units.
            const QPoint offset = piece.topLeft() - drawn.topLeft();
            painter->drawImage(piece.topLeft(), image,
                               QRectF(QPointF(offset) * ratio, QSizeF(piece.size()) * ratio));
        }
    }

private:
    static constexpr int PIECE = 12;        // pixels of the length copied from each image
    static constexpr int MARGIN = 4;        // drawn on either side of a piece, not copied
    static constexpr int SHARED_FROM = 96;  // pixels in one fill that the painter shares out
};

}  // namespace

// A widget does not take ownership of a style set on it, so `owner` has to, and it must live as
// long as the widgets that use the style.
QStyle* newAlwaysShownScrollBarStyle(QObject* owner) {
    auto* style = new PiecewiseScrollBars;
    style->setParent(owner);
    return style;
}

ClipViewer::ClipViewer(QWidget* parent)
    : QAbstractScrollArea(parent),
      buffer_(std::make_shared<const std::string>()),
      text_(*buffer_),
      metrics_(font()) {
    setObjectName(QStringLiteral("paneViewer"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QStyle* scrollBarStyle = newAlwaysShownScrollBarStyle(this);
    verticalScrollBar()->setStyle(scrollBarStyle);
    horizontalScrollBar()->setStyle(scrollBarStyle);
    // Comes before updateMetrics(), which asks the line index for the longest lines.
    lines_.build(text_);
    updateMetrics();
    installClipViewerAccessibility();
}

// Works out again everything that depends on the font. The constructor and a font change call it;
// cached advances and layouts hold widths of the old font and have to go before any line is
// measured.
void ClipViewer::updateMetrics() {
    // Advances alone place the characters: no kerning, no optional shaping.
    drawFont_ = font();
    drawFont_.setKerning(false);
    drawFont_.setStyleStrategy(
        static_cast<QFont::StyleStrategy>(drawFont_.styleStrategy() | QFont::PreferNoShaping));
    // Measured with the font that paintEvent() draws with, not with font(): otherwise the cursor
    // and the selection would drift away from the characters.
    metrics_ = QFontMetricsF(drawFont_);
    advances_.clear();
    for (char32_t c = 0; c < 128; ++c) {
        const TextGroup group{0, c, TextGroup::Kind::Char};
        const char32_t shown = shownChar(group);
        // Indexed by the byte in the text but measured as shown, so the entry of a control
        // character holds the width of its picture. Tabs are handled before this table is
        // consulted.
        ascii_[c] = metrics_.horizontalAdvance(QString::fromUcs4(&shown, 1));
    }
    tabWidth_ = 8 * metrics_.horizontalAdvance(QLatin1Char(' '));
    // tabEnd() divides by this width, so a font that reports no width for a space still gets a
    // positive one.
    if (tabWidth_ <= 0) {
        tabWidth_ = 8;
    }
    lineHeight_ = std::max(1, static_cast<int>(std::ceil(metrics_.lineSpacing())));
    ascent_ = metrics_.ascent();
    layouts_.clear();
    widest_ = 0;
    // A first estimate from a few lines, so that a large text is not measured as a whole.
    // noteWidth() raises it when a wider line comes into sight.
    for (std::size_t line : lines_.longestLines(MEASURED_LONGEST)) {
        widest_ = std::max(widest_, layout(line).width);
    }
    horizontalScrollBar()->setSingleStep(std::max(1, static_cast<int>(advance(U'x') * 4)));
    updateScrollBars();
    viewport()->update();
}

// Expects the character as shownChar() gives it, not the raw one. Widths beyond ASCII are measured
// once and kept until the font changes.
double ClipViewer::advance(char32_t shown) const {
    if (shown < 128) {
        return ascii_[shown];
    }
    auto it = advances_.constFind(shown);
    if (it != advances_.constEnd()) {
        return *it;
    }
    // Combining marks are drawn over the character before them and so take no room of their own.
    const QChar::Category category = QChar::category(shown);
    const double width = category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing
                             ? 0.0
                             : metrics_.horizontalAdvance(QString::fromUcs4(&shown, 1));
    advances_.insert(shown, width);
    return width;
}

double ClipViewer::tabEnd(double x) const {
    // The next stop strictly past x: with stops 56 apart, 0 and 50 give 56, and 56 gives 112. The
    // small addend lets a sum that rounding left just short of a stop count as having reached it.
    return (std::floor(x / tabWidth_ + 1e-9) + 1) * tabWidth_;
}

// Returns a reference into the cache. It holds until the cache is cleared, which a later call for
// a line not yet laid out may do, so don't keep it across calls for other lines.
const ClipViewer::LineLayout& ClipViewer::layout(std::size_t line) const {
    auto found = layouts_.find(line);
    if (found != layouts_.end()) {
        return found->second;
    }
    // A full cache is dropped as a whole; the lines in sight are laid out again as they are
    // needed.
    if (layouts_.size() >= LAYOUT_CACHE_LINES) {
        layouts_.clear();
    }
    const std::string_view text = text_;
    const std::size_t start = lines_.lineStart(line);
    const std::size_t end = lines_.lineEnd(line);
    LineLayout out;
    // Every line has a run at its start with x 0, even an empty line, so a search by byte can step
    // back from its result.
    out.runs.push_back({start, 0});
    double x = 0;
    std::size_t runStart = start;
    for (std::size_t at = start; at < end;) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c == '\t') {
            // A tab gets a run of its own: "a\tb" gives runs at bytes 0, 1 and 2. paintEvent() can
            // then skip the tab, and the text after it starts at its exact stop.
            if (at != runStart) {
                out.runs.push_back({at, x});
            }
            x = tabEnd(x);
            ++at;
            runStart = at;
            if (at < end) {
                out.runs.push_back({at, x});
            }
            continue;
        }
        // Long stretches are split so that a search within a run, or the drawing of one, touches a
        // limited number of bytes. The test runs between groups, so no character is divided.
        if (at - runStart >= RUN_BYTES) {
            out.runs.push_back({at, x});
            runStart = at;
        }
        // Plain ASCII up to the end of the run, four sums at a time: a line
        // of megabytes is laid out at memory speed.
        const std::size_t stretchEnd = std::min(end, runStart + RUN_BYTES);
        // Four separate sums don't wait for each other's additions, which lets the processor
        // overlap them.
        double sums[4] = {0, 0, 0, 0};
        std::size_t ascii = at;
        for (; ascii + 4 <= stretchEnd; ascii += 4) {
            const auto* p = reinterpret_cast<const unsigned char*>(text.data() + ascii);
            // The combined bytes have the top bit set if any of the four is not ASCII. Such a
            // block, or one with a tab, ends the fast loop, and its bytes are taken one group at a
            // time below.
            if (((p[0] | p[1] | p[2] | p[3]) & 0x80) != 0 || p[0] == '\t' || p[1] == '\t' ||
                p[2] == '\t' || p[3] == '\t') {
                break;
            }
            sums[0] += ascii_[p[0]];
            sums[1] += ascii_[p[1]];
            sums[2] += ascii_[p[2]];
            sums[3] += ascii_[p[3]];
        }
        if (ascii > at) {
            x += (sums[0] + sums[1]) + (sums[2] + sums[3]);
            // Goes back to the loop's head, where the end of the run or a tab may now be due.
            at = ascii;
            continue;
        }
        if (c < 0x80) {
            x += ascii_[c];
            ++at;
        } else {
            const TextGroup group = readGroup(text, at);
            x += advance(shownChar(group));
            at = group.end;
        }
    }
    out.width = x;
    return layouts_.emplace(line, std::move(out)).first->second;
}

// The known width only grows until the text or the font changes, so the horizontal range does not
// shrink while the user scrolls past shorter lines.
void ClipViewer::noteWidth(double width) {
    if (width > widest_) {
        widest_ = width;
        updateScrollBars();
    }
}

double ClipViewer::xOf(std::size_t position) const {
    const std::string_view text = text_;
    const std::size_t line = lines_.lineOf(position);
    const LineLayout& l = layout(line);
    // A position inside the line break counts as the end of the line's text.
    position = std::min(position, lines_.lineEnd(line));
    // Finds the last run that starts at or before the position; only the bytes from there on are
    // added up.
    auto run = std::upper_bound(l.runs.begin(), l.runs.end(), position,
                                [](std::size_t p, const Run& r) { return p < r.byte; });
    --run;
    double x = run->x;
    for (std::size_t at = run->byte; at < position;) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c == '\t') {
            x = tabEnd(x);
            ++at;
        } else if (c < 0x80) {
            x += ascii_[c];
            ++at;
        } else {
            const TextGroup group = readGroup(text, at);
            x += advance(shownChar(group));
            at = group.end;
        }
    }
    return x;
}

std::size_t ClipViewer::positionAt(std::size_t line, double x) const {
    const std::string_view text = text_;
    const LineLayout& l = layout(line);
    const std::size_t end = lines_.lineEnd(line);
    auto run = std::upper_bound(l.runs.begin(), l.runs.end(), x,
                                [](double value, const Run& r) { return value < r.x; });
    // An x left of the text finds no run before it and stays with the first one, which leads to
    // the start of the line.
    if (run != l.runs.begin()) {
        --run;
    }
    double at = run->x;
    for (std::size_t p = run->byte; p < end;) {
        const auto c = static_cast<unsigned char>(text[p]);
        std::size_t next = p + 1;
        double width = 0;
        if (c == '\t') {
            width = tabEnd(at) - at;
        } else if (c < 0x80) {
            width = ascii_[c];
        } else {
            const TextGroup group = readGroup(text, p);
            width = advance(shownChar(group));
            next = group.end;
        }
        // The nearer edge of a character wins. With characters 10 wide, x = 14 lies before the
        // middle of the second one, 15, and gives its start; x = 16 gives its end.
        if (x < at + width / 2) {
            return p;
        }
        at += width;
        p = next;
    }
    return end;
}

std::size_t ClipViewer::positionAt(const QPoint& point) const {
    // A point above the first row means the line before it, which a drag upwards needs. It is
    // tested apart because integer division rounds towards zero and would give row 0 for a point
    // slightly above.
    const long long row = point.y() < MARGIN ? -1 : (point.y() - MARGIN) / lineHeight_;
    const long long line = static_cast<long long>(firstVisibleLine()) + row;
    if (line < 0) {
        return positionAt(0, point.x() - MARGIN + horizontalScrollBar()->value());
    }
    // A point below the text falls on the last line, at the same x.
    const std::size_t last = lineCount() - 1;
    return positionAt(std::min(static_cast<std::size_t>(line), last),
                      point.x() - MARGIN + horizontalScrollBar()->value());
}

// Both ends must lie between groups. The result is UTF-16, so its indexes are not byte offsets
// into the text.
QString ClipViewer::runText(std::size_t from, std::size_t to) const {
    const std::string_view text = text_;
    std::u16string units;
    units.reserve(to - from);
    for (std::size_t at = from; at < to;) {
        const TextGroup group = readGroup(text, at);
        appendUtf16(units, shownChar(group));
        at = group.end;
    }
    return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
}

QString ClipViewer::shownLine(std::size_t line) const {
    const std::string_view text = text_;
    QString out;
    const std::size_t end = lines_.lineEnd(line);
    std::size_t from = lines_.lineStart(line);
    for (std::size_t at = from; at <= end; ++at) {
        // The loop also visits `end`, to add what follows the last tab. Tabs are added here as
        // themselves, since runText() would turn them into pictures. A tab byte never occurs
        // inside a longer UTF-8 character, so looking at single bytes is enough.
        if (at == end || text[at] == '\t') {
            out += runText(from, at);
            if (at < end) {
                out += QLatin1Char('\t');
            }
            from = at + 1;
        }
    }
    return out;
}

void ClipViewer::setText(std::shared_ptr<const std::string> buffer, std::size_t length,
                         std::size_t cursor, bool keepView) {
    const std::shared_ptr<const std::string> previous = buffer_;  // alive for the hook
    const std::string_view previousText = text_;
    buffer_ = buffer ? std::move(buffer) : std::make_shared<const std::string>();
    // The view points into the buffer, so the two change together. A length past the buffer's end
    // is cut to it.
    text_ = std::string_view(*buffer_).substr(0, length);
    lines_.build(text_);
    // Layouts are kept by line number and would describe lines of the old text.
    layouts_.clear();
    widest_ = 0;
    for (std::size_t line : lines_.longestLines(MEASURED_LONGEST)) {
        widest_ = std::max(widest_, layout(line).width);
    }
    // The cursor may come from another text, so it is limited to this one and moved back to the
    // start of the group it falls in.
    cursor_ = anchor_ = groupStart(text_, std::min(cursor, text_.size()));
    goalX_ = -1;
    const int top = verticalScrollBar()->value();
    const int left = horizontalScrollBar()->value();
    // The new ranges come first because setValue() limits a value to the range in force.
    updateScrollBars();
    if (keepView) {
        verticalScrollBar()->setValue(top);
        horizontalScrollBar()->setValue(left);
        ensureCursorVisible();
    } else {
        verticalScrollBar()->setValue(0);
        horizontalScrollBar()->setValue(0);
    }
    viewport()->update();
    // Last, so that the hook finds the viewer in its new state next to the old text, which
    // `previous` still holds.
    notifyViewerTextReplaced(this, previousText);
}

std::pair<std::size_t, std::size_t> ClipViewer::selection() const {
    return {std::min(anchor_, cursor_), std::max(anchor_, cursor_)};
}

// Keeps the order of the two ends: the anchor may lie after the cursor, and selection() sorts
// them. Offsets past the text or inside a group are adjusted.
void ClipViewer::setSelection(std::size_t anchor, std::size_t cursor) {
    const std::string_view text = text_;
    anchor_ = groupStart(text, std::min(anchor, text.size()));
    cursor_ = groupStart(text, std::min(cursor, text.size()));
    goalX_ = -1;
    ensureCursorVisible();
    viewport()->update();
    notifyViewerCursorMoved(this);
}

void ClipViewer::selectAll() {
    setSelection(0, text_.size());
}

int ClipViewer::fullLines() const {
    // At least one line, even in a viewport lower than a line, so that paging still moves and the
    // page step is not zero.
    return std::max(1, (viewport()->height() - MARGIN) / lineHeight_);
}

std::size_t ClipViewer::firstVisibleLine() const {
    return static_cast<std::size_t>(std::max(0, verticalScrollBar()->value()));
}

std::size_t ClipViewer::visibleLineCount() const {
    const std::size_t first = firstVisibleLine();
    return std::min(static_cast<std::size_t>(fullLines()), lineCount() - first);
}

void ClipViewer::updateScrollBars() {
    const auto lines = static_cast<long long>(lineCount());
    const int page = fullLines();
    QScrollBar* vertical = verticalScrollBar();
    vertical->setRange(0, static_cast<int>(std::clamp<long long>(lines - page, 0,
                                                                 std::numeric_limits<int>::max())));
    vertical->setPageStep(page);
    vertical->setSingleStep(1);
    QScrollBar* horizontal = horizontalScrollBar();
    // The extra space leaves room for a selected line break, or the cursor, after the widest line.
    const double content = widest_ + 2 * MARGIN + advance(U' ');
    const double room = viewport()->width();
    horizontal->setRange(0, static_cast<int>(std::clamp<double>(std::ceil(content - room), 0,
                                                                std::numeric_limits<int>::max())));
    horizontal->setPageStep(std::max(1, viewport()->width()));
}

QRect ClipViewer::characterRect(std::size_t position) const {
    position = groupStart(text_, std::min(position, text_.size()));
    const std::size_t line = lines_.lineOf(position);
    const long long row = static_cast<long long>(line) - static_cast<long long>(firstVisibleLine());
    const double left = MARGIN - horizontalScrollBar()->value();
    const double x = xOf(position);
    // At the end of a line there is no character to measure, so the rectangle is as wide as a
    // space.
    const double next =
        position < lines_.lineEnd(line) ? xOf(nextPosition(position)) : x + advance(U' ');
    const long long y = MARGIN + row * lineHeight_;
    // The position may be far out of sight. Limiting y to half the range of int keeps the
    // rectangle's lower edge from overflowing.
    return QRect(static_cast<int>(std::floor(left + x)),
                 static_cast<int>(std::clamp<long long>(y, INT_MIN / 2, INT_MAX / 2)),
                 std::max(1, static_cast<int>(std::ceil(next - x))), lineHeight_);
}

QRect ClipViewer::cursorRect() const {
    const std::size_t line = lines_.lineOf(cursor_);
    const long long row = static_cast<long long>(line) - static_cast<long long>(firstVisibleLine());
    const double x = MARGIN + xOf(cursor_) - horizontalScrollBar()->value();
    const long long y = MARGIN + row * lineHeight_;
    // A cursor above the view is placed exactly one line height over the top edge, so nothing of
    // it shows.
    return QRect(static_cast<int>(std::floor(x)),
                 static_cast<int>(std::clamp<long long>(y, -lineHeight_, 1 << 30)), 1, lineHeight_);
}

void ClipViewer::ensureCursorVisible() {
    const std::size_t line = lines_.lineOf(cursor_);
    const std::size_t first = firstVisibleLine();
    const auto page = static_cast<std::size_t>(fullLines());
    if (line < first) {
        verticalScrollBar()->setValue(static_cast<int>(line));
    } else if (line >= first + page) {
        verticalScrollBar()->setValue(static_cast<int>(line - page + 1));
    }
    // Must come before the horizontal scrolling: this line may be wider than those seen so far,
    // and setValue() would stop at the old range.
    noteWidth(layout(line).width);
    const double x = xOf(cursor_);
    const int left = horizontalScrollBar()->value();
    const int room = viewport()->width() - 2 * MARGIN;
    if (x < left) {
        // Leaves the cursor a quarter of the width from the left edge, and the branch below three
        // quarters, so the next few moves the same way need no scrolling. With room for 400 pixels
        // and the cursor at 1000, moving right scrolls to 700.
        horizontalScrollBar()->setValue(static_cast<int>(std::max(0.0, x - room / 4.0)));
    } else if (x > left + room) {
        horizontalScrollBar()->setValue(static_cast<int>(x - room * 3 / 4.0));
    }
}

void ClipViewer::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setFont(drawFont_);
    const std::string_view text = text_;
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    const QColor ink = palette().color(group, QPalette::Text);
    const QColor highlight = palette().color(group, QPalette::Highlight);
    const QColor highlightInk = palette().color(group, QPalette::HighlightedText);
    const auto [selFirst, selLast] = selection();
    // The x within a line that falls on the viewport's left edge; subtracting it turns a layout's
    // x into a viewport's x.
    const double left = horizontalScrollBar()->value() - MARGIN;
    const double width = viewport()->width();
    const std::size_t first = firstVisibleLine();
    // One more than fits, for the row cut off at the lower edge.
    const int rows = viewport()->height() / lineHeight_ + 1;
    double widest = 0;

    for (int row = 0; row < rows && first + static_cast<std::size_t>(row) < lineCount(); ++row) {
        const std::size_t line = first + static_cast<std::size_t>(row);
        const LineLayout& l = layout(line);
        widest = std::max(widest, l.width);
        const double top = MARGIN + row * lineHeight_;
        const std::size_t start = lines_.lineStart(line);
        const std::size_t end = lines_.lineEnd(line);
        const std::size_t next = line + 1 < lineCount() ? lines_.lineStart(line + 1) : end;

        QRectF selected;
        // `next` includes the line break, so a selection of the break alone still marks this line.
        if (selFirst < next && selLast > start && selFirst != selLast) {
            // xOf() is asked only for ends within this line, so the reference `l` is not lost to a
            // cleared cache.
            const double x0 = selFirst <= start ? 0 : xOf(selFirst);
            // A selected line break shows as a space's width past the text.
            const double x1 = selLast > end ? l.width + advance(U' ') : xOf(selLast);
            selected = QRectF(x0 - left, top, x1 - x0, lineHeight_);
            painter.fillRect(selected, highlight);
        }

        // Only the runs in sight are drawn.
        auto run = std::upper_bound(l.runs.begin(), l.runs.end(), left,
                                    [](double value, const Run& r) { return value < r.x; });
        if (run != l.runs.begin()) {
            --run;
        }
        for (; run != l.runs.end() && run->x - left < width; ++run) {
            const std::size_t runEnd = std::next(run) == l.runs.end() ? end : std::next(run)->byte;
            // A tab shows as a gap, but runText() would give its picture. An empty line has an
            // empty run, and the byte there must not be read.
            if (runEnd == run->byte || isBreakOrTab(static_cast<unsigned char>(text[run->byte]))) {
                continue;
            }
            const QString shown = runText(run->byte, runEnd);
            const QPointF at(run->x - left, top + ascent_);
            painter.setPen(ink);
            painter.drawText(at, shown);
            // The same run is drawn again in the highlight colour, clipped to the selection.
            // Splitting the text at the selection's ends instead could shift characters or cut a
            // glyph that reaches over its neighbour.
            if (!selected.isNull()) {
                painter.save();
                painter.setClipRect(selected);
                painter.setPen(highlightInk);
                painter.drawText(at, shown);
                painter.restore();
            }
        }
    }

    if (hasFocus() && caretShown_) {
        const QRect caret = cursorRect();
        painter.fillRect(QRect(caret.x(), caret.y(), 1, caret.height()), ink);
    }
    // Reported once, after all rows are drawn, because a greater width changes the scroll bars.
    noteWidth(widest);
}

void ClipViewer::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

// The vertical distance is in lines, not pixels, so the picture is painted anew, not shifted.
void ClipViewer::scrollContentsBy(int, int) {
    viewport()->update();
}

std::size_t ClipViewer::previousPosition(std::size_t position) const {
    // The byte before a position belongs to the previous group, whose start is wanted: after a
    // two-byte "é" at 0, position 2 asks about byte 1 and gets 0.
    return position == 0 ? 0 : groupStart(text_, position - 1);
}

std::size_t ClipViewer::nextPosition(std::size_t position) const {
    return position >= text_.size() ? text_.size() : readGroup(text_, position).end;
}

bool ClipViewer::isWordAt(std::size_t position) const {
    if (position >= text_.size()) {
        return false;
    }
    const TextGroup group = readGroup(text_, position);
    if (group.kind != TextGroup::Kind::Char) {
        return false;
    }
    const char32_t c = group.codePoint;
    if (c < 0x80) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '_';
    }
    return QChar::isLetterOrNumber(c);
}

// Skips the rest of the word and then what separates it from the next: in "foo  bar" 0 leads to 5,
// the "b", and 5 to the end.
std::size_t ClipViewer::wordRight(std::size_t position) const {
    const std::size_t size = text_.size();
    std::size_t at = position;
    while (at < size && isWordAt(at)) {
        at = nextPosition(at);
    }
    while (at < size && !isWordAt(at)) {
        at = nextPosition(at);
    }
    return at;
}

// The mirror of wordRight(): separators first, then the word. In "foo  bar" 8 leads to 5, and 5 to
// 0.
std::size_t ClipViewer::wordLeft(std::size_t position) const {
    std::size_t at = position;
    while (at > 0 && !isWordAt(previousPosition(at))) {
        at = previousPosition(at);
    }
    while (at > 0 && isWordAt(previousPosition(at))) {
        at = previousPosition(at);
    }
    return at;
}

// The one path for cursor moves by key and click. The position must be the start of a group or the
// text's end, as it is not adjusted here. Without `select` the anchor follows and the selection is
// gone.
void ClipViewer::moveCursor(std::size_t position, bool select, bool keepGoal) {
    cursor_ = position;
    if (!select) {
        anchor_ = position;
    }
    if (!keepGoal) {
        goalX_ = -1;
    }
    ensureCursorVisible();
    restartBlink();
    viewport()->update();
    notifyViewerCursorMoved(this);
}

void ClipViewer::keyPressEvent(QKeyEvent* event) {
    // Arrows on the keypad carry this modifier and would otherwise be taken for a combination the
    // viewer does not handle.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool shift = mods.testFlag(Qt::ShiftModifier);
    const bool ctrl = mods.testFlag(Qt::ControlModifier);
    if (mods & ~(Qt::ShiftModifier | Qt::ControlModifier)) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const auto [first, last] = selection();
    // Left or Right without Shift goes to that end of the selection instead of one character on
    // from the cursor.
    const bool collapse = !shift && first != last;
    const std::size_t line = lines_.lineOf(cursor_);
    const auto vertical = [&](long long lines) {
        if (goalX_ < 0) {
            goalX_ = xOf(cursor_);
        }
        const long long target = static_cast<long long>(line) + lines;
        // Going up from the first line leads to the start of the text, and down from the last line
        // to its end.
        if (target < 0) {
            moveCursor(0, shift, true);
        } else if (target >= static_cast<long long>(lineCount())) {
            moveCursor(text_.size(), shift, true);
        } else {
            moveCursor(positionAt(static_cast<std::size_t>(target), goalX_), shift, true);
        }
    };
    switch (event->key()) {
        case Qt::Key_Left:
            moveCursor(collapse && !ctrl ? first
                       : ctrl            ? wordLeft(cursor_)
                                         : previousPosition(cursor_),
                       shift);
            break;
        case Qt::Key_Right:
            moveCursor(collapse && !ctrl ? last
                       : ctrl            ? wordRight(cursor_)
                                         : nextPosition(cursor_),
                       shift);
            break;
        case Qt::Key_Up:
            if (ctrl) {
                verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
            } else {
                vertical(-1);
            }
            break;
        case Qt::Key_Down:
            if (ctrl) {
                verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            } else {
                vertical(1);
            }
            break;
        case Qt::Key_PageUp:
            // The view moves by the same number of lines as the cursor, which so keeps its row on
            // the screen. Near the start the bar stops at its limit and only the cursor goes on.
            verticalScrollBar()->setValue(verticalScrollBar()->value() - fullLines());
            vertical(-fullLines());
            break;
        case Qt::Key_PageDown:
            verticalScrollBar()->setValue(verticalScrollBar()->value() + fullLines());
            vertical(fullLines());
            break;
        case Qt::Key_Home:
            moveCursor(ctrl ? 0 : lines_.lineStart(line), shift);
            break;
        case Qt::Key_End:
            moveCursor(ctrl ? text_.size() : lines_.lineEnd(line), shift);
            break;
        default:
            // Left to the parent widgets; returning here also skips the selection callback.
            event->ignore();
            return;
    }
    event->accept();
    // Runs after every handled key with Shift, even when the selection is empty or unchanged.
    if (shift && onSelectionMade) {
        onSelectionMade();
    }
}

void ClipViewer::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    dragging_ = true;
    dragPoint_ = event->position().toPoint();
    // With Shift the old anchor stays, so the click extends the selection; without it the click
    // sets the anchor for a drag.
    moveCursor(positionAt(dragPoint_), event->modifiers().testFlag(Qt::ShiftModifier));
    event->accept();
}

void ClipViewer::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_ || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    dragPoint_ = event->position().toPoint();
    if (viewport()->rect().contains(dragPoint_)) {
        dragScroll_.stop();
    } else if (!dragScroll_.isActive()) {
        dragScroll_.start(50, this);
    }
    moveCursor(positionAt(dragPoint_), true);
}

void ClipViewer::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Only a release that ends a drag begun in this viewer reports a selection.
        const bool selecting = std::exchange(dragging_, false);
        dragScroll_.stop();
        if (selecting && onSelectionMade) {
            onSelectionMade();
        }
    }
}

// Qt sends this event in place of the second press, so without it a drag begun by that press would
// select nothing.
void ClipViewer::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

void ClipViewer::autoScroll() {
    QScrollBar* vertical = verticalScrollBar();
    QScrollBar* horizontal = horizontalScrollBar();
    if (dragPoint_.y() < 0) {
        vertical->triggerAction(QAbstractSlider::SliderSingleStepSub);
    } else if (dragPoint_.y() >= viewport()->height()) {
        vertical->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    }
    if (dragPoint_.x() < 0) {
        horizontal->triggerAction(QAbstractSlider::SliderSingleStepSub);
    } else if (dragPoint_.x() >= viewport()->width()) {
        horizontal->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    }
    // Read after the scrolling, so that the cursor lands on the text now under the mouse. The
    // anchor stays, and ensureCursorVisible() is passed by because it would scroll a second time.
    cursor_ = positionAt(dragPoint_);
    viewport()->update();
    notifyViewerCursorMoved(this);
}

// Shows the caret at once, so that it can be seen while it moves. The system's time covers a whole
// cycle, so 1000 ms means a change every 500; zero or less means a caret that does not blink.
void ClipViewer::restartBlink() {
    caretShown_ = true;
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash > 0) {
        blink_.start(flash / 2, this);
    } else {
        blink_.stop();
    }
}

void ClipViewer::timerEvent(QTimerEvent* event) {
    if (event->timerId() == blink_.timerId()) {
        caretShown_ = !caretShown_;
        // Repaints only the strip around the caret, a pixel wider on each side.
        viewport()->update(cursorRect().adjusted(-1, 0, 1, 0));
    } else if (event->timerId() == dragScroll_.timerId()) {
        autoScroll();
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

void ClipViewer::focusInEvent(QFocusEvent* event) {
    restartBlink();
    viewport()->update();
    QAbstractScrollArea::focusInEvent(event);
}

void ClipViewer::focusOutEvent(QFocusEvent* event) {
    // paintEvent() draws no caret without focus, so its state can stay as it is until
    // restartBlink() sets it.
    blink_.stop();
    viewport()->update();
    QAbstractScrollArea::focusOutEvent(event);
}

void ClipViewer::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Widths and line height come from the font; a palette change needs only a repaint.
        updateMetrics();
    } else if (event->type() == QEvent::PaletteChange) {
        viewport()->update();
    }
}

}  // namespace stashpad::qt
