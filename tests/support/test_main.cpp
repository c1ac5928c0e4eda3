#include <gtest/gtest.h>

#include <QCoreApplication>

// Tests run the real event loop: timers, sockets and nested loops need an application object.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
