#include <gtest/gtest.h>

#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "common/codepage.h"
#include "gui/properties.h"
#include "tests/gui/gui_test_support.h"
#include "tests/support/temp_dir.h"

namespace tillora {
namespace {

using test::WhenOpen;

const std::string kRefused = "драйвер ФР не установлен, операция не выполнена";

// A register whose driver cannot be created refuses every operation with an errors.log line that
// names it, so the journal shows which adapter operations a button called, in order. (Such a
// start-up ends the program once its loop runs; these tests click before that.)
class PanelButtonsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString path = FDir.filePath(QStringLiteral("tillora.ini"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Local]\nPort=0\n[FRCash]\nType=Shtrih\n");
    file.close();
    WhenOpen<TfAlertMSG>([](TfAlertMSG& d) { QTest::keyClick(d.windowHandle(), Qt::Key_Return); });
    ASSERT_EQ(FProps.FormCreate(path, TStartWindow::Shown), TStartResult::MustEnd);
    ASSERT_NE(FProps.Server().Printer(), nullptr);
    FProps.show();
  }

  // The errors.log texts since the last call, without their time stamps; a refused operation by
  // its name alone.
  std::vector<std::string> Journal() {
    QFile file(QStringLiteral("errors.log"));
    std::vector<std::string> texts;
    if (!file.open(QIODevice::ReadOnly)) return texts;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype i = FJournalLinesSeen; i < lines.size(); ++i) {
      std::string text = Cp1251ToUtf8(lines[i].trimmed().toStdString());
      const size_t stamp = text.find(" | ", text.find(" | ") + 3);
      if (stamp == std::string::npos) continue;
      text.erase(0, stamp + 3);
      if (const size_t refused = text.find(": " + kRefused); refused != std::string::npos) text.erase(refused);
      texts.push_back(text);
    }
    FJournalLinesSeen = lines.size() - 1;
    return texts;
  }

  test::TToneRecorder FTones;
  test::TTempCurrentDir FJournals;
  QTemporaryDir FDir;
  TfAlertMSG FAlert;
  TfQuestMSG FQuest;
  TfProps FProps{FAlert, FQuest};
  qsizetype FJournalLinesSeen = 0;
};

// The buttons whose documents may take a register number ask the register's last number before
// and after, so that the ledger knows which numbers the panel took.
TEST_F(PanelButtonsTest, EachButtonCallsTheAdapterInTheTabledOrderWhateverTheResults) {
  const std::string query = "QueryLastDocNumber";
  struct TCase {
    QToolButton* button;
    std::vector<std::string> calls;
  };
  const TCase cases[] = {
      {FProps.tbContPrint, {"ContPrint"}},
      {FProps.tbCancelDoc, {"CancelDoc"}},
      {FProps.tbOpenDay, {query, "OpenSession", "WaitForPrinting", "CashIncome", query}},
      {FProps.tbXReport, {query, "Report", query}},
      {FProps.tbDepartReport, {query, "DepartmentReport", query}},
      {FProps.tbZReport, {query, "CashIncome", "WaitForPrinting", "Report", query}},
      {FProps.tbDrawer, {"OpenDrawer"}},
  };
  Journal();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.button->objectName().toStdString());
    QTest::mouseClick(c.button, Qt::LeftButton);
    EXPECT_EQ(Journal(), c.calls);
  }
}

TEST_F(PanelButtonsTest, CancelDocEmptiesTheBuffersAndTheQueueSoNextDocHasNothingToPrint) {
  TServerState& state = FProps.Server().State();
  state.FBuffers[2].push_back(TDocLine{});
  state.FBuffers[7].push_back(TDocLine{});
  state.FPrintQueue = "27";
  QTest::mouseClick(FProps.tbCancelDoc, Qt::LeftButton);
  for (const auto& buffer : state.FBuffers) EXPECT_TRUE(buffer.empty());
  EXPECT_TRUE(state.FPrintQueue.empty());

  QTest::mouseClick(FProps.tbFindNextDoc, Qt::LeftButton);
  EXPECT_TRUE(FProps.mEcrEvents->toPlainText().endsWith(QStringLiteral("Нет больше данных для печати")));
}

