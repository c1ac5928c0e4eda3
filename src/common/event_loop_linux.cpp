// The main thread's message loop on epoll: timers, descriptors and posted events as Qt's own Unix
// loop handles them, without handing the kernel every descriptor on every turn.
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimerEvent>

#include "common/event_loop.h"

namespace tillora {
namespace {

using Clock = std::chrono::steady_clock;

class TEpollDispatcher final : public QAbstractEventDispatcher {
 public:
  TEpollDispatcher() : FEpoll(::epoll_create1(EPOLL_CLOEXEC)), FWake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = FWake;
    FReady = FEpoll >= 0 && FWake >= 0 && ::epoll_ctl(FEpoll, EPOLL_CTL_ADD, FWake, &event) == 0;
  }
  ~TEpollDispatcher() override {
    if (FWake >= 0) ::close(FWake);
    if (FEpoll >= 0) ::close(FEpoll);
  }
  bool Ready() const { return FReady; }

  // As Qt's Unix loop: posted events first, then a wait (unless something is pending already),
  // then the descriptors that are ready, then the timers that are due.
  bool processEvents(QEventLoop::ProcessEventsFlags flags) override {
    FInterrupted = false;
    emit awake();
    if (FWoken.exchange(false)) DrainWake();
    QCoreApplication::sendPostedEvents();
    if (FInterrupted) return false;
    const bool timers = !(flags & QEventLoop::X11ExcludeTimers);
    const bool notifiers = !(flags & QEventLoop::ExcludeSocketNotifiers);
    // A post since the posted events were sent has set FWoken: its event waits, so no waiting.
    const bool wait = (flags & QEventLoop::WaitForMoreEvents) && !FWoken && !FInterrupted;
    int timeout = 0;
    if (wait) {
      emit aboutToBlock();
      timeout = notifiers && FAlwaysReady > 0 ? 0 : timers ? MillisToNextTimer() : -1;
    }
    int handled = notifiers ? WaitForDescriptors(timeout) : WaitForWakeOnly(timeout);
    if (notifiers) handled += ActivateNotifiers();
    if (timers) handled += ActivateTimers();
    return handled > 0;
  }

  void registerSocketNotifier(QSocketNotifier* notifier) override {
    const int fd = static_cast<int>(notifier->socket());
    TWatch& watch = FWatches[fd];
    Slot(watch, notifier->type()) = notifier;
    Update(fd, watch);
  }

  void unregisterSocketNotifier(QSocketNotifier* notifier) override {
    const int fd = static_cast<int>(notifier->socket());
    std::erase(FPending, notifier);
    const auto watch = FWatches.find(fd);
    if (watch == FWatches.end()) return;
    QSocketNotifier*& slot = Slot(watch->second, notifier->type());
    if (slot == notifier) slot = nullptr;
    Update(fd, watch->second);
  }

  void registerTimer(int id, qint64 interval, Qt::TimerType type, QObject* object) override {
    TTimer& timer = FTimers[id];
    timer.Interval = interval;
    timer.Type = type;
    timer.Object = object;
    timer.Running = false;
    Schedule(id, timer, Clock::now() + std::chrono::milliseconds(interval));
  }

  bool unregisterTimer(int id) override {
    const auto timer = FTimers.find(id);
    if (timer == FTimers.end()) return false;
    FDue.erase(timer->second.Due);
    FTimers.erase(timer);
    return true;
  }

  bool unregisterTimers(QObject* object) override {
    bool any = false;
    for (auto timer = FTimers.begin(); timer != FTimers.end();) {
      if (timer->second.Object != object) {
        ++timer;
        continue;
      }
      FDue.erase(timer->second.Due);
      timer = FTimers.erase(timer);
      any = true;
    }
    return any;
  }

  QList<TimerInfo> registeredTimers(QObject* object) const override {
    QList<TimerInfo> list;
    for (const auto& [id, timer] : FTimers)
      if (timer.Object == object) list.append({id, static_cast<int>(timer.Interval), timer.Type});
    return list;
  }

  int remainingTime(int id) override {
    const auto timer = FTimers.find(id);
    if (timer == FTimers.end()) return -1;
    return static_cast<int>(std::max<qint64>(0, CeilMillis(timer->second.Due->first - Clock::now())));
  }

