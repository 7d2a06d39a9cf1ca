// SPDX-License-Identifier: GPL-3.0-or-later
// The smallest program of Stashpad's kind, as a yardstick for its memory: a
// Qt Widgets main window with a menu bar of four pull-downs and a
// QPlainTextEdit as its central widget, titled "Bare window", running until
// it is closed. bench/e2e_figures.py compares Stashpad's idle resident
// memory with this program's.

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    const char* const menus[] = {"&Clipboards", "&Mode", "&Services", "&Help"};
    for (const char* title : menus) {
        QMenu* menu = window.menuBar()->addMenu(QString::fromLatin1(title));
        for (int item = 1; item <= 8; ++item) {
            menu->addAction(QStringLiteral("Item %1").arg(item));
        }
    }
    window.setCentralWidget(new QPlainTextEdit);
    window.resize(480, 320);
    window.show();
    return QApplication::exec();
}
