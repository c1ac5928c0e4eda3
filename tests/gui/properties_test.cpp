/*
 * Runs the panel window with real widgets and checks its layout, event panes, input boxes, tray
 * behaviour, start-up and closing, and how it answers as the operator's front-end. Constructing a
 * panel is enough for AddSvrEvent, AddEcrEvent, ShowAlertText, fnQuestMSG and ShowMessageBox to
 * reach it; FormCreate then reads a settings file and starts the server over an emulated register.
 * Calls that open a modal dialog are preceded by WhenOpen, whose action answers from inside the
 * dialog's loop. The last test starts two panels in turn on the same settings, and the second
 * finds what the first left on disk.
 */
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "common/codepage.h"
#include "common/convert_error.h"
#include "gui/properties.h"
#include "server/ledger.h"
#include "tests/gui/gui_test_support.h"
#include "tests/support/temp_dir.h"

namespace tillora {
namespace {

using test::TToneRecorder;
using test::WhenOpen;

// A listener on a free port and an emulated register, healthy: the start-up shows nothing.
const QString kServing = QStringLiteral("[Local]\nPort=0\n[FRCash]\nType=Shtrih\n[Emulator]\nEnabled=1\n");

// A desktop with a notification area, which the offscreen platform does not have.
class TTrayProps : public TfProps {
 public:
  using TfProps::TfProps;

