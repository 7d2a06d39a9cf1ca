// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/base/qt_sounds.h"

#include <cmath>
#include <numbers>

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace stashpad::qt {
namespace {

// Plays notification sounds through external player processes, with the application beep as the
// fallback. A named event goes to the event player, started detached. Tones gather in tones_ until
// a zero-delay timer turns the whole batch into one WAV in memory, which is piped to the PCM
// player. Both players are looked up once, in the constructor.
constexpr int SAMPLE_RATE = 22050;

void appendLittleEndian(QByteArray& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// A mono 16-bit WAV of the tones one after the other.
QByteArray toneWave(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& tones) {
    QByteArray samples;
    for (const auto& [frequency, duration] : tones) {
        // Whole samples, rounded down: 100 ms gives 2205 samples, or 4410 bytes.
        const int count = SAMPLE_RATE * static_cast<int>(duration) / 1000;
        for (int i = 0; i < count; ++i) {
            const double t = static_cast<double>(i) / SAMPLE_RATE;
            const double value = 0.3 * std::sin(2 * std::numbers::pi * frequency * t);
            // Going through the signed type keeps the two's complement bits of negative samples:
            // -2 is written as FE FF.
            appendLittleEndian(
                samples, static_cast<std::uint16_t>(static_cast<std::int16_t>(value * 32767)), 2);
        }
    }
    QByteArray wave("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8
    // for the data chunk's header make 36.
    appendLittleEndian(wave, static_cast<std::uint32_t>(36 + samples.size()), 4);
    wave.append("WAVEfmt ");
    appendLittleEndian(wave, 16, 4);
    appendLittleEndian(wave, 1, 2);  // PCM
    appendLittleEndian(wave, 1, 2);  // mono
    appendLittleEndian(wave, SAMPLE_RATE, 4);
    appendLittleEndian(wave, SAMPLE_RATE * 2, 4);
    appendLittleEndian(wave, 2, 2);
    appendLittleEndian(wave, 16, 2);
    wave.append("data");
    appendLittleEndian(wave, static_cast<std::uint32_t>(samples.size()), 4);
    wave.append(samples);
    return wave;
}

}  // namespace

QtSounds::QtSounds() {
    eventPlayer_ = QStandardPaths::findExecutable(QStringLiteral("canberra-gtk-play"));
    // The first one found wins; when none is, pcmPlayer_ stays empty and playTones() beeps
    // instead.
    for (const char* player : {"paplay", "pw-play", "aplay"}) {
        pcmPlayer_ = QStandardPaths::findExecutable(QString::fromLatin1(player));
        if (!pcmPlayer_.isEmpty()) {
            break;
        }
    }
}

void QtSounds::playEvent(const QString& soundName) {
    if (eventPlayer_.isEmpty() ||
        !QProcess::startDetached(eventPlayer_, {QStringLiteral("-i"), soundName})) {
        QApplication::beep();
    }
}

void QtSounds::noteBeep() {
    playEvent(QStringLiteral("complete"));
}

void QtSounds::errorBeep() {
    playEvent(QStringLiteral("dialog-error"));
}

void QtSounds::tone(std::uint32_t frequencyHz, std::uint32_t durationMs) {
    // Only the first tone of a batch sets the timer; those added before the event loop runs it
    // join the same WAV.
    if (tones_.empty()) {
        QTimer::singleShot(0, this, [this] { playTones(); });
    }
    tones_.emplace_back(frequencyHz, durationMs);
}

void QtSounds::playTones() {
    const QByteArray wave = toneWave(tones_);
    // Emptied before any return, so that the next tone() finds it empty and sets a new timer.
    tones_.clear();
    if (pcmPlayer_.isEmpty()) {
        QApplication::beep();
        return;
    }
    auto* player = new QProcess(this);
    QObject::connect(player, &QProcess::finished, player, &QObject::deleteLater);
    // A player that fails to start never emits finished, so this too must free the process.
    QObject::connect(player, &QProcess::errorOccurred, player, &QObject::deleteLater);
    player->setStandardOutputFile(QProcess::nullDevice());
    player->setStandardErrorFile(QProcess::nullDevice());
    const QStringList arguments = pcmPlayer_.endsWith(QStringLiteral("aplay"))
                                      ? QStringList{QStringLiteral("-q"), QStringLiteral("-")}
                                      : QStringList{QStringLiteral("/dev/stdin")};
    player->start(pcmPlayer_, arguments);
    player->write(wave);
    // The end of input tells the player that the sound is complete; Qt still delivers what was
    // written before.
    player->closeWriteChannel();
}

}  // namespace stashpad::qt
