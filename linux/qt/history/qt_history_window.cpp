// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/history/qt_history_window.h"

#include <optional>
#include <utility>

#include <QCoreApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "qt/base/qt_text.h"
#include "qt/pane/clip_viewer.h"

namespace stashpad::qt {
namespace {

enum Column { TimeColumn, OwnerColumn, TextColumn };
constexpr int ID_ROLE = Qt::UserRole;

}  // namespace

QtHistoryWindow::QtHistoryWindow(HistorySource& source, ProgramInterface& program, Hooks hooks,
                                 QWidget* parent)
    : QWidget(parent, Qt::Window),
      source_(source),
      program_(program),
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
    source_.watch([this] { historyChanged(); });
}

QtHistoryWindow::~QtHistoryWindow() {
    source_.watch({});
    *alive_ = false;
}

void QtHistoryWindow::open() {
    show();
    raise();
    activateWindow();
    filter_->setFocus();
    filter_->selectAll();
    search();
}

void QtHistoryWindow::search() {
    ask(false);
}

void QtHistoryWindow::ask(bool keepPlace) {
    if (!keepPlace) {
        chooseWhenShown_.reset();  // Enter was for the filter before
    }
    // Each key asks anew; only the answer to the newest search is shown.
    const std::uint64_t generation = ++generation_;
    asking_ = true;
    keepPlace_ = keepPlace;
    stale_ = false;
    source_.search(filter_->text().toStdString(), SHOWN_LIMIT,
                   [this, alive = alive_, generation](const std::vector<HistoryLine>& lines) {
                       if (*alive) {
                           showLines(generation, lines);
                       }
                   });
}

// A copy came (or the history was emptied): the list is asked again, one
// search at a time however fast copies come, and never in place of the
// search of a key just typed.
void QtHistoryWindow::historyChanged() {
    if (!isVisible()) {
        return;  // opening asks anew
    }
    if (asking_) {
        stale_ = true;
        return;
    }
    ask(true);
}

void QtHistoryWindow::showLines(std::uint64_t generation, const std::vector<HistoryLine>& lines) {
    if (generation != generation_) {
        return;
    }
    asking_ = false;
    cutShort_ = static_cast<int>(lines.size()) >= SHOWN_LIMIT;
    fillList(lines, keepPlace_);
    showCount();
    if (stale_) {
        ask(true);
    }
    if (const std::optional<bool> chosen = std::exchange(chooseWhenShown_, std::nullopt);
        chosen && isVisible()) {
        choose(*chosen);
    }
}

void QtHistoryWindow::fillList(const std::vector<HistoryLine>& lines, bool keepPlace) {
    // The entry chosen, and the one at the top of the view unless the view
    // is at the top of the list, where new entries come in.
    const std::int64_t chosen = keepPlace ? selectedId() : 0;
    const int chosenRow = chosen != 0 ? list_->indexOfTopLevelItem(list_->currentItem()) : 0;
    QScrollBar* scroll = list_->verticalScrollBar();
    const QTreeWidgetItem* top = list_->itemAt(QPoint(0, 0));
    const std::int64_t anchor = keepPlace && scroll->value() > scroll->minimum() && top != nullptr
                                    ? top->data(TimeColumn, ID_ROLE).toLongLong()
                                    : 0;
    QTreeWidgetItem* chosenItem = nullptr;
    QTreeWidgetItem* anchorItem = nullptr;

    list_->setUpdatesEnabled(false);
    list_->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(lines.size()));
    for (const HistoryLine& line : lines) {
        auto* item = new QTreeWidgetItem;
        item->setText(TimeColumn, QDateTime::fromMSecsSinceEpoch(line.copiedAtMs)
                                      .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        item->setText(OwnerColumn, toDisplayText(line.ownerClass));
        item->setText(TextColumn, toDisplayText(line.firstLine));
        item->setData(TimeColumn, ID_ROLE, QVariant::fromValue<qlonglong>(line.id));
        if (line.id == chosen) {
            chosenItem = item;
        }
        if (line.id == anchor) {
            anchorItem = item;
        }
        items.append(item);
    }
    list_->addTopLevelItems(items);
    if (items.isEmpty()) {
        shownId_ = 0;
        text_->setText(std::make_shared<const std::string>(), 0, 0, false);
    } else if (chosenItem != nullptr) {
        list_->setCurrentItem(chosenItem);
    } else {
        // The chosen entry is gone: the one in its row takes its place.
        list_->setCurrentItem(items[std::min<qsizetype>(chosenRow, items.size() - 1)]);
    }
    if (anchorItem != nullptr) {
        list_->scrollToItem(anchorItem, QAbstractItemView::PositionAtTop);
    } else {
        list_->scrollToTop();
    }
    list_->setUpdatesEnabled(true);
}

void QtHistoryWindow::showCount() {
    const int count = list_->topLevelItemCount();
    if (count == 0) {
        status_->setText(filter_->text().isEmpty() ? QStringLiteral("The history is empty.")
                                                   : QStringLiteral("Nothing matches."));
    } else if (cutShort_) {
        status_->setText(QStringLiteral("The newest %1 entries that match.").arg(count));
    } else if (count == 1) {
        status_->setText(QStringLiteral("1 entry."));
    } else {
        status_->setText(QStringLiteral("%1 entries.").arg(count));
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
    // Enter typed right after the filter acts on the entries that match it.
    if (asking_ && !keepPlace_) {
        chooseWhenShown_ = intoActiveClip;
        return;
    }
    const std::int64_t id = selectedId();
    if (id == 0) {
        return;
    }
    source_.fetchText(
        id, [this, alive = alive_, intoActiveClip](std::shared_ptr<const std::string> text) {
            if (!*alive || !text) {
                return;
            }
            program_.useHistoryText(std::move(text), intoActiveClip);
            close();
        });
}

void QtHistoryWindow::removeSelected() {
    QTreeWidgetItem* item = list_->currentItem();
    if (item == nullptr) {
        return;
    }
    source_.remove(selectedId());
    const int row = list_->indexOfTopLevelItem(item);
    delete item;
    if (list_->topLevelItemCount() > 0) {
        list_->setCurrentItem(list_->topLevelItem(std::min(row, list_->topLevelItemCount() - 1)));
    }
    showCount();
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
    if (key->key() == Qt::Key_F1) {
        showHelp();
        return true;
    }
    // Up and down in the filter field move in the list.
    if (watched == filter_ && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down ||
                               key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown)) {
        QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text());
        QCoreApplication::sendEvent(list_, &copy);
        // Down goes on into the list, where Delete removes the entry.
        if (key->key() == Qt::Key_Down && list_->topLevelItemCount() > 0) {
            list_->setFocus(Qt::TabFocusReason);
        }
        return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        choose((key->modifiers() & Qt::ControlModifier) != 0);
        return true;
    }
    if (watched == list_ && key->key() == Qt::Key_Delete) {
        removeSelected();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void QtHistoryWindow::showHelp() {
    if (hooks_.showHelp) {
        hooks_.showHelp();
    }
}

void QtHistoryWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if (event->key() == Qt::Key_F1) {
        showHelp();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace stashpad::qt
