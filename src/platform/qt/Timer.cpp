/*
 * Runs callbacks either from a QTimer or, in manual mode, from fireDue() against Clock::millis().
 * start() fixes the mode for that run: a manual timer goes into manualList() with its due time,
 * any other starts its QTimer, whose timeout signal calls the stored callback. Both paths call a
 * copy of the callback, as it may stop, restart or destroy its own timer.
 */
#include "platform/qt/Timer.h"

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/Clock.h"

namespace platform {

namespace {
std::atomic<bool> manualTimers{false};
std::vector<Timer::Private*>& manualList()
{
    static std::vector<Timer::Private*> list;
    return list;
}
}  // namespace

struct Timer::Private {
    std::unique_ptr<QTimer> timer;
    std::function<void()> callback;
    bool active = false;
    bool singleShot = false;
    bool manual = false;
    double interval = 0;
    double due = 0;
    bool firing = false;
    std::shared_ptr<int> token = std::make_shared<int>(0);

    void unlist()
    {
        auto& l = manualList();
        l.erase(std::remove(l.begin(), l.end(), this), l.end());
    }
};

Timer::Timer() : d_(std::make_unique<Private>()) {}

Timer::~Timer()
{
    stop();
    // A timer destroyed by its own callback is still inside Qt's signal: let Qt delete it later.
    if (d_->timer && d_->firing)
        d_->timer.release()->deleteLater();
}

void Timer::start(int intervalMs, std::function<void()> callback, bool singleShot)
{
    stop();
    d_->callback = std::move(callback);
    d_->singleShot = singleShot;
    d_->interval = intervalMs;
    d_->active = true;
    d_->manual = manualTimers.load();
    if (d_->manual) {
        d_->due = Clock::millis() + intervalMs;
        manualList().push_back(d_.get());
        return;
    }
    if (!d_->timer) {
        d_->timer = std::make_unique<QTimer>();
        Private* d = d_.get();
        // Once the callback has destroyed the Timer, d dangles; the expired token tells so without
        // touching it.
        std::weak_ptr<int> alive = d_->token;
        QObject::connect(d_->timer.get(), &QTimer::timeout, [d, alive] {
            if (d->singleShot)
                d->active = false;
            auto cb = d->callback;  // the callback may stop or delete the timer
            d->firing = true;
            cb();
            if (!alive.expired())
                d->firing = false;
        });
    }
    d_->timer->setSingleShot(singleShot);
    d_->timer->start(intervalMs);
}

void Timer::stop()
{
    d_->active = false;
    // manual still holds the mode of the last start, so the timer leaves the list even if
    // setManual() has switched since.
    if (d_->manual)
        d_->unlist();
    if (d_->timer)
        d_->timer->stop();
}

bool Timer::isActive() const
{
    return d_->active;
}

void Timer::setManual(bool manual)
{
    manualTimers.store(manual);
}

bool Timer::isManual()
{
    return manualTimers.load();
}

int Timer::fireDue()
{
    int fired = 0;
    for (bool again = true; again;) {
        again = false;
        const double now = Clock::millis();
        for (Private* d : manualList()) {
            if (!d->active || d->due > now)
                continue;
            if (d->singleShot) {
                d->active = false;
                d->unlist();
            } else {
                // Moves on from the due time, not from now, so missed ticks are caught up: due
                // 100, interval 40 and a clock at 190 fire three times and leave 220. The minimum
                // of 1 keeps an interval of 0 from staying due forever while the clock stands
                // still.
                d->due += std::max(d->interval, 1.0);
            }
            ++fired;
            auto cb = d->callback;
            cb();
            again = true;
            break;  // the list may have changed
        }
    }
    return fired;
}

}  // namespace platform
