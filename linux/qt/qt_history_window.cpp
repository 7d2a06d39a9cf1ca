/*
 * Shows the clipboard history as a filter field, a list of matching entries and the full text of
 * the current one. Typing starts a search in the source, the answer refills the list, and the new
 * current entry has its text fetched. Answers come through callbacks, so a search is matched by
 * generation_ and a text by shownId_, while alive_ tells a callback whether the window still
 * exists. Choosing an entry hands its text to a hook and closes the window.
 */
#include "qt/qt_history_window.h"

#include <utility>

#include <QCoreApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "qt/clip_viewer.h"

namespace stashpad::qt {
namespace {

QString fromBytes(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

enum Column { TimeColumn, OwnerColumn, TextColumn };
// The entry's id is kept on the TimeColumn cell, where selectedId reads it back.
constexpr int ID_ROLE = Qt::UserRole;

}  // namespace

QtHistoryWindow::QtHistoryWindow(HistorySource& source, Hooks hooks, QWidget* parent)
    : QWidget(parent, Qt::Window),
      source_(source),
      hooks_(std::move(hooks)),
      filter_(new QLineEdit(this)),
      list_(new QTreeWidget(this)),
      text_(new ClipViewer(this)),
      status_(new QLabel(this)) {
    setObjectName(QStringLiteral("historyWindow"));
    setWindowTitle(QStringLiteral("Stashpad History"));
    filter_->setObjectName(QStringLiteral("filter"));
    filter_->setAccessibleName(QStringLiteral("Filter"));
    filter_->setPlaceholderText(QStringLiteral("Type to filter"));
    filter_->setClearButtonEnabled(true);
    list_->setObjectName(QStringLiteral("entries"));
    list_->setAccessibleName(QStringLiteral("Entries"));
    list_->setColumnCount(3);
    list_->setHeaderLabels(
        {QStringLiteral("Copied"), QStringLiteral("Program"), QStringLiteral("Text")});
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->header()->setStretchLastSection(true);
    list_->header()->setSectionResizeMode(TimeColumn, QHeaderView::ResizeToContents);
    list_->header()->setSectionResizeMode(OwnerColumn, QHeaderView::ResizeToContents);
    text_->setObjectName(QStringLiteral("entryText"));
    text_->setAccessibleName(QStringLiteral("Entry text"));
    status_->setObjectName(QStringLiteral("status"));

    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(list_);
    split->addWidget(text_);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(filter_);
    layout->addWidget(split, 1);
    layout->addWidget(status_);
    resize(640, 480);

    filter_->installEventFilter(this);
    list_->installEventFilter(this);
    text_->installEventFilter(this);
    connect(filter_, &QLineEdit::textChanged, this, [this] { search(); });
    connect(list_, &QTreeWidget::currentItemChanged, this, [this] { showSelected(); });
    connect(list_, &QTreeWidget::itemActivated, this, [this] { choose(false); });
}

// Callbacks still held by the source have their own share of alive_, so the flag outlives the
// window and they leave without touching it.
QtHistoryWindow::~QtHistoryWindow() {
    *alive_ = false;
}

void QtHistoryWindow::open() {
    show();
    raise();
    activateWindow();
    filter_->setFocus();
    filter_->selectAll();
    // Needed even when the filter text is the same as before: textChanged stays silent then, and
    // the history may have grown.
    search();
}

void QtHistoryWindow::search() {
    // Each key asks anew; only the answer to the newest search is shown.
    const std::uint64_t generation = ++generation_;
    source_.search(filter_->text().toStdString(), SHOWN_LIMIT,
                   [this, alive = alive_, generation](std::vector<HistoryLine> lines) {
                       if (*alive) {
                           showLines(generation, std::move(lines));
                       }
                   });
}

void QtHistoryWindow::showLines(std::uint64_t generation, std::vector<HistoryLine> lines) {
    // With searches 4 and 5 under way, an answer to 4 that arrives last differs from generation_ 5
    // and is dropped, so it cannot overwrite the newer lines.
    if (generation != generation_) {
        return;
    }
    list_->setUpdatesEnabled(false);
    list_->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(lines.size()));
    for (const HistoryLine& line : lines) {
        auto* item = new QTreeWidgetItem;
        item->setText(TimeColumn, QDateTime::fromMSecsSinceEpoch(line.copiedAtMs)
                                      .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        item->setText(OwnerColumn, fromBytes(line.ownerClass));
        item->setText(TextColumn, fromBytes(line.firstLine));
        item->setData(TimeColumn, ID_ROLE, QVariant::fromValue<qlonglong>(line.id));
        items.append(item);
    }
    list_->addTopLevelItems(items);
    list_->setUpdatesEnabled(true);
    if (!items.isEmpty()) {
        // Leads to showSelected through currentItemChanged. When the first line is the entry
        // already shown, shownId_ still matches and its text is not fetched again.
        list_->setCurrentItem(items.front());
    } else {
        // No fetch is made for id 0, so a text still on its way for the former entry fails the
        // shownId_ check and cannot fill the emptied viewer.
        shownId_ = 0;
        text_->setText(std::make_shared<const std::string>(), 0, 0, false);
    }
    if (lines.empty()) {
        status_->setText(filter_->text().isEmpty() ? QStringLiteral("The history is empty.")
                                                   : QStringLiteral("Nothing matches."));
    } else if (static_cast<int>(lines.size()) >= SHOWN_LIMIT) {
        status_->setText(QStringLiteral("The newest %1 entries that match.").arg(SHOWN_LIMIT));
    } else {
        status_->setText(QStringLiteral("%1 entries.").arg(lines.size()));
    }
}

std::int64_t QtHistoryWindow::selectedId() const {
    const QTreeWidgetItem* item = list_->currentItem();
    return item != nullptr ? item->data(TimeColumn, ID_ROLE).toLongLong() : 0;
}

void QtHistoryWindow::showSelected() {
    const std::int64_t id = selectedId();
    if (id == 0 || id == shownId_) {
        return;
    }
    // Set before the fetch, so that the check in the callback also holds when the source answers
    // at once. Moving to another entry changes it and makes this answer stale.
    shownId_ = id;
    source_.fetchText(id, [this, alive = alive_, id](std::shared_ptr<const std::string> text) {
        if (*alive && id == shownId_) {
            const std::size_t size = text ? text->size() : 0;
            text_->setText(text ? std::move(text) : std::make_shared<const std::string>(), size, 0,
                           false);
        }
    });
}

void QtHistoryWindow::choose(bool intoActiveClip) {
    const std::int64_t id = selectedId();
    if (id == 0) {
        return;
    }
    source_.fetchText(
        id, [this, alive = alive_, intoActiveClip](std::shared_ptr<const std::string> text) {
            // An entry whose text cannot be had leaves the window open, with nothing handed on.
            if (!*alive || !text) {
                return;
            }
            const auto& hook = intoActiveClip ? hooks_.putIntoActiveClip : hooks_.putOnClipboard;
            if (hook) {
                hook(std::move(text));
            }
            close();
        });
}

void QtHistoryWindow::removeSelected() {
    QTreeWidgetItem* item = list_->currentItem();
    if (item == nullptr) {
        return;
    }
    source_.remove(selectedId());
    // Taken before the delete, which pulls the item out of the tree. With 5 rows, removing row 1
    // selects the entry that moves up to row 1; removing row 4 leaves 4 rows, and min(4, 3)
    // selects the new last one.
    const int row = list_->indexOfTopLevelItem(item);
    delete item;
    if (list_->topLevelItemCount() > 0) {
        list_->setCurrentItem(list_->topLevelItem(std::min(row, list_->topLevelItemCount() - 1)));
    }
}

bool QtHistoryWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return QWidget::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    // Up and down in the filter field move in the list.
    if (watched == filter_ && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down ||
                               key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown)) {
        QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text());
        // The copy passes this filter again with list_ as the watched object, matches no branch
        // and so reaches the tree, while the focus stays in the field.
        QCoreApplication::sendEvent(list_, &copy);
        return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        choose((key->modifiers() & Qt::ControlModifier) != 0);
        // Ending the event here also keeps the tree from activating the entry itself, which would
        // call choose a second time.
        return true;
    }
    if (watched == list_ && key->key() == Qt::Key_Delete) {
        removeSelected();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Covers Escape when the key does not pass the event filter, such as when the window itself has
// the focus.
void QtHistoryWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace stashpad::qt
