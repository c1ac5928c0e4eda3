#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

#include "codepage.h"
#include "gui_test_support.h"
#include "properties.h"

namespace tillora {
namespace {

// Renders the panel and both dialogs with typical Russian texts into the build folder, so that
// they can be looked at; the test checks that every picture was written and is not blank.
class ScreenshotTest : public ::testing::Test {
 protected:
  static void Save(QWidget& widget, const QString& name) {
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    const QImage image = widget.grab().toImage();
    ASSERT_TRUE(QDir().mkpath(TILLORA_SCREENSHOT_DIR));
    const QString path = QStringLiteral(TILLORA_SCREENSHOT_DIR "/") + name;
    ASSERT_TRUE(image.save(path)) << path.toStdString();
    EXPECT_GT(Colours(image), 20) << "a picture with hardly any content: " << path.toStdString();
  }
  static int Colours(const QImage& image) {
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 2)
      for (int x = 0; x < image.width(); x += 2) seen.insert(image.pixel(x, y));
    return static_cast<int>(seen.size());
  }

  test::TToneRecorder FTones;
  TfAlertMSG FAlert;
  TfQuestMSG FQuest;
};

TEST_F(ScreenshotTest, MainWindow) {
  TfProps fProps(FAlert, FQuest);
  fProps.neLines->setValue(6);
  fProps.dbeSysOpNm->setText(QStringLiteral("Иванова Н."));
  fProps.dbehAmt->setValue(1500);
  // What the panes show while a point's receipt prints.
  for (const char* line : {"Connected:192.168.1.21", "NewDocument from 2",
                           "Команда #2 (2) :: Хлеб пшеничный Отд: 1 НГ: 1.00 Кол: 1.000 Цена: 45.90",
                           "Команда #2 (2) :: Молоко 3,2% Отд: 1 НГ: 1.00 Кол: 2.000 Цена: 89.00",
                           "Команда #4 (2) :: Наличные Отд: 0 НГ: 1.00 Кол: 0.000 Цена: 0.00", "PrintRequest from 2"})
    AddSvrEvent(Ru(line));
  for (const char* line : {"Запрос на печать очереди (2)", "Продажа: Хлеб пшеничный", "Продажа: Молоко 3,2%",
                           "Закрыть чек: Наличные(223.90)", "Отрезка "})
    AddEcrEvent(Ru(line));
  Save(fProps, QStringLiteral("main-window.png"));
}

TEST_F(ScreenshotTest, AlertDialog) {
  FAlert.Text->setText(
      QStringLiteral("103:: Sale ::Нет бумаги.\nЗаправьте чековую ленту и нажмите «Продолжить печать»."));
  Save(FAlert, QStringLiteral("alert-dialog.png"));
}

TEST_F(ScreenshotTest, QuestionDialog) {
  FQuest.Text->setText(QStringLiteral("Печать кассовых чеков будет недоступна!\n       Всё равно выйти ?"));
  Save(FQuest, QStringLiteral("question-dialog.png"));
}

// The button icons side by side, at the size of the panel and at double size.
TEST_F(ScreenshotTest, ButtonIcons) {
  QWidget strip;
  strip.setFixedSize(9 * 56 + 56, 88);
  strip.setAutoFillBackground(true);
  const TButtonPicture pictures[] = {TButtonPicture::Clear,       TButtonPicture::ContPrint,  TButtonPicture::CancelDoc,
                                     TButtonPicture::OpenDay,     TButtonPicture::XReport,    TButtonPicture::DepartReport,
                                     TButtonPicture::ZReport,     TButtonPicture::FindNextDoc, TButtonPicture::Drawer};
  int x = 4;
  for (TButtonPicture picture : pictures) {
    auto* small = new QLabel(&strip);
    small->setPixmap(ButtonIcon(picture).pixmap(24, 24));
    small->setGeometry(x + 12, 4, 24, 24);
    auto* large = new QLabel(&strip);
    large->setPixmap(ButtonIcon(picture).pixmap(48, 48));
    large->setGeometry(x, 34, 48, 48);
    x += 56;
  }
  auto* application = new QLabel(&strip);
  application->setPixmap(ApplicationIcon().pixmap(48, 48));
  application->setGeometry(x, 34, 48, 48);
  Save(strip, QStringLiteral("button-icons.png"));
}

}  // namespace
}  // namespace tillora
