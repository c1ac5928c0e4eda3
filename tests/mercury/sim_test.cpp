#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include "common/codepage.h"
#include "tests/mercury/mercury_fixture.h"
#include "tools/mercury-sim/fault_schedule.h"
#include "tools/mercury-sim/pty_link.h"
#include "tools/mercury-sim/register_emulator.h"

namespace tillora::test {
namespace {

using namespace std::string_literals;

std::string Request(const std::string& body) { return Framed(body); }

int Field(const std::string& answer, size_t position, size_t length) {
  return std::stoi(answer.substr(position - 1, length), nullptr, 16);
}

TEST(MercuryEmulator, RefusesAWrongChecksumWithCode30) {
  sim::TRegisterEmulator emulator;
  std::string request = Request("J7351\0"s);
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
  auto state = [&] {
    auto replies = emulator.Feed(Request("J7351\0"s));
    return std::make_pair(Field(replies.at(0).Bytes, 4, 4), replies.at(0).Bytes.substr(19));
  };
  const std::string text = "99\0" "1000\0" "00\0" "000\0\0\0\0\0\0"s + std::string(40, ' ') + '\0';
  const std::string total = "12\0" "1000\0" "00\0" "000\0\0\0\0\0\0"s + std::string(40, '\0') + '\0';
  EXPECT_EQ(state().first & 0x0300, 0);
  emulator.Feed(Request("S7351\0" "1\0" "00\0" "001\0"s + text));
  EXPECT_EQ(state().first & 0x0300, 0x0100);
  EXPECT_EQ((state().first >> 10) & 0x1F, 1);
  auto closing = emulator.Feed(Request("S7351\0" "1\0" "04\0" "001\0"s + total));
  EXPECT_TRUE(closing.at(0).Printing);
  EXPECT_EQ(state().first & 0x0300, 0);
  EXPECT_EQ(state().second.substr(0, 2), "1\0"s);
  emulator.Feed(Request("S7351\0" "0\0" "00\0" "001\0"s + text));
  emulator.Feed(Request("S7351\0" "0\0" "08\0" "000\0"s));
  EXPECT_EQ(state().first & 0x0300, 0);
  EXPECT_EQ(emulator.LastDocNumber(), 1);
  // Closing or cancelling with no open document is refused.
  EXPECT_EQ(Field(emulator.Feed(Request("S7351\0" "0\0" "08\0" "000\0"s)).at(0).Bytes, 9, 4), 42);
  EXPECT_EQ(Field(emulator.Feed(Request("S7351\0" "0\0" "04\0" "001\0"s + total)).at(0).Bytes, 9, 4), 42);
  EXPECT_EQ(Field(emulator.Feed(Request("J0000\0"s)).at(0).Bytes, 9, 4), 18);
  EXPECT_EQ(Field(emulator.Feed(Request("S7351\0" "0\0" "00\0" "002\0"s + text)).at(0).Bytes, 9, 4), 25);
}

// Which of twelve status queries each schedule hits, as a string of kind initials ("-": none).
std::string Hits(const std::vector<std::string>& entries, uint32_t seed = 1) {
  sim::TFaultSchedule schedule(seed);
  for (const std::string& entry : entries) schedule.Add(entry);
  std::string hits;
  for (int i = 0; i < 12; ++i) {
    auto fault = schedule.Next('J');
    hits += !fault ? '-' : fault->Kind == sim::TFaultKind::Silent ? 's' : 'g';
  }
  return hits;
}

TEST(MercuryFaultSchedule, WindowsOrderAndDraws) {
  EXPECT_EQ(Hits({"silent,after=2,count=3"}), "--sss-------");
  EXPECT_EQ(Hits({"silent,on=S"}), "------------");
  // The first entry that hits takes the request; the later one still counts it as seen.
  EXPECT_EQ(Hits({"silent,count=2", "garble,after=1,count=2"}), "ssgg--------");
  std::string drawn = Hits({"garble,rate=0.5"}, 7);
  EXPECT_EQ(drawn, Hits({"garble,rate=0.5"}, 7)) << "the same seed, the same run";
  EXPECT_NE(drawn.find('g'), std::string::npos);
  EXPECT_NE(drawn.find('-'), std::string::npos);
  for (const char* bad : {"smoke", "silent,count", "silent,count=-1", "delay", "garble,ms=5", "alarm,status=6",
                          "drop,rate=2"})
    EXPECT_THROW(Hits({bad}), std::invalid_argument) << bad;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The real program on its own pseudo-terminal, the real driver on the link, a whole sale receipt.
TEST(MercurySimulator, PrintsASaleReceiptForTheDriver) {
  TTempCurrentDir dir;
  TScopedPauseHook noPauses([](int, bool) {});
  const std::string link = dir.Path() + "/ttyMercury";
  const std::string tape = dir.Path() + "/tape.txt";
  const std::string events = dir.Path() + "/events.txt";
  QProcess sim;
  sim.start(MERCURY_SIM_PATH, {"--link", QString::fromStdString(link), "--tape", QString::fromStdString(tape),
                               "--events", QString::fromStdString(events)});
  ASSERT_TRUE(sim.waitForReadyRead(5000)) << sim.readAllStandardError().toStdString();
  EXPECT_TRUE(sim.readLine().startsWith("mercury-sim: register ready on " + QByteArray::fromStdString(link)));

  {
    TocMercury driver;
    driver.PortName = link;
    driver.SetBaudIndex(6);
    driver.Connect();
    driver.SetOperatorName(Ru("Кассир1"));
    driver.RegisterCashier();
    EXPECT_EQ(driver.ResultCode, 0);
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
  // What reached the register, in its order: each receipt's title opens it, its closing goes
  // through, the feed and the cut are pass-throughs.
  std::string happened;
  std::istringstream lines(ReadFile(events));
  for (std::string line; std::getline(lines, line);) happened += line.substr(line.find(' ') + 1) + "; ";
  EXPECT_EQ(happened,
            "opened 1; closed 1; pass-through; pass-through; opened 2; closed 2; pass-through; pass-through; "
            "report X; stopped, idle; ")
      << ReadFile(events);
}

// SIGUSR1 ends the faults: a register that heard nothing answers from then on.
TEST(MercurySimulator, EndsItsFaultsOnSigusr1) {
  TTempCurrentDir dir;
  TScopedPauseHook noPauses([](int, bool) {});
  const std::string link = dir.Path() + "/ttyMercury";
  const std::string events = dir.Path() + "/events.txt";
  QProcess sim;
  sim.start(MERCURY_SIM_PATH,
            {"--link", QString::fromStdString(link), "--events", QString::fromStdString(events), "--fault", "silent"});
  ASSERT_TRUE(sim.waitForReadyRead(5000)) << sim.readAllStandardError().toStdString();
  TocMercury driver;
  driver.PortName = link;
  driver.SetBaudIndex(6);
  driver.Connect();
  driver.Timeout = 300;
  driver.GetState();
  EXPECT_EQ(driver.ResultCode, 0xF001);
  ::kill(static_cast<pid_t>(sim.processId()), SIGUSR1);
  QElapsedTimer waited;
  waited.start();
  while (ReadFile(events).find("faults ended") == std::string::npos && waited.elapsed() < 5000)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  driver.GetState();
  EXPECT_EQ(driver.ResultCode, 0);
  const std::string happened = ReadFile(events);
  EXPECT_NE(happened.find(" fault silent J\n"), std::string::npos) << happened;
  sim.terminate();
  EXPECT_TRUE(sim.waitForFinished(5000));
}

// A run of the server killed between the "6" of a printer pass-through and its ESC ESC left the
// register taking every byte as text to print. The next run's connection ends that pass-through, so
// its requests are commands again, not text on a customer's receipt.
TEST(MercurySimulator, AConnectionEndsThePassThroughAKilledRunLeftOpen) {
  TTempCurrentDir dir;
  TScopedPauseHook noPauses([](int, bool) {});
  TScriptedOperator op;
  sim::TRegisterEmulator emulator;
  std::string tape;
  emulator.OnTape = [&](const std::string& line) { tape += line + "\n"; };
  const std::string link = dir.Path() + "/ttyMercury";
  sim::TPtyLink line(emulator, link, 0, false);

  // The killed run: the opening and half of its line, then nothing more.
  int killed = open(link.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(killed, 0);
  const std::string opening = Framed("67351\0"s) + "Half a lin";
  ASSERT_EQ(write(killed, opening.data(), opening.size()), static_cast<ssize_t>(opening.size()));
  RunEventsFor(50);
  close(killed);

  TocMercury driver;
  driver.PortName = link;
  driver.Timeout = 1000;
  driver.Connect();
  driver.SetOperatorName(Ru("Кассир1"));
  driver.RegisterCashier();
  EXPECT_EQ(driver.ResultCode, 0) << "the cashier's request was taken as text";
  driver.GetState();
  EXPECT_EQ(driver.ResultCode, 0);
  driver.DocType = 0;
  driver.SetText("");
  driver.PrintTitle();
  driver.SetText(Ru("Хлеб"));
  driver.Quantity = StrToCurr("1", '.');
  driver.Price = StrToCurr("30", '.');
  driver.Department = 1;
  driver.SaleItem();
  driver.Payment = StrToCurr("30", '.');
  driver.SetText("");
  driver.CloseDocument();
  EXPECT_EQ(driver.ResultCode, 0);
  driver.GetState();
  EXPECT_EQ(driver.DocNumber, 1);
  EXPECT_EQ(emulator.LastDocNumber(), 1);

  EXPECT_NE(tape.find("Half a lin"), std::string::npos) << "what the killed run had sent prints as it was\n" << tape;
  EXPECT_NE(tape.find("1 x 30.00  отд.1"), std::string::npos) << tape;
  EXPECT_EQ(tape.find("7351"), std::string::npos) << "a request printed as text\n" << tape;
}

}  // namespace
}  // namespace tillora::test