// The amount is read when the cash call is made: a box that holds no number stops the shift
// opening there, after the opening and the wait, and the error goes the program-wide way.
TEST_F(PanelButtonsTest, AnAmountThatIsNoNumberStopsTheButtonAtItsCashCall) {
  FProps.dbehAmt->selectAll();
  QTest::keyClick(FProps.dbehAmt, Qt::Key_Backspace);
  Journal();
  QString error;
  WhenOpen<QMessageBox>([&](QMessageBox& box) {
    error = box.text();
    box.button(QMessageBox::Ok)->click();
  });
  QTest::mouseClick(FProps.tbOpenDay, Qt::LeftButton);
  const std::vector<std::string> journal = Journal();
  ASSERT_EQ(journal.size(), 4u);
  EXPECT_EQ(journal[0], "QueryLastDocNumber");
  EXPECT_EQ(journal[1], "OpenSession");
  EXPECT_EQ(journal[2], "WaitForPrinting");
  EXPECT_EQ(journal[3].rfind(".fProps.TToolButton : tbOpenDay: ", 0), 0u) << journal[3];
  EXPECT_FALSE(error.isEmpty());
}

// The boxes hold what every front-end takes: a cashier name of at most 40 characters, an amount
// up to 99 999 999.99 with two decimals.
TEST_F(PanelButtonsTest, TheBoxesHoldWhatEveryFrontEndTakes) {
  FProps.dbeSysOpNm->clear();
  QTest::keyClicks(FProps.dbeSysOpNm, QString(50, QLatin1Char('x')));
  EXPECT_EQ(FProps.dbeSysOpNm->text().size(), 40);
  FProps.dbehAmt->setValue(123456789.0);
  EXPECT_EQ(FProps.Amount().Raw(), 999'999'999'900);
  FProps.dbehAmt->setValue(12.5);
  EXPECT_EQ(FProps.Amount().Raw(), 125'000);
}

TEST(PanelWithoutRegisterTest, RegisterButtonsSayNoRegisterIsConnectedAndDoNothingElse) {
  test::TToneRecorder tones;
  test::TTempCurrentDir journals;
  TfAlertMSG alert;
  TfQuestMSG quest;
  TfProps fProps(alert, quest);
  fProps.neLines->setValue(100);
  WhenOpen<TfAlertMSG>([](TfAlertMSG& d) { QTest::keyClick(d.windowHandle(), Qt::Key_Return); });
  ASSERT_EQ(fProps.FormCreate(QStringLiteral("/nonexistent/tillora.ini"), TStartWindow::Shown), TStartResult::NoSettings);
  fProps.show();
  fProps.Server().State().FPrintQueue = "3";

  const QList<QToolButton*> buttons = {fProps.tbContPrint, fProps.tbCancelDoc,   fProps.tbOpenDay,
                                       fProps.tbXReport,   fProps.tbDepartReport, fProps.tbZReport,
                                       fProps.tbFindNextDoc, fProps.tbDrawer};
  for (QToolButton* button : buttons) QTest::mouseClick(button, Qt::LeftButton);
  const QStringList lines = fProps.mEcrEvents->toPlainText().split(QLatin1Char('\n'));
  EXPECT_EQ(lines.size(), buttons.size());
  for (const QString& line : lines) EXPECT_EQ(line, QStringLiteral("Регистратор не подключен: команда не выполнена"));
  EXPECT_EQ(fProps.Server().State().FPrintQueue, "3");
  EXPECT_FALSE(QFile::exists(QStringLiteral("errors.log")));
}

}  // namespace
}  // namespace tillora
