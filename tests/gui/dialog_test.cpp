/*
 * Opens the alert and question dialogs modally, sends them real key and mouse events, and checks
 * the result they close with, their text and their tones. A modal call does not return until its
 * dialog is closed, so a test schedules its action with WhenOpen first and makes the call second;
 * the action then runs inside the dialog's loop and has to end it. An action that leaves the
 * dialog open fails the test after two seconds, with -1 as the result.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "common/codepage.h"
#include "gui/alert_msg.h"
#include "gui/quest_msg.h"
#include "gui/smf.h"
#include "tests/gui/gui_test_support.h"

namespace tillora {
namespace {

using test::OpenDialog;
using test::TToneRecorder;
using test::WhenOpen;

// Pairs of frequency and milliseconds, laid out as TToneRecorder stores them so that whole vectors
// compare.
const std::vector<std::pair<int, int>> kThreeTones = {{2200, 50}, {2640, 50}, {2200, 50}};

class DialogTest : public ::testing::Test {
 protected:
  // Opens `dialog` with a text, does `act` once it is up, and returns how it was closed.
  template <class D>
  int Run(D& dialog, std::function<void(D&)> act) {
    // Has to come before the modal call: the zero timer set here fires once ShowModalText runs its
    // loop, and after that call there would be no open dialog left to act on.
    WhenOpen<D>(std::move(act));
    return dialog.ShowModalText(QStringLiteral("Проверка"));
  }

  // Through the window, as the platform delivers it: the widget under the point gets it.
  static void Press(QDialog& dialog, Qt::MouseButton button, const QPoint& position) {
    // The position is in the dialog's own coordinates, so callers map a child's point to the
    // dialog first.
    QTest::mouseClick(dialog.windowHandle(), button, {}, position);
  }
  static void Key(QDialog& dialog, Qt::Key key) { QTest::keyClick(dialog.windowHandle(), key); }

  // Declared before the dialogs, so its hook is in place before they are constructed and goes only
  // after they are destroyed.
  TToneRecorder FTones;
  TfAlertMSG FAlert;
  TfQuestMSG FQuest;
};

TEST_F(DialogTest, KeysCloseTheAlertWithConfirmAndTheQuestionAsTabled) {
  struct TCase {
    const char* name;
    Qt::Key key;
    int alert;
    int question;
  };
  // Escape is the row that tells the two apart: the alert still ends Accepted, the question
  // Rejected.
  const TCase cases[] = {
      {"Return", Qt::Key_Return, QDialog::Accepted, QDialog::Accepted},
      {"Enter", Qt::Key_Enter, QDialog::Accepted, QDialog::Accepted},
      {"Space", Qt::Key_Space, QDialog::Accepted, QDialog::Accepted},
      {"Escape", Qt::Key_Escape, QDialog::Accepted, QDialog::Rejected},
  };
  // The same two dialog objects serve every call, hidden in between.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run<TfAlertMSG>(FAlert, [&](TfAlertMSG& d) { Key(d, c.key); }), c.alert);
    EXPECT_EQ(Run<TfQuestMSG>(FQuest, [&](TfQuestMSG& d) { Key(d, c.key); }), c.question);
    // Each must be hidden again here, because the next round opens the same object.
    EXPECT_TRUE(FAlert.isHidden());
    EXPECT_TRUE(FQuest.isHidden());
  }
}

TEST_F(DialogTest, OtherKeysLeaveTheDialogOpen) {
  EXPECT_EQ(Run<TfQuestMSG>(FQuest,
                            [](TfQuestMSG& d) {
                              Key(d, Qt::Key_A);
                              Key(d, Qt::Key_Tab);
                              // Checked before Escape: the result alone would not show which key
                              // closed the dialog.
                              EXPECT_TRUE(d.isVisible());
                              Key(d, Qt::Key_Escape);
                            }),
            QDialog::Rejected);
}

TEST_F(DialogTest, AnyMouseButtonOnAShapeCountsAndSoDoesItsCaption) {
  struct TCase {
    const char* what;
    Qt::MouseButton button;
    std::function<QWidget*(TfQuestMSG&)> target;
    int result;
  };
  // The numbers cross: Label1 lies inside Shape2 and so rejects, Label2 lies inside Shape1 and so
  // accepts.
  const TCase cases[] = {
      {"left on Shape1", Qt::LeftButton, [](TfQuestMSG& d) { return d.Shape1; }, QDialog::Accepted},
      {"right on Shape1", Qt::RightButton, [](TfQuestMSG& d) { return d.Shape1; }, QDialog::Accepted},
      {"right on Shape2", Qt::RightButton, [](TfQuestMSG& d) { return d.Shape2; }, QDialog::Rejected},
      {"middle on Shape2", Qt::MiddleButton, [](TfQuestMSG& d) { return d.Shape2; }, QDialog::Rejected},
      {"left on Label1, inside Shape2", Qt::LeftButton, [](TfQuestMSG& d) { return d.Label1; }, QDialog::Rejected},
      {"left on Label2, inside Shape1", Qt::LeftButton, [](TfQuestMSG& d) { return d.Label2; }, QDialog::Accepted},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Run<TfQuestMSG>(FQuest,
                              [&](TfQuestMSG& d) {
                                QWidget* target = c.target(d);
                                // The centre is taken in the target's coordinates and mapped to
                                // the dialog's, so the click lands on whatever widget really lies
                                // there, caption or shape.
                                Press(d, c.button, target->mapTo(&d, target->rect().center()));
                              }),
              c.result);
  }
  EXPECT_EQ(Run<TfAlertMSG>(FAlert,
                            [](TfAlertMSG& d) {
                              // geometry() is relative to the parent, which makes this a window
                              // position only while Shape1 is a direct child of the dialog.
                              Press(d, Qt::RightButton, d.Shape1->geometry().center());
                            }),
            QDialog::Accepted);
}

TEST_F(DialogTest, AMouseButtonBesideTheShapesDoesNothing) {
  EXPECT_EQ(Run<TfQuestMSG>(FQuest,
                            [](TfQuestMSG& d) {
                              // The point has to stay clear of both shapes if the layout changes.
                              // A hit on Shape1 would end Accepted, just as the Return below does,
                              // so it is the visibility check that shows the clicks did nothing.
                              Press(d, Qt::LeftButton, QPoint(5, 200));
                              Press(d, Qt::LeftButton, d.Text->geometry().center());
                              EXPECT_TRUE(d.isVisible());
                              Key(d, Qt::Key_Return);
                            }),
            QDialog::Accepted);
}

TEST_F(DialogTest, TheBorderCloseBoxCancels) {
  EXPECT_EQ(Run<TfQuestMSG>(FQuest, [](TfQuestMSG& d) { d.close(); }), QDialog::Rejected);
  EXPECT_TRUE(FQuest.isHidden());
  // Ask returns a bool, and a close by the border has to come out of it as a refusal.
  WhenOpen<TfQuestMSG>([](TfQuestMSG& d) { d.close(); });
  EXPECT_FALSE(FQuest.Ask(Ru("Выйти?")));
}

TEST_F(DialogTest, ThreeTonesSoundOnActivationAndRepeatUntilTheDialogCloses) {
  // Shortened from three seconds so that the repeats fit into the test.
  FQuest.Timer1->setInterval(30);
  std::vector<std::pair<int, int>> whileOpen;
  Run<TfQuestMSG>(FQuest, [&](TfQuestMSG& d) {
    // Equality allows just the three tones of the activation, so this has to run before the first
    // repeat.
    EXPECT_EQ(FTones.Tones, kThreeTones);
    // Nine tones are the activation's three and two repeats.
    EXPECT_TRUE(QTest::qWaitFor([&] { return FTones.Tones.size() >= 9; }, 2000));
    // Copied before Escape, so the checks after the call see just what sounded while the dialog
    // was up.
    whileOpen = FTones.Tones;
    Key(d, Qt::Key_Escape);
  });
  ASSERT_GE(whileOpen.size(), 9u);
  // Groups must follow each other whole: tone 3 is 2200 again, tone 4 is 2640.
  for (size_t i = 0; i < whileOpen.size(); ++i) EXPECT_EQ(whileOpen[i], kThreeTones[i % 3]) << i;
  EXPECT_FALSE(FQuest.Timer1->isActive());
  const size_t afterClose = FTones.Tones.size();
  // Four intervals of 30 ms: a timer still running would have added tones by then.
  QTest::qWait(120);
  EXPECT_EQ(FTones.Tones.size(), afterClose);
}

TEST_F(DialogTest, TheRealIntervalIsThreeSeconds) {
  EXPECT_EQ(TfAlertMSG().Timer1->interval(), 3000);
  EXPECT_EQ(TfQuestMSG().Timer1->interval(), 3000);
}

TEST_F(DialogTest, TheTextShowsAsCyrillicWithItsLineBreaks) {
  WhenOpen<TfAlertMSG>([](TfAlertMSG& d) {
    // The text goes in with \r\n and has to show with \n alone.
    EXPECT_EQ(d.Text->text(), QStringLiteral("Tillora - Инициализация\nОтсутствует файл настроек"));
    Key(d, Qt::Key_Return);
  });
  FAlert.ShowText(Ru("Tillora - Инициализация\r\nОтсутствует файл настроек"));
}

// An alert raised from an event handled inside the loop of an open alert (a register error
// during a print, while a start-up alert waits) comes up in a second instance above it.
TEST_F(DialogTest, ASecondAlertWhileOneIsOpenIsShownToo) {
  std::vector<QString> shown;
  WhenOpen<TfAlertMSG>([&](TfAlertMSG& first) {
    shown.push_back(first.Text->text());
    // Passing &first as `besides` makes OpenDialog skip the alert already up, which is visible and
    // of the same type.
    WhenOpen<TfAlertMSG>(
        [&](TfAlertMSG& second) {
          shown.push_back(second.Text->text());
          EXPECT_TRUE(first.isVisible());
          Key(second, Qt::Key_Return);
        },
        &first);
    // Blocks until the second alert is closed, inside the action of the first, so the next line
    // shows that closing the one left the other open.
    first.ShowText(Ru("Второе"));
    EXPECT_TRUE(first.isVisible());
    Key(first, Qt::Key_Return);
  });
  FAlert.ShowText(Ru("Первое"));
  EXPECT_EQ(shown, (std::vector<QString>{QStringLiteral("Первое"), QStringLiteral("Второе")}));
  EXPECT_EQ(OpenDialog<TfAlertMSG>(), nullptr);
}

TEST_F(DialogTest, TheHiddenFormShowsTheSameAlert) {
  // The form is handed the fixture's alert and must show that very object; an instance of its own
  // would fail the address check below.
  TsfMF sfMF(FAlert);
  WhenOpen<TfAlertMSG>([&](TfAlertMSG& d) {
    EXPECT_EQ(&d, &FAlert);
    EXPECT_EQ(d.Text->text(), QStringLiteral("Ошибка ФР"));
    Key(d, Qt::Key_Escape);
  });
  sfMF.ShowAlertText(Ru("Ошибка ФР"));
  EXPECT_TRUE(sfMF.isHidden());
}

}  // namespace
}  // namespace tillora