 protected:
  // AddTrayIcon succeeds with this answer and refuses with the offscreen platform's own, so tests
  // pick the case by choosing TTrayProps or TfProps.
  bool TrayAvailable() const override { return true; }
};

// The panel is not a member: tests build their own, with or without a tray and sometimes more than
// one. The dialogs are members and so outlive the panels that are handed them.
class PropertiesTest : public ::testing::Test {
 protected:
  // The lines the widget shows, to be compared with PaneModel, which reads the lines kept behind
  // it.
  static QStringList PaneText(const TEventMemo& memo) {
    const QString text = memo.toPlainText();
    // Splitting an empty text would give one empty line instead of no lines.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
  }
  // The kept lines are in code page 1251 and are converted here, so that they compare with the
  // widget's text.
  static QStringList PaneModel(const TEventMemo& memo) {
    QStringList lines;
    for (const std::string& line : memo.Pane().Lines()) lines << QString::fromStdString(Cp1251ToUtf8(line));
    return lines;
  }
  // Writes the one settings file of the test, replacing an earlier one, and returns the path for
  // FormCreate. The file is closed on return, so its text is on disk before the panel reads it.
  QString WriteSettings(const QString& text) {
    const QString path = FDir.filePath(QStringLiteral("tillora.ini"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    return path;
  }

  // Takes the tones of the dialogs while the test runs; the tests here do not look at them.
  TToneRecorder FTones;
  // Gives each test a current directory of its own, so that journals written there do not carry
  // over from one test to the next.
  test::TTempCurrentDir FJournals;
  QTemporaryDir FDir;
  TfAlertMSG FAlert;
  TfQuestMSG FQuest;
};

TEST_F(PropertiesTest, ThePanelIsLaidOutWithItsButtonsInOrder) {
  TfProps fProps(FAlert, FQuest);
  fProps.show();
  EXPECT_EQ(fProps.windowTitle(), QStringLiteral("Управление регистратором"));
  EXPECT_EQ(fProps.size(), QSize(531, 254));
  // Equal limits mean that the window cannot be resized.
  EXPECT_EQ(fProps.minimumSize(), fProps.maximumSize());
  EXPECT_TRUE(fProps.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(fProps.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(fProps.mSvrEvents->height(), 89);
  EXPECT_EQ(fProps.neLines->value(), 4);
  EXPECT_EQ(fProps.dbehAmt->text(), QStringLiteral("0.00"));

  struct TButton {
    QToolButton* button;
    QToolBar* bar;
    const char* hint;
  };
  const TButton buttons[] = {
      {fProps.tbClear, fProps.tbSvrEvents, "Очистить журналы"},
      {fProps.tbContPrint, fProps.ToolBar2, "Продолжить печать"},
      {fProps.tbCancelDoc, fProps.ToolBar2, "Отменить документ"},
      {fProps.tbOpenDay, fProps.ToolBar2, "Открытие смены"},
      {fProps.tbXReport, fProps.ToolBar2, "Чтение счетчиков (X)"},
      {fProps.tbDepartReport, fProps.ToolBar2, "Отчет отделы"},
      {fProps.tbZReport, fProps.ToolBar2, "Отчет с гашением (Z)"},
      {fProps.tbFindNextDoc, fProps.ToolBar2, "Распечатать следующий документ"},
      {fProps.tbDrawer, fProps.ToolBar2, "Открыть ящик"},
  };
  // Starts below zero so that a first button at x = 0 still counts as further right.
  int lastX = -1;
  for (const TButton& b : buttons) {
    SCOPED_TRACE(b.hint);
    EXPECT_EQ(b.button->toolTip(), QString::fromUtf8(b.hint));
    EXPECT_FALSE(b.button->icon().isNull());
    EXPECT_EQ(b.button->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(b.button->size(), QSize(31, 30));
    EXPECT_TRUE(b.bar->isAncestorOf(b.button));
    // x is relative to the parent, so positions compare only within one bar; tbClear sits on the
    // other and is left out of the order.
    if (b.bar == fProps.ToolBar2) {
      EXPECT_GT(b.button->x(), lastX);
      EXPECT_LE(b.button->geometry().right(), b.bar->width()) << "off the end of its tool bar";
      lastX = b.button->x();
    }
  }
}

TEST_F(PropertiesTest, PanesKeepNoMoreLinesThanNeLines) {
  struct TCase {
    int limit;
    std::vector<std::string> added;
    QStringList kept;
  };
  // The limit counts lines shown, not calls: in the third row "3 | a\r\nb" becomes two lines,
  // which makes five, and "1" is dropped to get back to four. A limit of 0 keeps nothing, and a
  // limit of 1 keeps the newest line.
  const TCase cases[] = {
      {4, {"1", "2", "3", "4"}, {"1", "2", "3", "4"}},
      {4, {"1", "2", "3", "4", "5"}, {"2", "3", "4", "5"}},
      {4, {"1", "2", "3 | a\r\nb", "4"}, {"2", "3 | a", "b", "4"}},
      {0, {"1", "2"}, {}},
      {1, {"Новый документ (3)", "Печать (3)"}, {QStringLiteral("Печать (3)")}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.limit);
    // A new panel for each case, so both panes start empty.
    TfProps fProps(FAlert, FQuest);
    fProps.neLines->setValue(c.limit);
    for (const std::string& line : c.added) {
      AddSvrEvent(Ru(line));
      AddEcrEvent(Ru(line));
    }
    EXPECT_EQ(PaneText(*fProps.mSvrEvents), c.kept);
    EXPECT_EQ(PaneText(*fProps.mEcrEvents), c.kept);
    // The lines behind the pane must be trimmed and split like the shown text, not just the
    // widget.
    EXPECT_EQ(PaneModel(*fProps.mSvrEvents), c.kept);
  }
}

TEST_F(PropertiesTest, ControlBytesOfAPointsTextShowAsBlanks) {
  TfProps fProps(FAlert, FQuest);
  // The length is given because the text holds a NUL, at which the constructor would otherwise
  // stop: a, NUL, b, ESC, the four characters [2Jc, BEL and tab make ten bytes.
  const std::string line("a\0b\x1b[2Jc\x07\t", 10);
  AddSvrEvent(line);
  // One blank for each control byte: BEL and tab leave two at the end, and the printable rest of
  // the escape sequence stays.
  EXPECT_EQ(PaneText(*fProps.mSvrEvents), QStringList{"a b [2Jc  "});
  EXPECT_EQ(PaneModel(*fProps.mSvrEvents), QStringList{QString::fromStdString(Cp1251ToUtf8(line))})
      << "the pane's lines keep their bytes";
}

TEST_F(PropertiesTest, LoweringNeLinesTrimsAtTheNextLine) {
  TfProps fProps(FAlert, FQuest);
  for (const char* line : {"1", "2", "3", "4"}) AddSvrEvent(line);
  fProps.neLines->setValue(2);
  // Changing the limit alone removes nothing.
  EXPECT_EQ(PaneText(*fProps.mSvrEvents).size(), 4);
  // The fifth line brings the pane to five, and the trim to the new limit of two leaves "4" and
  // "5".
  AddSvrEvent("5");
  EXPECT_EQ(PaneText(*fProps.mSvrEvents), (QStringList{"4", "5"}));
}

TEST_F(PropertiesTest, TbClearEmptiesBothPanes) {
  TfProps fProps(FAlert, FQuest);
  fProps.show();
  AddSvrEvent("svr");
  AddEcrEvent("ecr");
  QTest::mouseClick(fProps.tbClear, Qt::LeftButton);
  EXPECT_TRUE(fProps.mSvrEvents->toPlainText().isEmpty());
  EXPECT_TRUE(fProps.mEcrEvents->toPlainText().isEmpty());
  // A line added after the clear has to stand alone, with nothing of the cleared text coming back.
  AddSvrEvent("again");
  EXPECT_EQ(PaneText(*fProps.mSvrEvents), QStringList{"again"});
}

TEST_F(PropertiesTest, CashierAndAmountAreReadAsTheRegisterTakesThem) {
  TfProps fProps(FAlert, FQuest);
  fProps.show();
  fProps.dbeSysOpNm->setText(QStringLiteral("Иванова"));
  EXPECT_EQ(fProps.CashierName(), Ru("Иванова"));
  // The box rounds to two decimals, and the rounded value is what counts. Raw amounts are in
  // ten-thousandths, so 1234.57 becomes 12345700, not the 12345650 of the value set.
  fProps.dbehAmt->setValue(1234.565);
  EXPECT_EQ(fProps.dbehAmt->text(), QStringLiteral("1234.57"));
  EXPECT_EQ(fProps.Amount(), TCurrency::FromRaw(12345700));
  fProps.dbehAmt->setValue(0.1);
  EXPECT_EQ(fProps.Amount(), TCurrency::FromRaw(1000));

  // Typed over, without Enter: the text as it stands counts.
  fProps.dbehAmt->selectAll();
  QTest::keyClicks(fProps.dbehAmt, "250.5");
  EXPECT_EQ(fProps.Amount(), TCurrency::FromRaw(2505000));
  // Erased: no number, and not the one that was there before.
  fProps.dbehAmt->selectAll();
  QTest::keyClick(fProps.dbehAmt, Qt::Key_Backspace);
  // An erased box throws rather than giving zero, so a caller cannot take it for an amount of
  // 0.00.
  EXPECT_THROW(fProps.Amount(), EConvertError);
}

TEST_F(PropertiesTest, TheTrayIconCarriesItsTipOnTwoLinesAndLeftClicksToggleTheWindow) {
  TTrayProps fProps(FAlert, FQuest);
  fProps.show();
  // The minimise below needs a window that is really on the screen first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&fProps));
  ASSERT_TRUE(fProps.AddTrayIcon());
  ASSERT_NE(fProps.TrayIcon(), nullptr);
  EXPECT_EQ(fProps.TrayIcon()->toolTip(), QStringLiteral("Tillora\nУправление"));
  EXPECT_FALSE(fProps.TrayIcon()->icon().isNull());

  fProps.showMinimized();
  // Waited for, because the hiding may come only when the loop runs after showMinimized returns.
  EXPECT_TRUE(QTest::qWaitFor([&] { return fProps.isHidden(); }, 2000)) << "minimise goes to the tray";

  for (auto ignored : {QSystemTrayIcon::Context, QSystemTrayIcon::DoubleClick, QSystemTrayIcon::MiddleClick}) {
    // Emitted by hand, since the offscreen platform has no notification area to click in.
    emit fProps.TrayIcon()->activated(ignored);
    EXPECT_TRUE(fProps.isHidden());
  }
  // Trigger is the plain left click: on a hidden window it shows, on a visible one it hides, as
  // the second one below checks.
  emit fProps.TrayIcon()->activated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(fProps.isVisible());
  // The window was minimised when it went to the tray, so showing it has to clear that state as
  // well.
  EXPECT_FALSE(fProps.isMinimized());
  EXPECT_TRUE(QTest::qWaitForWindowActive(&fProps, 2000)) << "brought to the front";
  emit fProps.TrayIcon()->activated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(fProps.isHidden());
}

TEST_F(PropertiesTest, WithoutATrayMinimisingLeavesAnOrdinaryWindow) {
  TfProps fProps(FAlert, FQuest);
  fProps.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&fProps));
  EXPECT_FALSE(fProps.AddTrayIcon());
  EXPECT_EQ(fProps.TrayIcon(), nullptr);
  fProps.showMinimized();
  // Gives a hide that the minimise may have posted time to run; without the wait the checks could
  // pass before it happened.
  QTest::qWait(50);
  EXPECT_TRUE(fProps.isVisible());
  EXPECT_TRUE(fProps.isMinimized());
}

// --tray, as at logon.
TEST_F(PropertiesTest, AStartForTheTrayThatServesSendsTheWindowThereOnceTheLoopRuns) {
  TTrayProps fProps(FAlert, FQuest);
  fProps.show();
  ASSERT_EQ(fProps.FormCreate(WriteSettings(kServing), TStartWindow::InTray), TStartResult::Running);
  EXPECT_TRUE(fProps.isVisible()) << "the minimise is posted, not done at once";
  ASSERT_NE(fProps.TrayIcon(), nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return fProps.isHidden(); }, 2000));
  // Going to the tray hides the window alone; the server goes on listening.
  EXPECT_TRUE(fProps.Server().Listener().Active());
}

// A start by hand: the window stays up, and the icon is there to minimise it to.
TEST_F(PropertiesTest, AStartByHandKeepsTheWindowUpWithItsTrayIcon) {
  TTrayProps fProps(FAlert, FQuest);
  fProps.show();
  ASSERT_EQ(fProps.FormCreate(WriteSettings(kServing), TStartWindow::Shown), TStartResult::Running);
  ASSERT_NE(fProps.TrayIcon(), nullptr);
  // Time for a posted minimise, if there were one, to take effect before the window is checked.
  QTest::qWait(50);
  EXPECT_TRUE(fProps.isVisible());
  EXPECT_FALSE(fProps.isMinimized());
  fProps.showMinimized();
  EXPECT_TRUE(QTest::qWaitFor([&] { return fProps.isHidden(); }, 2000)) << "minimise goes to the tray";
}

TEST_F(PropertiesTest, AStartWithoutTrayOrWithoutSettingsKeepsTheWindowUp) {
  {
    // This panel has no tray, so InTray cannot be followed: the server runs and the window stays.
    // The block destroys the panel before the second one is built.
    TfProps fProps(FAlert, FQuest);
    fProps.show();
    ASSERT_EQ(fProps.FormCreate(WriteSettings(kServing), TStartWindow::InTray), TStartResult::Running);
    QTest::qWait(50);
    EXPECT_TRUE(fProps.isVisible());
    EXPECT_FALSE(fProps.isMinimized());
  }
  // This one has a tray, but the settings are missing: the request for the tray is dropped so that
  // the window stays in front of the operator, and no icon is added.
  TTrayProps fProps(FAlert, FQuest);
  fProps.show();
  QString alert;
  // Armed before FormCreate, because the alert opens inside that call.
  WhenOpen<TfAlertMSG>([&](TfAlertMSG& d) {
    alert = d.Text->text();
    QTest::keyClick(d.windowHandle(), Qt::Key_Return);
  });
  EXPECT_EQ(fProps.FormCreate(FDir.filePath("missing.ini"), TStartWindow::InTray), TStartResult::NoSettings);
  EXPECT_EQ(alert, QStringLiteral("Tillora - Инициализация\nОтсутствует файл настроек"));
  QTest::qWait(50);
  EXPECT_TRUE(fProps.isVisible());
  EXPECT_EQ(fProps.TrayIcon(), nullptr);
}

TEST_F(PropertiesTest, TheCloseQuestionKeepsTheProgramOnEscapeAndEndsItOnEnter) {
  TTrayProps fProps(FAlert, FQuest);
  fProps.show();
  ASSERT_EQ(fProps.FormCreate(WriteSettings(kServing), TStartWindow::InTray), TStartResult::Running);
  // Start from the settled state: the posted minimise has to be over, or it could hide the window
  // again after ShowFromTray.
  ASSERT_TRUE(QTest::qWaitFor([&] { return fProps.isHidden(); }, 2000));
  fProps.ShowFromTray();
  QSignalSpy closed(&fProps, &TfProps::Closed);

  QString question;
  WhenOpen<TfQuestMSG>([&](TfQuestMSG& d) {
    question = d.Text->text();
    QTest::keyClick(d.windowHandle(), Qt::Key_Escape);
  });
  // close() returns false when the window refuses the close, which is how Escape has to come back;
  // the listener and the window then stay as they were.
  EXPECT_FALSE(fProps.close());
  EXPECT_EQ(question, QStringLiteral("Печать кассовых чеков будет недоступна!\n       Всё равно выйти ?"));
  EXPECT_TRUE(fProps.isVisible());
  EXPECT_EQ(closed.count(), 0);
  EXPECT_TRUE(fProps.Server().Listener().Active());

  WhenOpen<TfQuestMSG>([](TfQuestMSG& d) { QTest::keyClick(d.windowHandle(), Qt::Key_Return); });
  EXPECT_TRUE(fProps.close());
  EXPECT_EQ(closed.count(), 1);
  EXPECT_EQ(fProps.TrayIcon(), nullptr);
  // The confirmed close has already stopped the listener and removed the icon by the time close()
  // returns.
  EXPECT_FALSE(fProps.Server().Listener().Active());
}

TEST_F(PropertiesTest, AlertsAndQuestionsOfEveryLayerReachTheDialogs) {
  TfProps fProps(FAlert, FQuest);
  WhenOpen<TfAlertMSG>([](TfAlertMSG& d) { QTest::keyClick(d.windowHandle(), Qt::Key_Escape); });
  ShowAlertText(Ru("Ошибка ФР"));
  WhenOpen<TfQuestMSG>([](TfQuestMSG& d) { QTest::keyClick(d.windowHandle(), Qt::Key_Space); });
  EXPECT_TRUE(fnQuestMSG(Ru("Аннулировать?")));
  // The free functions above go through this operator, and it has to be the panel itself rather
  // than a copy or another front-end.
  EXPECT_EQ(&Operator(), static_cast<TOperator*>(&fProps));
}

// A front-end beside the panel that answers whatever it is offered, as a web page would.
class TAnsweringFrontEnd : public TRemoteFrontEnd {
 public:
  // Registered from here until the destructor, so it has to be constructed before the question it
  // is to answer is asked.
  explicit TAnsweringFrontEnd(TMsgResult answer) : FAnswer(answer) { AddRemoteFrontEnd(this); }
  ~TAnsweringFrontEnd() override { RemoveRemoteFrontEnd(this); }
  void AddSvrEvent(const std::string&) override {}
  void AddEcrEvent(const std::string&) override {}
  // Keeps the latest request only; a new offer replaces the one before.
  void Offer(const TOperatorRequest& request) override { FOffered = request.Id; }
  void Closed(int, TMsgResult) override {}
  int AnswerSeconds() const override { return 1; }
  // The answer must be accepted as the one that settles the request, which needs an Offer first.
  void AnswerNow() { EXPECT_TRUE(AnswerRequest(FOffered, FAnswer, {Ru("Веб-страница"), "127.0.0.1"})); }

