// SPDX-License-Identifier: GPL-3.0-or-later
// stashpad-crash-box TEXT: the box of the fatal exception report. The crashed
// program cannot safely use Qt, so it starts this program and waits until the
// user dismisses the box.

#include <QApplication>
#include <QMessageBox>
#include <QString>

int main(int argc, char** argv) {
    // Taken before Qt sees the arguments, so no part of the text is parsed
    // as a Qt option.
    const QString text = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Stashpad"), text, QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    box.exec();
    return 0;
}