  // From any thread.
  void wakeUp() override {
    if (FWoken.exchange(true)) return;
    const uint64_t one = 1;
    (void)!::write(FWake, &one, sizeof one);
  }

  void interrupt() override {
    FInterrupted = true;
    wakeUp();
  }

 private:
  struct TWatch {
    QSocketNotifier* Read = nullptr;
    QSocketNotifier* Write = nullptr;
    QSocketNotifier* Exception = nullptr;
    bool Added = false;        // in the epoll set
    uint32_t Wanted = 0;       // the events its notifiers wait for
    uint32_t Applied = 0;      // those epoll was last told
    bool Dirty = false;        // listed in FDirty
    bool AlwaysReady = false;  // a regular file or the like, which epoll refuses and poll() reports ready
  };
  struct TTimer {
    qint64 Interval = 0;
    Qt::TimerType Type = Qt::CoarseTimer;
    QObject* Object = nullptr;
    std::multimap<Clock::time_point, int>::iterator Due;
    bool Running = false;  // its event is being handled: a nested loop does not fire it again
  };

  static QSocketNotifier*& Slot(TWatch& watch, QSocketNotifier::Type type) {
    switch (type) {
      case QSocketNotifier::Read: return watch.Read;
      case QSocketNotifier::Write: return watch.Write;
      case QSocketNotifier::Exception: break;
    }
    return watch.Exception;
  }

  static qint64 CeilMillis(Clock::duration duration) {
    return std::chrono::ceil<std::chrono::milliseconds>(duration).count();
  }

  // Adding and removing reach epoll at once (a descriptor is closed right after its notifiers
  // go); a change of what an added one waits for waits until the next wait: a reply's write
  // notifier comes and goes within the turn, and costs no call then.
  void Update(int fd, TWatch& watch) {
    const uint32_t events = (watch.Read ? EPOLLIN : 0u) | (watch.Write ? EPOLLOUT : 0u) | (watch.Exception ? EPOLLPRI : 0u);
    if (events == 0) {
      if (watch.Added) ::epoll_ctl(FEpoll, EPOLL_CTL_DEL, fd, nullptr);
      if (watch.AlwaysReady) --FAlwaysReady;
      FWatches.erase(fd);
      return;
    }
    if (watch.AlwaysReady) return;
    watch.Wanted = events;
    if (watch.Added) {
      if (watch.Wanted != watch.Applied && !watch.Dirty) {
        watch.Dirty = true;
        FDirty.push_back(fd);
      }
      return;
    }
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    // A descriptor closed without its notifiers and opened again under the same number may be
    // known to epoll from before.
    if (::epoll_ctl(FEpoll, EPOLL_CTL_ADD, fd, &event) == 0 ||
        (errno == EEXIST && ::epoll_ctl(FEpoll, EPOLL_CTL_MOD, fd, &event) == 0)) {
      watch.Added = true;
      watch.Applied = events;
      return;
    }
    if (errno == EPERM) {
      watch.AlwaysReady = true;
      ++FAlwaysReady;
      return;
    }
    qWarning("event loop: descriptor %d cannot be watched (errno %d)", fd, errno);
  }

  // The changes since the last wait, before the next.
  void ApplyChanges() {
    for (int fd : FDirty) {
      const auto watch = FWatches.find(fd);
      if (watch == FWatches.end() || !watch->second.Dirty) continue;
      TWatch& w = watch->second;
      w.Dirty = false;
      if (w.Wanted == w.Applied) continue;
      epoll_event event{};
      event.events = w.Wanted;
      event.data.fd = fd;
      if (::epoll_ctl(FEpoll, EPOLL_CTL_MOD, fd, &event) != 0 &&
          !(errno == ENOENT && ::epoll_ctl(FEpoll, EPOLL_CTL_ADD, fd, &event) == 0))
        qWarning("event loop: descriptor %d cannot be watched (errno %d)", fd, errno);
      w.Applied = w.Wanted;
    }
    FDirty.clear();
  }

  void DrainWake() {
    uint64_t count = 0;
    (void)!::read(FWake, &count, sizeof count);
  }