 private:
  TMsgResult FAnswer;
  int FOffered = 0;
};

// One that answers each question as soon as the panel's dialog for it is up.
class TAnsweringAtOnce : public TAnsweringFrontEnd {
 public:
  using TAnsweringFrontEnd::TAnsweringFrontEnd;
  void Offer(const TOperatorRequest& request) override {
    // Stores the Id first, because the posted AnswerNow reads it.
    TAnsweringFrontEnd::Offer(request);
    FAsked = true;
    // Queued, since answering inside Offer would come before the panel's dialog is up. The context
    // is qApp, which does not drop the call if this object is destroyed first, so the object has
    // to live until the loop has delivered it.
    QMetaObject::invokeMethod(qApp, [this] { AnswerNow(); }, Qt::QueuedConnection);
  }
  bool Asked() const { return FAsked; }

 private:
  bool FAsked = false;
};

TEST_F(PropertiesTest, AnAnswerFromAnotherFrontEndClosesThePanelsDialog) {
  TfProps fProps(FAlert, FQuest);
  TAnsweringFrontEnd confirming(TMsgResult::Ok);
  // The action presses nothing in the dialog itself: it has to close because of the answer given
  // elsewhere, or WhenOpen fails the test.
  WhenOpen<TfQuestMSG>([&](TfQuestMSG&) { confirming.AnswerNow(); });
  EXPECT_TRUE(fnQuestMSG(Ru("Аннулировать?"))) << "the dialog closes as cancelled, the other answer counts";
  EXPECT_FALSE(FQuest.isVisible());

  // `confirming` is still registered and is offered this request too, but only this one answers,
  // so the Retry below can come from nowhere else.
  TAnsweringFrontEnd retrying(TMsgResult::Retry);
  WhenOpen<QMessageBox>([&](QMessageBox&) { retrying.AnswerNow(); });
  EXPECT_EQ(ShowMessageBox(Ru("Конец бумаги"), Ru("Ответ ФР"), TMsgButtons::RetryCancel, TMsgIcon::Warning),
            TMsgResult::Retry);
}

TEST_F(PropertiesTest, MessageBoxesAndErrorsUseThePlatformBox) {
  TfProps fProps(FAlert, FQuest);
  struct TCase {
    TMsgButtons buttons;
    QMessageBox::StandardButton pressed;
    TMsgResult result;
  };
  // The pressed button has to belong to the set in its row: box.button() returns null for one that
  // is not there, and the action clicks it unchecked.
  const TCase cases[] = {
      {TMsgButtons::YesNo, QMessageBox::No, TMsgResult::No},
      {TMsgButtons::YesNoCancel, QMessageBox::Cancel, TMsgResult::Cancel},
      {TMsgButtons::RetryCancel, QMessageBox::Retry, TMsgResult::Retry},
      {TMsgButtons::AbortRetryIgnore, QMessageBox::Ignore, TMsgResult::Ignore},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.buttons));
    WhenOpen<QMessageBox>([&](QMessageBox& box) {
      EXPECT_EQ(box.windowTitle(), QStringLiteral("Предупреждение"));
      EXPECT_EQ(box.text(), QStringLiteral("Аннулировать\nдокумент ?"));
      EXPECT_EQ(box.icon(), QMessageBox::Question);
      EXPECT_TRUE(box.windowFlags() & Qt::WindowStaysOnTopHint);
      box.button(c.pressed)->click();
    });
    // The \r\n passed here is the single \n that the action expects in the box.
    EXPECT_EQ(ShowMessageBox(Ru("Аннулировать\r\nдокумент ?"), Ru("Предупреждение"), c.buttons, TMsgIcon::Question),
              c.result);
  }
  WhenOpen<QMessageBox>([](QMessageBox& box) {
    EXPECT_EQ(box.icon(), QMessageBox::Critical);
    EXPECT_EQ(box.text(), QStringLiteral("Неверное число: 12,3,4"));
    box.button(QMessageBox::Ok)->click();
  });
  // An exception takes the same kind of box, but with the critical icon and an Ok button.
  Operator().ShowException(Ru("Неверное число: 12,3,4"));
}

// Confirms the next `count` alerts, one after another, keeping their texts.
void ConfirmAlerts(QStringList& texts, int count) {
  // Ends the chain: a count of 2 arms the first alert, whose action calls again with 1, whose
  // action calls with 0 and arms nothing. `texts` is held by reference and has to outlive the last
  // alert.
  if (count == 0) return;
  test::WhenOpen<TfAlertMSG>([&texts, count](TfAlertMSG& d) {
    texts << d.Text->text();
    QTest::keyClick(d.windowHandle(), Qt::Key_Return);
    // Only once this one is closed: the next one opens after it.
    ConfirmAlerts(texts, count - 1);
  });
}

// A receipt of the API that a stop cut off while it printed, where the register's numbering cannot
// tell (the emulated register starts again from 0): the panel lists it from the start-up on, until
// its key comes again; a recheck that ends undecided (the operator's cancel) brings it back, and
// one that the operator's answer decides takes it off for good.
TEST_F(PropertiesTest, TheOpenUncertainApiReceiptsAreListedUnderThePanes) {
  // Both panels below start on this one file, so the second takes up the ledger that the first
  // wrote.
  const QString settings = WriteSettings(kServing);
  // Submitted three times unchanged: the same key and body are what make the later submissions a
  // recheck of the first instead of a new receipt.
  TApiReceipt receipt;
  receipt.Key = "k1";
  receipt.Client = "kassa-web";
  receipt.BodyHash = "body";
  receipt.Warnings = "[]";
  receipt.Point = 3;
  {
    TfProps fProps(FAlert, FQuest);
    ASSERT_EQ(fProps.FormCreate(settings, TStartWindow::Shown), TStartResult::Running);
    EXPECT_FALSE(fProps.pnUncertain->isVisibleTo(&fProps)) << "none: nothing shown";
    // Makes the queue look busy, so the receipt stays queued and does not go to the register.
    fProps.Server().State().FPrinting = true;
    ASSERT_EQ(fProps.Server().SubmitApiReceipt(receipt).Verdict, TApiSubmitted::Queued);
    TLedger& ledger = fProps.Server().State().FLedger;
    // Marked as printing by hand, and the panel is destroyed at the end of the block with no
    // outcome recorded: this is the interrupted print that the next start finds.
    ledger.MarkPrinting(ledger.ApiRequest("k1")->Request.Id, 1);
    EXPECT_FALSE(fProps.pnUncertain->isVisibleTo(&fProps)) << "printing is not uncertain";
  }
  TfProps fProps(FAlert, FQuest);
  fProps.show();
  QStringList alerts;
  // Armed for two, because the start-up shows two alerts inside FormCreate and the second is the
  // one about uncertain receipts.
  ConfirmAlerts(alerts, 2);
  ASSERT_EQ(fProps.FormCreate(settings, TStartWindow::Shown), TStartResult::Running);
  ASSERT_EQ(alerts.size(), 2);
  EXPECT_TRUE(alerts[1].contains(QStringLiteral("Чеки API с неизвестным исходом"))) << alerts[1].toStdString();
  ASSERT_TRUE(fProps.pnUncertain->isVisible());
  ASSERT_EQ(fProps.lvUncertain->count(), 1);
  // The time of acceptance comes from the clock of the first submission, so the expected text
  // takes it from the server and checks only the format.
  const QString accepted = fProps.Server().UncertainApiReceipts().at(0).Accepted.toString("yyyy-MM-dd HH:mm:ss");
  EXPECT_EQ(fProps.lvUncertain->item(0)->text(),
            accepted + QStringLiteral(", касса 3, kassa-web: k1 — работа сервера прервана во время печати"));
  EXPECT_GT(fProps.mEcrEvents->height(), 0) << "the panes keep their room";

  // Busy again, so that the recheck waits in the queue undecided and can still be cancelled.
  fProps.Server().State().FPrinting = true;
  const TApiSubmitted again = fProps.Server().SubmitApiReceipt(receipt);
  EXPECT_TRUE(again.Recheck);
  // Queuing the recheck is enough to take the receipt off the list; it need not have run.
  EXPECT_FALSE(fProps.pnUncertain->isVisible()) << "its recheck decides it";
  EXPECT_EQ(fProps.lvUncertain->count(), 0);

  // Empties the queue with the recheck in it, so the receipt is still undecided and its row has to
  // return.
  fProps.tbCancelDoc->click();
  EXPECT_TRUE(fProps.pnUncertain->isVisible()) << "a recheck dropped before it was decided leaves it open";
  EXPECT_EQ(fProps.lvUncertain->count(), 1);

  // Once more, and printed this time: the operator, who can look at the tape, says it was.
  fProps.Server().State().FPrinting = false;
  // Set up before the submission, so that the signal cannot be missed.
  QSignalSpy ended(&fProps.Server().PrintQueue(), &TPrintQueue::ApiRequestEnded);
  // Cancel here declines printing the receipt again, which says that the tape already has it; that
  // is why the outcome below is Printed. It stays in scope until the posted answer has been
  // delivered.
  TAnsweringAtOnce declining(TMsgResult::Cancel);
  ASSERT_EQ(fProps.Server().SubmitApiReceipt(receipt).Verdict, TApiSubmitted::Queued);
  // Runs the loop in which the recheck asks its question, the posted answer arrives and the
  // request ends.
  ASSERT_TRUE(ended.wait(5000));
  // Shows that the outcome came from the operator's answer and not from the register's numbering.
  EXPECT_TRUE(declining.Asked()) << "whether to print it again";
  EXPECT_EQ(fProps.Server().State().FLedger.ApiRequest("k1")->Request.Outcome, TRequestOutcome::Printed);
  EXPECT_FALSE(fProps.pnUncertain->isVisible()) << "settled";
  EXPECT_EQ(fProps.lvUncertain->count(), 0);
}

}  // namespace
}  // namespace tillora
