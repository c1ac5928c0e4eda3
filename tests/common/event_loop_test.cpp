#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include "tests/support/temp_dir.h"

namespace tillora {
namespace {

// The tests' main installs the servers' loop, as the programs do.
TEST(EventLoopTest, TheServersLoopIsTheOneOnEpoll) {
  EXPECT_STREQ(QCoreApplication::eventDispatcher()->metaObject()->className(), "QAbstractEventDispatcher")
      << "Qt's own loops name their classes";
}

TEST(EventLoopTest, TimersFireByTheirTimeAndThoseOfOneTimeInTheOrderStarted) {
  QStringList fired;
  QTimer late, first, second, repeating;
  for (auto [timer, ms, name] : {std::tuple{&late, 60, "late"}, {&first, 20, "first"}, {&second, 20, "second"}}) {
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, [&fired, name = QString(name)] { fired << name; });
    timer->start(ms);
  }
  int repeats = 0;
  QObject::connect(&repeating, &QTimer::timeout, [&] { ++repeats; });
  repeating.start(5);
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return fired.size() == 3; }, 5000));
  EXPECT_EQ(fired, (QStringList{"first", "second", "late"}));
  EXPECT_GE(clock.elapsed(), 60);
  EXPECT_GE(repeats, 3);
  repeating.stop();
  EXPECT_TRUE(QCoreApplication::eventDispatcher()->registeredTimers(&repeating).isEmpty());
}

// A print walk runs a nested loop inside a timer's handler: the loop must not fire that timer
// again inside it (nor spin on it), while the other timers and posted events go on.
TEST(EventLoopTest, ATimerWhoseHandlerRunsANestedLoopIsNotFiredInsideIt) {
  QTimer outer, inner;
  int outerRuns = 0, innerRuns = 0;
  bool posted = false;
  QObject::connect(&outer, &QTimer::timeout, [&] {
    if (++outerRuns > 1) return;
    QEventLoop nested;
    QMetaObject::invokeMethod(&nested, [&] { posted = true; }, Qt::QueuedConnection);
    QObject::connect(&inner, &QTimer::timeout, [&] {
      if (++innerRuns == 5) nested.quit();
    });
    inner.start(5);
    nested.exec();
    EXPECT_EQ(outerRuns, 1) << "fired again inside its own handler";
  });
  outer.start(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return outerRuns >= 2; }, 5000));
  EXPECT_TRUE(posted);
  EXPECT_GE(innerRuns, 5);
}

// A timer due in the same turn as one whose handler runs a nested loop fires in that loop, and
// not once more when the handler returns.
TEST(EventLoopTest, ATimerFiredInANestedLoopIsNotFiredAgainByTheOuterTurn) {
  QTimer outer, other;
  outer.setSingleShot(true);
  int others = 0, atQuit = -1;
  bool returned = false;
  QObject::connect(&other, &QTimer::timeout, [&] { ++others; });
  QObject::connect(&outer, &QTimer::timeout, [&] {
    QEventLoop nested;
    QObject::connect(&other, &QTimer::timeout, &nested, &QEventLoop::quit);
    nested.exec();
    atQuit = others;
    returned = true;
  });
  outer.start(200);
  other.start(200);
  ASSERT_TRUE(QTest::qWaitFor([&] { return returned; }, 5000));
  QTest::qWait(50);  // well before the other's next time
  EXPECT_EQ(others, atQuit);
}

TEST(EventLoopTest, ASocketIsHeardWhenReadableAndWritableAndNotOnceItsNotifierIsOff) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
  QSocketNotifier reader(pair[0], QSocketNotifier::Read), writer(pair[0], QSocketNotifier::Write);
  int reads = 0, writes = 0;
  QObject::connect(&reader, &QSocketNotifier::activated, [&] {
    char bytes[16];
    if (::read(pair[0], bytes, sizeof bytes) > 0) ++reads;
  });
  QObject::connect(&writer, &QSocketNotifier::activated, [&] {
    ++writes;
    writer.setEnabled(false);  // as a socket does once its bytes are out
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return writes == 1; }, 5000));
  ASSERT_EQ(::write(pair[1], "x", 1), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return reads == 1; }, 5000));
  // Off and on within one turn, as a reply's write notifier is: it is heard again.
  writer.setEnabled(true);
  writer.setEnabled(false);
  writer.setEnabled(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return writes == 2; }, 5000));
  reader.setEnabled(false);
  ASSERT_EQ(::write(pair[1], "y", 1), 1);
  QTest::qWait(50);
  EXPECT_EQ(reads, 1);
  // Left out of a turn that excludes the notifiers, heard in the next.
  reader.setEnabled(true);
  QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
  EXPECT_EQ(reads, 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return reads == 2; }, 5000));
  // The peer's close wakes the reader, which reads the end.
  ::close(pair[1]);
  bool ended = false;
  QObject::connect(&reader, &QSocketNotifier::activated, [&] { ended = true; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, 5000));
  ::close(pair[0]);
}

// The console reads its input from a file or /dev/null too, which epoll refuses: such a
// descriptor is ready at once, as poll() reports it.
TEST(EventLoopTest, AFileAsInputIsReadToItsEnd) {
  test::TTempCurrentDir dir;
  ASSERT_EQ(::close(::open("input.txt", O_WRONLY | O_CREAT, 0644)), 0);
  for (const char* path : {"input.txt", "/dev/null"}) {
    const int fd = ::open(path, O_RDONLY);
    ASSERT_GE(fd, 0);
    QSocketNotifier notifier(fd, QSocketNotifier::Read);
    bool atEnd = false;
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
      char bytes[16];
      if (::read(fd, bytes, sizeof bytes) == 0) atEnd = true;
      notifier.setEnabled(false);
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return atEnd; }, 5000)) << path;
    ::close(fd);
  }
}

// The web page's thread hands its requests to the loop from outside.
TEST(EventLoopTest, AnEventPostedFromAnotherThreadEndsTheWait) {
  QEventLoop loop;
  QTimer giveUp;
  giveUp.setSingleShot(true);
  QObject::connect(&giveUp, &QTimer::timeout, &loop, [&] { loop.exit(1); });
  giveUp.start(5000);
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    QMetaObject::invokeMethod(&loop, [&] { loop.exit(0); }, Qt::QueuedConnection);
  });
  EXPECT_EQ(loop.exec(), 0);
  poster.join();
}

}  // namespace
}  // namespace tillora
