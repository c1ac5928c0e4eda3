#include <gtest/gtest.h>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <QSignalSpy>
#include <QTest>

#include "console/input_reader.h"

namespace tillora {
namespace {

// A real anonymous pipe, as a service wrapper or a script hands the console's input over.
class InputReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HANDLE read = nullptr;
    ASSERT_TRUE(CreatePipe(&read, &FWrite, nullptr, 0));
    FFd = _open_osfhandle(reinterpret_cast<intptr_t>(read), _O_RDONLY | _O_BINARY);
    ASSERT_GE(FFd, 0);
  }
  void TearDown() override {
    if (FWrite) CloseHandle(FWrite);
    _close(FFd);
  }
  void Type(const std::string& text) {
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(FWrite, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
  }
  void EndInput() {
    CloseHandle(FWrite);
    FWrite = nullptr;
  }

  HANDLE FWrite = nullptr;
  int FFd = -1;
};

TEST_F(InputReaderTest, ChunksArriveOnTheGuiThreadAsTheyWereWrittenAndTheEndFollows) {
  TInputReader reader(FFd, nullptr);
  QSignalSpy arrived(&reader, &TInputReader::Arrived);
  EXPECT_FALSE(reader.AtEnd());
  Type("open\r\nz\n");
  ASSERT_TRUE(arrived.wait(5000));
  EXPECT_EQ(arrived.takeFirst().at(0).toByteArray(), QByteArray("open\r\nz\n"));
  EndInput();
  ASSERT_TRUE(arrived.wait(5000));
  EXPECT_TRUE(arrived.takeFirst().at(0).toByteArray().isEmpty());
  EXPECT_TRUE(reader.AtEnd());
}

// The reader may go while its thread still waits for a line: nothing arrives for it afterwards.
TEST_F(InputReaderTest, AReaderThatGoesWhileItsThreadWaitsIsLeftAlone) {
  auto reader = std::make_unique<TInputReader>(FFd, nullptr);
  reader.reset();
  Type("late\n");
  EndInput();
  QTest::qWait(200);  // a chunk handed to the reader that went would crash here
}

TEST(InputReaderWithoutInputTest, ADescriptorThatIsNotOpenIsAnInputAtItsEnd) {
  TInputReader reader(999, nullptr);
  EXPECT_TRUE(reader.AtEnd());
}

}  // namespace
}  // namespace tillora
