#include <gtest/gtest.h>

#include <cstdlib>

#include <QDir>
#include <QTest>

#include "common/codepage.h"
#include "gui/properties.h"
#include "tests/gui/gui_test_support.h"

namespace tillora {
namespace {

// Renders the panel and both dialogs with typical Russian texts into the build folder, so that
// they can be looked at; each test checks the texts and colours on the picture that the operator
// depends on.
class ScreenshotTest : public ::testing::Test {
 protected:
  static QImage Save(QWidget& widget, const QString& name) {
    widget.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&widget));
    const QImage image = widget.grab().toImage();
    EXPECT_TRUE(QDir().mkpath(TILLORA_SCREENSHOT_DIR));
    const QString path = QStringLiteral(TILLORA_SCREENSHOT_DIR "/") + name;
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    EXPECT_GT(Colours(image), 20) << "a picture with hardly any content: " << path.toStdString();
    return image;
  }
  // The pixels inside region within 48 of colour in each channel.
  static int PixelsLike(const QImage& image, const QRect& region, const QColor& colour) {
    int count = 0;
    const QRect inside = region.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
      for (int x = inside.left(); x <= inside.right(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        if (std::abs(pixel.red() - colour.red()) <= 48 && std::abs(pixel.green() - colour.green()) <= 48 &&
            std::abs(pixel.blue() - colour.blue()) <= 48)
          ++count;
      }
    return count;
  }
  // Where a child widget lies on its window's picture.
  static QRect Area(const QWidget& window, const QWidget& child) {
    return QRect(child.mapTo(&window, QPoint(0, 0)), child.size());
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
  const QImage image = Save(fProps, QStringLiteral("main-window.png"));
  EXPECT_EQ(image.size(), fProps.size());
  const QString svr = fProps.mSvrEvents->toPlainText();
  const QString ecr = fProps.mEcrEvents->toPlainText();
  EXPECT_TRUE(svr.contains(QStringLiteral("Хлеб пшеничный"))) << svr.toStdString();
  EXPECT_TRUE(svr.endsWith(QStringLiteral("PrintRequest from 2"))) << svr.toStdString();
  EXPECT_TRUE(ecr.contains(QStringLiteral("Закрыть чек: Наличные(223.90)"))) << ecr.toStdString();
  // The lines are drawn, in black, in both panes.
  EXPECT_GT(PixelsLike(image, Area(fProps, *fProps.mSvrEvents), Qt::black), 200);
  EXPECT_GT(PixelsLike(image, Area(fProps, *fProps.mEcrEvents), Qt::black), 200);
}

TEST_F(ScreenshotTest, AlertDialog) {
  FAlert.Text->setText(
      QStringLiteral("103:: Sale ::Нет бумаги.\nЗаправьте чековую ленту и нажмите «Продолжить печать»."));
  const QImage image = Save(FAlert, QStringLiteral("alert-dialog.png"));
  // The pale yellow of the alert, its message in navy, the yellow frame that confirms it.
  EXPECT_EQ(PixelsLike(image, QRect(image.width() - 50, 0, 50, 6), QColor(255, 250, 228)), 300);
  EXPECT_GT(PixelsLike(image, Area(FAlert, *FAlert.Text), QColor(0, 0, 128)), 200);
  EXPECT_GT(PixelsLike(image, Area(FAlert, *FAlert.Shape1), Qt::yellow), 200);
  EXPECT_EQ(FAlert.Label2->text(), QStringLiteral("Продолжить выполнение"));
  EXPECT_GT(PixelsLike(image, Area(FAlert, *FAlert.Label2), QColor(128, 128, 0)), 100);
}

TEST_F(ScreenshotTest, QuestionDialog) {
  FQuest.Text->setText(QStringLiteral("Печать кассовых чеков будет недоступна!\n       Всё равно выйти ?"));
  const QImage image = Save(FQuest, QStringLiteral("question-dialog.png"));
  // The pale blue of the question, its message in navy, and both navy frames with their words.
  EXPECT_EQ(PixelsLike(image, QRect(image.width() - 50, 0, 50, 6), QColor(240, 246, 255)), 300);
  EXPECT_GT(PixelsLike(image, Area(FQuest, *FQuest.Text), QColor(0, 0, 128)), 200);
  EXPECT_GT(PixelsLike(image, Area(FQuest, *FQuest.Shape1), QColor(0, 0, 128)), 200);
  EXPECT_GT(PixelsLike(image, Area(FQuest, *FQuest.Shape2), QColor(0, 0, 128)), 200);
  EXPECT_EQ(FQuest.Label2->text(), QStringLiteral("Продолжить"));
  EXPECT_EQ(FQuest.Label1->text(), QStringLiteral("Отмена"));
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
  // Nine different pictures, each drawn: none left empty, none standing in for another.
  QSet<QByteArray> drawn;
  for (TButtonPicture picture : pictures) {
    const QImage icon = ButtonIcon(picture).pixmap(24, 24).toImage();
    EXPECT_GT(Colours(icon), 3);
    drawn.insert(QByteArray(reinterpret_cast<const char*>(icon.constBits()), static_cast<int>(icon.sizeInBytes())));
  }
  EXPECT_EQ(drawn.size(), 9);
  auto* application = new QLabel(&strip);
  application->setPixmap(ApplicationIcon().pixmap(48, 48));
  application->setGeometry(x, 34, 48, 48);
  Save(strip, QStringLiteral("button-icons.png"));
}

}  // namespace
}  // namespace tillora
