#include <gtest/gtest.h>

#include <QCoreApplication>

#include "common/event_loop.h"

// Tests run the real event loop: timers, sockets and nested loops need an application object. It
// is the loop `tillora --console` and `--service` run on.
int main(int argc, char** argv) {
  tillora::InstallServerEventLoop();
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
