#pragma once
// The playback options a test plays with, written as the user picks them.

#include "settings/LoggerTypes.h"

#include <cstdint>

// Playback type `type` (0 none, 1 after a byte count, 2 after the special
// byte, 3 as recorded) with its byte count, special byte and delay.
inline TPlaybackOptions Pacing(uint8_t type, uint32_t charCount = 0, uint8_t special = 0, double delay = 0.0)
{
    TPlaybackOptions options;
    options.PlaybackType = type;
    options.CharCount = charCount;
    options.SpecialChar = special;
    options.DelayInSecs = delay;
    return options;
}

// As recorded, with the replay's speed, longest gap, rounds and start.
inline TPlaybackOptions AsRecorded(double speed = 1.0, double maxGap = 0.0, uint32_t loop = 1, double startAt = 0.0)
{
    TPlaybackOptions options = Pacing(3);
    options.Speed = speed;
    options.MaxGap = maxGap;
    options.Loop = loop;
    options.StartAt = startAt;
    return options;
}
