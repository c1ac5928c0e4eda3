/*
 * Checks which language the standard buttons of a message box appear in after a Qt translation is
 * installed for a locale. Each test installs one, then has ButtonTexts open a real box, collect
 * its captions and dismiss it. The fixture's destructor removes the translation again.
 */
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>

#include "common/codepage.h"
#include "common/operator.h"
#include "gui/alert_msg.h"
#include "gui/properties.h"
#include "gui/qt_translation.h"
#include "gui/quest_msg.h"
#include "tests/gui/gui_test_support.h"

namespace tillora {
namespace {

using test::WhenOpen;

// The texts of a message box's buttons, without their keyboard marks, in the box's order.
QStringList ButtonTexts(TMsgButtons buttons) {
  QStringList texts;
  WhenOpen<QMessageBox>([&](QMessageBox& box) {
    for (QAbstractButton* button : box.buttons()) texts << button->text().remove('&');
    // Sorted by code point, so expected lists don't depend on the platform's button layout: Latin
    // "OK" comes before Cyrillic "Отмена".
    texts.sort();
    // A YesNo box has no Cancel, so No is clicked there; RetryCancel and OkCancel take Cancel.
    box.button(box.standardButtons() & QMessageBox::Cancel ? QMessageBox::Cancel : QMessageBox::No)->click();
  });
  ShowMessageBox(Ru("ФР: нет бумаги. Повторить?"), Ru("Ответ ФР"), buttons, TMsgIcon::Warning);
  return texts;
}

class QtTranslationTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT ends the test early, so Russian texts don't carry over into the next
  // test.
  ~QtTranslationTest() override { RemoveQtTranslation(); }
  TfAlertMSG FAlert;
  TfQuestMSG FQuest;
  // Declared last because it is constructed from the two dialogs above and is destroyed before
  // them.
  TfProps FProps{FAlert, FQuest};
};

TEST_F(QtTranslationTest, TheRegistersQuestionsHaveRussianButtonsOnARussianSystem) {
  ASSERT_TRUE(InstallQtTranslation(QLocale("ru_RU"))) << "Qt's Russian translation (qt6-translations-l10n)";
  EXPECT_EQ(ButtonTexts(TMsgButtons::RetryCancel), (QStringList{"Отмена", "Повторить"})) << "the printer alarm";
  EXPECT_EQ(ButtonTexts(TMsgButtons::OkCancel), (QStringList{"OK", "Отмена"}));
  EXPECT_EQ(ButtonTexts(TMsgButtons::YesNo), (QStringList{"Да", "Нет"}));
}

TEST_F(QtTranslationTest, OtherLanguagesKeepQtsOwnTexts) {
  InstallQtTranslation(QLocale("en_US"));
  EXPECT_EQ(ButtonTexts(TMsgButtons::RetryCancel), (QStringList{"Cancel", "Retry"}));
}

}  // namespace
}  // namespace tillora
