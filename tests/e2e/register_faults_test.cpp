// A misbehaving Mercury register: mercury-sim with a fault schedule, the real server and points.
// Each fault ends in the result code and alert the driver documents, never in a hang, and once
// the register behaves again the next receipt prints and its point gets the number.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include "tests/e2e/processes.h"

namespace tillora {
namespace {

// A title, a text line (a printer pass-through), two sales (S requests after the title), the
// closing with the number and the drawer, a cut.
const char* const kReceipt =
    "point 1\ntext | Магазин\nsale | Молоко | 2 | 10.00 | dept 1 | tax 1\nsale | Хлеб | 1 | 5.50 | dept 1 | tax 1\n"
    "close | Наличные | pay 0 | tax 1\ncut\n";
const char* const kNextReceipt = "point 2\nsale | Чай | 1 | 3.00\nclose | Наличные\n";

// The driver's texts of its own result codes, after the code and the operation's tag.
const char* const kNoAnswer = "Превышено время ожидания отклика от ФР. Вероятно, ФР выключен.";

struct TFaultCase {
  const char* name;
  QStringList fault;       // the sim's --fault entries
  std::string alert;       // the alert the fault ends in; empty: none at all
  QString question;        // a question the operator is asked, answered with `answer`
  QByteArray answer;
  bool faultyReceiptPrints;  // its point still gets a number of a closed document
};

void PrintTo(const TFaultCase& c, std::ostream* os) { *os << c.name; }

QStringList Faults(const QStringList& entries) {
  QStringList options;
  for (const QString& entry : entries) options << "--fault" << entry;
  return options;
}

class RegisterFault : public ::testing::TestWithParam<TFaultCase> {
 protected:
  QString Receipt(const std::string& name, const std::string& text) {
    QString path = FDir.filePath(QString::fromStdString(name));
    std::ofstream(path.toStdString()) << text;
    return path;
  }
  QStringList Point(quint16 port, const std::string& name, const std::string& text) {
    return {"--port", QString::number(port), "--wait", "15", Receipt(name, text)};
  }
  std::string Settings() const {
    return "[Local]\nPort=0\n[FRCash]\nType=MercuryVCL\nBaud=6\nPort=" + Link().toStdString() + "\n";
  }
  QString Link() const { return FDir.filePath("ttyMercury"); }
  QString Tape() const { return FDir.filePath("tape.txt"); }

  QTemporaryDir FDir;
};

TEST_P(RegisterFault, EndsInItsResultAndTheNextReceiptPrints) {
  const TFaultCase& c = GetParam();
  TSimProcess sim(Link(), Tape(), 0, Faults(c.fault));
  TConsoleProcess server(Settings());
  quint16 port = server.Port();
  ASSERT_NE(port, 0);

  QElapsedTimer clock;
  clock.start();
  TPointProcess faulty(Point(port, "one.txt", kReceipt));
  if (!c.question.isEmpty()) {
    ASSERT_TRUE(server.Printed("[question] " + c.question)) << server.Output().toStdString();
    server.Type(c.answer + "\n");
  }
  // The point tool exits 1 for a receipt answered 0 (not printed).
  EXPECT_EQ(faulty.Finish(), c.faultyReceiptPrints ? 0 : 1) << faulty.Output().toStdString() << server.Output().toStdString();
  std::cout << c.name << ": the receipt's answer after " << clock.elapsed() << " ms\n";
  if (c.faultyReceiptPrints)
    EXPECT_GT(faulty.DocumentNumber().value_or(0), 0);
  else
    EXPECT_EQ(faulty.DocumentNumber(), 0) << "stopped at the fault, before any sale went through";
  QString shown = server.Output();
  if (c.alert.empty())
    EXPECT_FALSE(shown.contains("[alert]")) << shown.toStdString();
  else
    EXPECT_TRUE(shown.contains(QString::fromStdString("[alert] " + c.alert))) << shown.toStdString();

  // The register behaves again: after a hang-up that is once its line is back at the link.
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(Link()); }, 5000));
  TPointProcess next(Point(port, "two.txt", kNextReceipt));
  // A receipt broken off by the fault left its document open on the register: the operator is
  // asked to cancel it before the next one starts, and declines printing the old one again.
  const bool leftOpen = !c.faultyReceiptPrints;
  if (leftOpen) {
    ASSERT_TRUE(server.Printed("[question] Печать нового документа невозможна.")) << server.Output().toStdString();
    server.Type("ok\n");
    ASSERT_TRUE(server.Printed("[question] Напечатать документ заново ?")) << server.Output().toStdString();
    server.Type("cancel\n");
  }
  EXPECT_EQ(next.Finish(), 0) << next.Output().toStdString() << server.Output().toStdString();
  EXPECT_GT(next.DocumentNumber().value_or(0), 0);
  EXPECT_NE(ReadFile(Tape()).find("Чай"), std::string::npos) << ReadFile(Tape());
  EXPECT_EQ(server.Output().count("[question]"), (c.question.isEmpty() ? 0 : 1) + (leftOpen ? 2 : 0))
      << server.Output().toStdString();
  EXPECT_FALSE(server.Output().contains("[error]")) << server.Output().toStdString();
}

