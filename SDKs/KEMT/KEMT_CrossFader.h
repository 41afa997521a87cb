// Follows the crossfader and keeps, for a whole move, the end the move started
// from and the random seed that gives the move its look. Both are sampled only
// while the crossfader rests exactly at 0 or 1, and on the very first update.
#pragma once

#include "KEMT_Useful.h"

namespace KEMT {

class CrossFader {
public:
    CrossFader() { initRandom(); }
    virtual ~CrossFader() { seedEnabled = false; }

    void set(float crossfader) {
        // -0.0 compares equal to 0.0; a NaN equals neither end.
        const bool atRest = crossfader == 0.0f || crossfader == 1.0f;
        if (!atRest && !pendingReset)
            return;
        pendingReset = false;
        if (seedEnabled) {
            // The thread that draws may not be the one that made the tracker.
            initRandomOnThisThread();
            seed = randomFloat(0.0f, 5.0f);
        }
        highSide = !(crossfader < 0.5f);
    }

    bool highSide = false;    // the move starts from the end at 1
    bool pendingReset = true; // the next set() samples whatever the position
    float seed = 0.0f;        // 0 .. 5, drawn at the last sampling
    bool seedEnabled = false; // sampling draws a new seed
};

} // namespace KEMT
