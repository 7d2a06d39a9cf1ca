// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

#include <QObject>
#include <QString>

#include "platform/sounds.h"

namespace stashpad::qt {

// The desktop's event sounds through the freedesktop sound theme when a
// player for it is installed, else the X bell. Tones asked for together are
// played as one sound. Nothing here waits for a sound to finish.
class QtSounds : public QObject, public Sounds {
public:
    QtSounds();

    void noteBeep() override;
    void errorBeep() override;
    void tone(std::uint32_t frequencyHz, std::uint32_t durationMs) override;

private:
    void playEvent(const QString& soundName);
    void playTones();

    QString eventPlayer_;  // plays a sound of the theme by name
    QString pcmPlayer_;    // plays a WAV from standard input
    std::vector<std::pair<std::uint32_t, std::uint32_t>> tones_;
};

}  // namespace stashpad::qt