  // Milliseconds to the first timer that may fire (rounded up, so that the wait does not end
  // just before it); -1 without one.
  int MillisToNextTimer() const {
    for (const auto& [due, id] : FDue) {
      if (FTimers.at(id).Running) continue;
      return static_cast<int>(std::clamp<qint64>(CeilMillis(due - Clock::now()), 0, INT32_MAX));
    }
    return -1;
  }

  int WaitForDescriptors(int timeout) {
    ApplyChanges();
    epoll_event events[256];
    const int count = ::epoll_wait(FEpoll, events, 256, timeout);
    int handled = 0;
    for (int i = 0; i < count; ++i) {
      if (events[i].data.fd == FWake) {
        ++handled;
        continue;
      }
      const auto watch = FWatches.find(events[i].data.fd);
      if (watch == FWatches.end()) continue;
      MarkPending(watch->second, events[i].events);
    }
    if (FAlwaysReady > 0)
      for (auto& [fd, watch] : FWatches)
        if (watch.AlwaysReady) MarkPending(watch, EPOLLIN | EPOLLOUT);
    return handled;
  }

  // Only a post or an interrupt ends the wait: the descriptors are not looked at in this turn.
  int WaitForWakeOnly(int timeout) {
    pollfd wake{FWake, POLLIN, 0};
    return ::poll(&wake, 1, timeout) > 0 ? 1 : 0;
  }

  // What each notifier hears, as Qt's Unix loop tells it: a hang-up or an error wakes all three.
  void MarkPending(const TWatch& watch, uint32_t events) {
    const uint32_t always = EPOLLHUP | EPOLLERR;
    if (watch.Read && (events & (EPOLLIN | always))) FPending.push_back(watch.Read);
    if (watch.Write && (events & (EPOLLOUT | always))) FPending.push_back(watch.Write);
    if (watch.Exception && (events & (EPOLLPRI | always))) FPending.push_back(watch.Exception);
  }

  // A notifier disabled or deleted by an earlier one's handler leaves the list meanwhile.
  int ActivateNotifiers() {
    int handled = 0;
    QEvent event(QEvent::SockAct);
    while (!FPending.empty()) {
      QSocketNotifier* notifier = FPending.front();
      FPending.pop_front();
      QCoreApplication::sendEvent(notifier, &event);
      ++handled;
    }
    return handled;
  }

  void Schedule(int id, TTimer& timer, Clock::time_point due) { timer.Due = FDue.emplace(due, id); }

  // Each timer due now fires once, in the order of its time (those of one time in the order they
  // were started); its next time follows the last one, or now when it fell behind.
  int ActivateTimers() {
    const Clock::time_point now = Clock::now();
    std::vector<int> due;
    for (auto it = FDue.begin(); it != FDue.end() && it->first <= now; ++it) due.push_back(it->second);
    int handled = 0;
    for (int id : due) {
      auto timer = FTimers.find(id);
      // Gone, running, or fired meanwhile by a loop that an earlier one's handler ran.
      if (timer == FTimers.end() || timer->second.Running || timer->second.Due->first > now) continue;
      TTimer& t = timer->second;
      Clock::time_point next = t.Due->first + std::chrono::milliseconds(t.Interval);
      if (next < now) next = now + std::chrono::milliseconds(t.Interval);
      FDue.erase(t.Due);
      Schedule(id, t, next);
      t.Running = true;
      QTimerEvent event(id);
      QCoreApplication::sendEvent(t.Object, &event);
      timer = FTimers.find(id);
      if (timer != FTimers.end()) timer->second.Running = false;
      ++handled;
    }
    return handled;
  }

  int FEpoll = -1;
  int FWake = -1;  // an eventfd: a post or an interrupt from any thread
  bool FReady = false;
  std::atomic<bool> FWoken = false;
  std::atomic<bool> FInterrupted = false;
  std::unordered_map<int, TWatch> FWatches;  // by descriptor
  int FAlwaysReady = 0;
  std::vector<int> FDirty;  // descriptors whose events changed since the last wait
  std::deque<QSocketNotifier*> FPending;
  std::unordered_map<int, TTimer> FTimers;  // by id
  std::multimap<Clock::time_point, int> FDue;
};

}  // namespace

void InstallServerEventLoop() {
  auto dispatcher = std::make_unique<TEpollDispatcher>();
  if (dispatcher->Ready()) QCoreApplication::setEventDispatcher(dispatcher.release());
}

}  // namespace tillora
