// The PC speaker.
#pragma once

namespace pc {

// Milliseconds of one beep unit (16447 countdown turns on a 4.77 MHz 8088).
constexpr int BEEP_UNIT_MS = 59;

class Speaker {
public:
    virtual ~Speaker() = default;
    // Sounds `frequency` Hz for `units` units; the caller has checked the range.
    virtual void beep(int frequency, int units) = 0;
};

}  // namespace pc
