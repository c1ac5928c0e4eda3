/*
 * Checks the register simulator at three levels: the emulator fed with frames directly, the fault
 * schedule asked request by request, and the built program run as a separate process with the real
 * driver on its pseudo-terminal. The first two need no port, so a failure there points at the
 * simulator's logic and not at the link. The last one reads the printed tape back as text and
 * looks for what two receipts and a report should leave on it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include "common/codepage.h"
#include "tests/mercury/mercury_fixture.h"
#include "tools/mercury-sim/fault_schedule.h"
#include "tools/mercury-sim/register_emulator.h"

namespace tillora::test {
namespace {

using namespace std::string_literals;

std::string Request(const std::string& body) { return Framed(body); }

// Positions count from 1 with STX as the first, and the digits are hexadecimal: code 30 travels as
// 001E.
int Field(const std::string& answer, size_t position, size_t length) {
  return std::stoi(answer.substr(position - 1, length), nullptr, 16);
}

TEST(MercuryEmulator, RefusesAWrongChecksumWithCode30) {
  sim::TRegisterEmulator emulator;
  std::string request = Request("J7351\0"s);
  // The second-last byte is the low checksum digit; flipping its lowest bit spoils the sum and
  // leaves the body intact.
  request[request.size() - 2] ^= 1;
  auto replies = emulator.Feed(request);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(Field(replies[0].Bytes, 9, 4), 30);
  EXPECT_EQ(replies[0].Bytes[1], 'J');
}

// The state word follows the document flags, and the number grows with each closed document.
TEST(MercuryEmulator, DocumentStateAndNumber) {
  sim::TRegisterEmulator emulator;
  std::vector<std::string> tape;
  emulator.OnTape = [&](const std::string& line) { tape.push_back(line); };
  // Asks for the status anew and returns the state word with the tail from position 20, where the
  // document number starts.
  auto state = [&] {
    auto replies = emulator.Feed(Request("J7351\0"s));
    return std::make_pair(Field(replies.at(0).Bytes, 4, 4), replies.at(0).Bytes.substr(19));
  };
  // Literals are split after \0 because \0 followed by 1 would read as one octal escape, and the s
  // suffix keeps the NULs in the string.
  const std::string text = "99\0" "1000\0" "00\0" "000\0\0\0\0\0\0"s + std::string(40, ' ') + '\0';
  const std::string total = "12\0" "1000\0" "00\0" "000\0\0\0\0\0\0"s + std::string(40, '\0') + '\0';
  EXPECT_EQ(state().first & 0x0300, 0);
  emulator.Feed(Request("S7351\0" "1\0" "00\0" "001\0"s + text));
  EXPECT_EQ(state().first & 0x0300, 0x0100);
  // Bits 10-14 hold the document type, here the 1 sent in the opening request.
  EXPECT_EQ((state().first >> 10) & 0x1F, 1);
  auto closing = emulator.Feed(Request("S7351\0" "1\0" "04\0" "001\0"s + total));
  EXPECT_TRUE(closing.at(0).Printing);
  EXPECT_EQ(state().first & 0x0300, 0);
  EXPECT_EQ(state().second.substr(0, 2), "1\0"s);
  emulator.Feed(Request("S7351\0" "0\0" "00\0" "001\0"s + text));
  // Code 08 cancels the open document, so the number stays at 1.
  emulator.Feed(Request("S7351\0" "0\0" "08\0" "000\0"s));
  EXPECT_EQ(state().first & 0x0300, 0);
  EXPECT_EQ(emulator.LastDocNumber(), 1);
  // Closing or cancelling with no open document is refused.
  EXPECT_EQ(Field(emulator.Feed(Request("S7351\0" "0\0" "08\0" "000\0"s)).at(0).Bytes, 9, 4), 42);
  EXPECT_EQ(Field(emulator.Feed(Request("S7351\0" "0\0" "04\0" "001\0"s + total)).at(0).Bytes, 9, 4), 42);
  EXPECT_EQ(Field(emulator.Feed(Request("J0000\0"s)).at(0).Bytes, 9, 4), 18);
  // The count says two blocks while one follows.
  EXPECT_EQ(Field(emulator.Feed(Request("S7351\0" "0\0" "00\0" "002\0"s + text)).at(0).Bytes, 9, 4), 25);
}

// Which of twelve status queries each schedule hits, as a string of kind initials ("-": none).
std::string Hits(const std::vector<std::string>& entries, uint32_t seed = 1) {
  sim::TFaultSchedule schedule(seed);
  for (const std::string& entry : entries) schedule.Add(entry);
  std::string hits;
  for (int i = 0; i < 12; ++i) {
    auto fault = schedule.Next('J');
    // Kinds other than Silent show as g, which is enough for the silent and garble entries used
    // here.
    hits += !fault ? '-' : fault->Kind == sim::TFaultKind::Silent ? 's' : 'g';
  }
  return hits;
}

TEST(MercuryFaultSchedule, WindowsOrderAndDraws) {
  // after=2 lets requests 1 and 2 pass, and count=3 takes 3 to 5.
  EXPECT_EQ(Hits({"silent,after=2,count=3"}), "--sss-------");
  EXPECT_EQ(Hits({"silent,on=S"}), "------------");
  // The first entry that hits takes the request; the later one still counts it as seen.
  EXPECT_EQ(Hits({"silent,count=2", "garble,after=1,count=2"}), "ssgg--------");
  std::string drawn = Hits({"garble,rate=0.5"}, 7);
  EXPECT_EQ(drawn, Hits({"garble,rate=0.5"}, 7)) << "the same seed, the same run";
  // At rate 0.5 twelve draws should hold both outcomes; with the seed set to 7 the result does not
  // vary between runs.
  EXPECT_NE(drawn.find('g'), std::string::npos);
  EXPECT_NE(drawn.find('-'), std::string::npos);
  for (const char* bad : {"smoke", "silent,count", "silent,count=-1", "delay", "garble,ms=5", "alarm,status=6",
                          "drop,rate=2"})
    EXPECT_THROW(Hits({bad}), std::invalid_argument) << bad;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  // A missing file yields an empty string, so the searches on the tape fail rather than the read.
  text << file.rdbuf();
  return text.str();
}

// The real program on its own pseudo-terminal, the real driver on the link, a whole sale receipt.
TEST(MercurySimulator, PrintsASaleReceiptForTheDriver) {
  TTempCurrentDir dir;
  TScopedPauseHook noPauses([](int, bool) {});
  const std::string link = dir.Path() + "/ttyMercury";
  const std::string tape = dir.Path() + "/tape.txt";
  QProcess sim;
  sim.start(MERCURY_SIM_PATH, {"--link", QString::fromStdString(link), "--tape", QString::fromStdString(tape)});
  // The driver must not open the link before the program reports that it is ready.
  ASSERT_TRUE(sim.waitForReadyRead(5000)) << sim.readAllStandardError().toStdString();
  EXPECT_TRUE(sim.readLine().startsWith("mercury-sim: register ready on " + QByteArray::fromStdString(link)));

  {
    // Lives in its own block so that the driver is gone before the simulator is told to stop.
    TocMercury driver;
    driver.PortName = link;
    driver.SetBaudIndex(6);
    driver.Connect();
    driver.SetOperatorName(Ru("Кассир1"));
    driver.RegisterCashier();
    EXPECT_EQ(driver.ResultCode, 0);
    // Two receipts show that the number advances and that the report sums them: 2.5 x 12.50 =
    // 31.25 a receipt, 62.50 together, with 50.00 - 31.25 = 18.75 change.
    for (int receipt = 1; receipt <= 2; ++receipt) {
      driver.DocType = 0;
      driver.SetText("");
      driver.PrintTitle();
      EXPECT_EQ(driver.ResultCode, 0);
      EXPECT_TRUE(driver.DocumentOpen);
      driver.SetText(Ru("Молоко 3,2%"));
      driver.Quantity = StrToCurr("2.5", '.');
      driver.Price = StrToCurr("12.5", '.');
      driver.Department = 1;
      driver.SaleItem();
      EXPECT_EQ(driver.ResultCode, 0);
      driver.SetText(Ru("Спасибо!"));
      driver.Payment = StrToCurr("50", '.');
      driver.CloseDocument();
      EXPECT_EQ(driver.ResultCode, 0);
      driver.GetState();
      EXPECT_EQ(driver.DocNumber, receipt);
      EXPECT_FALSE(driver.DocumentOpen);
      driver.OpenCashDrawer();
      driver.FeedPaper();
      EXPECT_EQ(driver.ResultCode, 0);
      driver.CutPaper();
      EXPECT_EQ(driver.ResultCode, 0);
    }
    driver.PrintXReport();
    EXPECT_EQ(driver.ResultCode, 0);
  }
  sim.terminate();
  ASSERT_TRUE(sim.waitForFinished(5000));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(link)));

  const std::string paper = ReadFile(tape);
  std::cout << paper;
  for (const char* expected : {"ПРОДАЖА", "№ 1", "Кассир: Кассир1", "Молоко 3,2%", "2.5 x 12.50",
                               "=31.25", "ИТОГ", "НАЛИЧНЫМИ", "=50.00", "СДАЧА", "=18.75", "Спасибо!",
                               "документ 1 закрыт", "документ 2 закрыт", "отрез", "денежный ящик",
                               "X-ОТЧЁТ", "=62.50"})
    EXPECT_NE(paper.find(expected), std::string::npos) << expected;
}

}  // namespace
}  // namespace tillora::test
