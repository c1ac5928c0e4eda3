/*
 * Takes the MercuryVCL adapter through one working day against a simulator process started for the
 * test, and checks return values, document numbers, the operator's alert, the error log and the
 * paper tape. SetUp gives the simulator a link path and a tape path inside the fixture's directory
 * and writes the same link into the settings as the adapter's port. The steps build on each other,
 * since document numbers run on through the day, and the tape is read only after the adapter is
 * destroyed.
 */
#include <fstream>
#include <sstream>

#include <QProcess>

#include "tests/device/device_fixture.h"
#include "tests/mercury/request_bodies.h"

namespace tillora::test {
namespace {

std::string ReadFile(const std::string& path) {
  // A file that cannot be opened yields an empty string, so a missing tape fails the search for
  // each expected text.
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The adapter against the real mercury-sim on its own pseudo-terminal: a shift with a cash-in, a
// sale and a return receipt, a cancelled document, the paper commands and the reports, all taken
// by a healthy register without an error.
class MercuryVclOnTheSimulator : public DeviceTest {
 protected:
  void SetUp() override {
    FSim.start(MERCURY_SIM_PATH, {"--link", QString::fromStdString(FLink), "--tape", QString::fromStdString(FTape)});
    // The simulator's first output is taken as the sign that it is up. A fatal failure here makes
    // the framework skip the test body, while TearDown still runs.
    ASSERT_TRUE(FSim.waitForReadyRead(5000)) << FSim.readAllStandardError().toStdString();
    FSettings = TIniFile::FromText("[FRCash]\nPort=" + FLink + "\nTitles=4\n");
  }
  void TearDown() override {
    FSim.terminate();
    EXPECT_TRUE(FSim.waitForFinished(5000));
  }

  const std::string FLink = FDir.Path() + "/ttyMercury";
  const std::string FTape = FDir.Path() + "/tape.txt";
  QProcess FSim;
};

TEST_F(MercuryVclOnTheSimulator, ADayOfWork) {
  {
    TVariantPrint printer("MercuryVCL", FEmulator->Factory());
    ASSERT_TRUE(printer.FRSetup(FSettings));
    EXPECT_TRUE(printer.OpenSession(Ru("Петров")));
    // The cash-in counts as document 1 although the call returns false; the log checked below has
    // two CashIncome+ lines for it and no CashIncome- line.
    EXPECT_FALSE(printer.CashIncome(Ru("Внесение в кассу"), Money("1000")));
    EXPECT_EQ(printer.FLastDocNumber(), 1);

    EXPECT_TRUE(printer.CheckFRState());
    EXPECT_TRUE(printer.MStarTitle("", 0));
    EXPECT_TRUE(printer.PrintString(Ru("Добро пожаловать!")));
    EXPECT_TRUE(printer.PrintWideString(Ru("АКЦИЯ")));
    EXPECT_TRUE(printer.Sale(Ru("Молоко 3,2%"), 2, Money("2.5"), Money("12.5"), 1));
    EXPECT_TRUE(printer.Sale(Ru("Хлеб"), 3, Money("1"), Money("30"), 1));
    // A zero quantity succeeds without printing, so the total stays 2.5 x 12.5 + 30 = 61.25 and
    // the change from 100 is 38.75.
    EXPECT_TRUE(printer.Sale(Ru("Пропущено"), 3, Money("0"), Money("30"), 1));
    EXPECT_TRUE(printer.CloseCheck(Ru("Спасибо!"), 0, Money("100"), Money("61.25"), 1));
    EXPECT_EQ(printer.FLastDocNumber(), 2);

    EXPECT_TRUE(printer.CheckFRState());
    EXPECT_TRUE(printer.MStarTitle("", 1));
    EXPECT_TRUE(printer.ReturnSale(Ru("Хлеб"), 3, Money("1"), Money("30"), 1));
    EXPECT_TRUE(printer.CloseCheck("", 0, Money("30"), Money("30"), 1));
    EXPECT_EQ(printer.FLastDocNumber(), 3);

    printer.CancelDoc();
    EXPECT_TRUE(printer.MStarTitle("", 0));
    printer.CancelDoc();
    EXPECT_TRUE(printer.FeedDoc(3));
    EXPECT_TRUE(printer.Cut());
    EXPECT_TRUE(printer.OpenDrawer());
    EXPECT_TRUE(printer.ContPrint());
    EXPECT_TRUE(printer.Report(false));
    EXPECT_TRUE(printer.DepartmentReport());
    EXPECT_TRUE(printer.Report(true));
    EXPECT_FALSE(printer.WaitForPrinting());
  }
  EXPECT_EQ(FOperator.Calls, TLines{"alert: Данная функция не предусмотрена для ФР выбранного типа."});
  EXPECT_EQ(ErrorsLog(), (TLines{"OpenSession+", "OpenSession-", "CashIncome+", "CashIncome+", "Report+", "Report-",
                                 "Report+", "Report-", "waitforprinting+", "waitforprinting-"}));

  const std::string paper = ReadFile(FTape);
  // The search does not check the order of the texts. The return is passed department 3 but is
  // expected on paper with department 1.
  for (const char* expected :
       {"ВНЕСЕНИЕ", "Внутренняя трансляция", "1 x 1000.00  отд.1", "документ 1 закрыт", "Добро пожаловать!", "<< АКЦИЯ >>",
        "Молоко 3,2%", "2.5 x 12.50  отд.2", "=31.25", "1 x 30.00  отд.3", "=61.25", "НАЛИЧНЫМИ", "=38.75",
        "Спасибо!", "документ 2 закрыт", "ВОЗВРАТ ПРОДАЖИ", "1 x 30.00  отд.1", "документ 3 закрыт",
        "документ аннулирован", "отрез", "денежный ящик", "X-ОТЧЁТ", "ОТДЕЛ 2", "Z-ОТЧЁТ", "смена закрыта"})
    EXPECT_NE(paper.find(expected), std::string::npos) << expected << "\n" << paper;
  EXPECT_EQ(paper.find("Пропущено"), std::string::npos);
}

}  // namespace
}  // namespace tillora::test
