/*
 * Holds the driver's Russian messages to their exact wording and line order: result codes, the
 * register's state word and the printer status. A test sets a public field, calls the matching
 * decoder and compares the text it returns or leaves in StateText or PrinterText, with the numeric
 * result beside it. No port is opened, since decoding works on the fields alone.
 */
#include <gtest/gtest.h>

#include "common/codepage.h"
#include "mercury/libmerc.h"

namespace tillora {
namespace {

// Driver texts are in code page 1251 while the expected literals here are UTF-8, so the conversion
// is applied to the actual value.
std::string Utf8(const std::string& cp1251) { return Cp1251ToUtf8(cp1251); }

TEST(MercuryResultText, KnownCodesAndTheFallback) {
  struct TCase {
    int32_t code;
    const char* text;
  };
  // The codes 0xF000 to 0xF003 have texts of their own; gaps such as 32, the negative -1 and
  // 0xFFFF share one fallback.
  const TCase cases[] = {
      {0, "Команда выполнена успешно"},
      {30, "Неверная контрольная сумма (BCC)"},
      {157, "Блокировка выполнения команды. Последний документ не напечатан. После восстановления "
            "работоспособности принтера (зарядить бумагу, опустить печатающую головку, закрыть "
            "крышку) принтер автоматически распечатывает документ и снимает блокировку."},
      {0xF000, "Не удается открыть последовательный порт ФР"},
      {0xF001, "Превышено время ожидания отклика от ФР. Вероятно, ФР выключен."},
      {0xF002, "Команда отменена пользователем вследствие ошибки печатающего устройства."},
      {0xF003, "Принят неполный пакет данных от ФР"},
      {32, "Не удается распознать ответ ФР"},
      {159, "Не удается распознать ответ ФР"},
      {-1, "Не удается распознать ответ ФР"},
      {0xFFFF, "Не удается распознать ответ ФР"},
  };
  TocMercury driver;
  for (const TCase& c : cases) {
    driver.ResultCode = c.code;
    EXPECT_EQ(Utf8(driver.ResultText()), c.text) << "code " << c.code;
  }
}

// 116 rows: every code but 0xF004 itself has a text other than the fallback.
TEST(MercuryResultText, TheTableHasItsHundredAndSixteenRows) {
  TocMercury driver;
  driver.ResultCode = TocMercury::kUnreadableAnswer;
  const std::string fallback = driver.ResultText();
  int own = 0;
  // The range runs just past both ends of 0 to 0xFFFF, so a stray row there would change the count
  // too.
  for (int32_t code = -2; code <= 0x10000; ++code) {
    driver.ResultCode = code;
    if (driver.ResultText() != fallback) ++own;
  }
  EXPECT_EQ(own, 115);
}

TEST(MercuryDecodeState, LinesFlagsAndResult) {
  struct TCase {
    int32_t word;
    const char* text;
    uint16_t result;
    bool open;
  };
  // Bits 8-9 give the document phase and bits 10-14 its type: 0x0624 reads as phase 2, type 1.
  // Type 4 (0x1000) adds no type line, and 31 (0x7C00) repeats the closed-document text. The two
  // near-end warnings in 0x0224 leave the result 0, whereas 0x0040 returns 64.
  const TCase cases[] = {
      {0x0101,
       "Смена открыта\r\nБуфер копии документа в порядке\r\nФП в порядке\r\nФП в порядке\r\n"
       "Документ открыт\r\nПродажа\r\n",
       0, true},
      {0x0040,
       "Смена закрыта\r\nБуфер копии документа в порядке\r\nФП в порядке\r\n"
       "Фискальная память исчерпана\r\nДокумент закрыт\r\nПродажа\r\n",
       64, false},
      {0x7C00,
       "Смена закрыта\r\nБуфер копии документа в порядке\r\nФП в порядке\r\nФП в порядке\r\n"
       "Документ закрыт\r\nДокумент закрыт\r\n",
       0, false},
      {0x1000,
       "Смена закрыта\r\nБуфер копии документа в порядке\r\nФП в порядке\r\nФП в порядке\r\n"
       "Документ закрыт\r\n",
       0, false},
      {0x0224 | 0x0400,
       "Смена закрыта\r\nБуфер копии документа близок к концу.\r\nФискальная память близка к концу\r\n"
       "ФП в порядке\r\nПечать итога\r\nВозврат продажи\r\n",
       0, true},
      {0x0300 | (18 << 10),
       "Смена закрыта\r\nБуфер копии документа в порядке\r\nФП в порядке\r\nФП в порядке\r\n"
       "Завершение документа\r\nВозврат продажи б/н\r\n",
       0, true},
      {0x0800 | 0x0C00,
       "Смена закрыта\r\nБуфер копии документа в порядке\r\nФП в порядке\r\nФП в порядке\r\n"
       "Документ закрыт\r\nВыплата суммы\r\n",
       0, false},
  };
  for (const TCase& c : cases) {
    TocMercury driver;
    // Starting from the opposite value proves that DecodeState sets the flag.
    driver.DocumentOpen = !c.open;
    driver.StateWord = c.word;
    EXPECT_EQ(driver.DecodeState(), c.result) << std::hex << c.word;
    EXPECT_EQ(Utf8(driver.StateText), c.text) << std::hex << c.word;
    EXPECT_EQ(driver.DocumentOpen, c.open) << std::hex << c.word;
  }
}

TEST(MercuryDecodeState, NoValidStateWordLeavesTheDocumentFlag) {
  TocMercury driver;
  driver.DocumentOpen = true;
  driver.StateWord = 0xFFFF;
  // 0xFFFF is not decoded bit by bit: it gives 255 and one text without a line break, and the flag
  // is kept.
  EXPECT_EQ(driver.DecodeState(), 255);
  EXPECT_EQ(Utf8(driver.StateText), "Неопознанная ошибка");
  EXPECT_TRUE(driver.DocumentOpen);
}

TEST(MercuryDecodePrinterStatus, Conditions) {
  struct TCase {
    int32_t status;
    const char* text;
    uint16_t result;
  };
  // 0x4C is the status with nothing to report, and the results are the bits that differ from it:
  // 0x00 gives 0x4C = 76, 0xEC gives 0xA0 = 160, 0x48 gives 4. 0xFF stands apart and returns 255,
  // not the difference 0xB3.
  const TCase cases[] = {
      {0x4C, "", 0},
      {0x00, "Технологический режим\r\nОбщая ошибка принтера.\r\nПринтер не готов.\r\n", 76},
      {0xEC, "Конец бумаги.\r\nПринтер занят или Offline.\r\n", 160},
      {0x48, "Технологический режим\r\n", 4},
      {0xFF, "Неопознанная ошибка", 255},
  };
  for (const TCase& c : cases) {
    TocMercury driver;
    driver.PrinterStatus = c.status;
    EXPECT_EQ(driver.DecodePrinterStatus(), c.result) << std::hex << c.status;
    EXPECT_EQ(Utf8(driver.PrinterText), c.text) << std::hex << c.status;
  }
}

}  // namespace
}  // namespace tillora
