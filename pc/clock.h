// Time of day, today's date, a monotonic clock for waits, and sleeping.
#pragma once

#include <cstdint>

namespace pc {

struct TimeOfDay { int hour, minute, second, hundredths; };
struct Date { int year, month, day; };
// The local date and time at one instant, to the millisecond.
struct LocalTime {
    Date date;
    TimeOfDay time;
    int millisecond;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t monotonic_ms() = 0;
    virtual TimeOfDay time_of_day() = 0;
    virtual Date today() = 0;
    virtual void sleep_ms(int ms) = 0;
    // By default today() and time_of_day(), to the hundredth.
    virtual LocalTime local_time() {
        TimeOfDay t = time_of_day();
        return {today(), t, t.hundredths * 10};
    }
};

class SystemClock final : public Clock {
public:
    int64_t monotonic_ms() override;
    TimeOfDay time_of_day() override;
    Date today() override;
    void sleep_ms(int ms) override;
    LocalTime local_time() override;
};

// A clock that moves only when told to (or when something sleeps on it).
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(Date date = {1987, 6, 15}, int64_t start_ms = 9 * 3600 * 1000)
        : date_(date), now_ms_(start_ms) {}
    int64_t monotonic_ms() override { return now_ms_; }
    TimeOfDay time_of_day() override;
    Date today() override { return date_; }
    void sleep_ms(int ms) override { if (ms > 0) now_ms_ += ms; }
    LocalTime local_time() override { return {date_, time_of_day(), static_cast<int>(now_ms_ % 1000)}; }
    void advance_ms(int64_t ms) { now_ms_ += ms; }
    void set_date(Date d) { date_ = d; }

private:
    Date date_;
    int64_t now_ms_;
};

}  // namespace pc