const std::string kSale = ":: Sale ::";

INSTANTIATE_TEST_SUITE_P(
    Kinds, RegisterFault,
    ::testing::Values(
        // The failed status query is reported; the state it last had decides, so the receipt prints.
        TFaultCase{"SilentStatusQuery", {"silent,on=J,count=1"}, std::string("61441:: CheckFRState ::") + kNoAnswer,
                   "", "", true},
        TFaultCase{"SilentSale", {"silent,on=S,after=1,count=1"}, "61441" + kSale + kNoAnswer, "", "", false},
        TFaultCase{"DroppedAnswerEnd", {"drop,on=S,after=1,count=1"}, "61443" + kSale + "Принят неполный пакет данных от ФР",
                   "", "", false},
        TFaultCase{"GarbledResult", {"garble,on=S,after=1,count=1"}, "61444" + kSale + "Не удается распознать ответ ФР",
                   "", "", false},
        // The driver reads no checksum of an answer: every answer is taken as it reads.
        TFaultCase{"WrongChecksumOnEveryAnswer", {"checksum"}, "", "", "", true},
        TFaultCase{"AnswerLateWithinTheTimeOut", {"delay,on=S,after=1,count=1,ms=1500"}, "", "", "", true},
        TFaultCase{"AnswerLaterThanTheTimeOut", {"delay,on=S,after=1,count=1,ms=2600"}, "61441" + kSale + kNoAnswer,
                   "", "", false},
        // Acknowledge bytes keep the exchange waiting past its 2000 ms, and the answer that follows counts.
        TFaultCase{"AcknowledgeFloodThenTheAnswer", {"flood,on=S,after=1,count=1,ms=3000"}, "", "", "", true},
        TFaultCase{"PrinterAlarmContinued", {"alarm,on=S,after=1,count=1"}, "", "0x6C: Конец бумаги.", "retry", true},
        TFaultCase{"PrinterAlarmCancelled", {"alarm,on=S,after=1,count=1"},
                   "61442" + kSale + "Команда отменена пользователем вследствие ошибки печатающего устройства.",
                   "0x6C: Конец бумаги.", "cancel", false},
        // A register at work raises the alarm in the same write right behind an acknowledge byte.
        TFaultCase{"AlarmBehindAnAcknowledgeContinued", {"ackalarm,on=S,after=1,count=1"}, "", "0x6C: Конец бумаги.",
                   "retry", true},
        TFaultCase{"AlarmBehindAnAcknowledgeCancelled", {"ackalarm,on=S,after=1,count=1"},
                   "61442" + kSale + "Команда отменена пользователем вследствие ошибки печатающего устройства.",
                   "0x6C: Конец бумаги.", "cancel", false},
        // The line goes away mid-receipt and comes back on a new pseudo-terminal at the same path.
        TFaultCase{"HangUpAndBack", {"hangup,on=S,after=1,count=1,ms=300"}, "61441" + kSale + kNoAnswer, "", "",
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tillora
