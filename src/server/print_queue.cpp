#include "print_queue.h"

#include "app_exception.h"
#include "codepage.h"
#include "convert_error.h"
#include "journal.h"
#include "number_format.h"
#include "operator.h"
#include "platform.h"
#include "sequipment.h"
#include "server_texts.h"

namespace tillora {
namespace {

const char* const kResultCheck = "CancelPreviousDocument";
constexpr uint16_t kResultCheckDelay = 100;
constexpr int32_t kSaleReceipt = 0;
constexpr int32_t kReturnReceipt = 1;

void ToOut(const std::string& text) { WriteAdvancedLogFile(kOutJournal, text); }

// The queue keeps points as digits.
std::string InParens(char point) { return tillora::InParens(point - '0'); }

std::string SaleOrReturnText(const char* what, char point, const TDocLine& line) {
  return what + InParens(point) + " " + line.LineText + " (" + Ru(" Отд: ") + std::to_string(line.Department) +
         Ru(" НГ: ") + std::to_string(line.TaxGroup) + Ru(" Кол: ") + FormatFloat(",0.000", line.Quantity) +
         Ru(" Цена: ") + FormatFloat(",0.00", line.Price) + ")";
}

}  // namespace

TPrintQueue::TPrintQueue(TServerState& state, TPrinterHolder& printer, QObject* parent)
    : QObject(parent), FState(state), FHolder(printer) {
  FNextDoc.setSingleShot(true);
  FNextDoc.setInterval(kNextDocumentDelay);
  connect(&FNextDoc, &QTimer::timeout, this, [this] {
    try {
      tmNextDocTimer();
    } catch (const std::exception& e) {
      AppException(SenderText("TTimer", "tmNextDoc", {"fProps", ""}), e);
    }
  });
}

void TPrintQueue::PrintStartOnRequest(const std::shared_ptr<TPointLink>& link, int point) {
  if (FState.FPrinting || !FHolder.Get()) return;
  ToOut(Ru("Инициализация печати") + InParens(static_cast<char>('0' + point)));
  PrintQueue();
  const std::string number = std::to_string(FState.FDocNumber);
  if (link->Connected()) return link->Send(number);
  const std::string text = Ru("Номер документа (") + number +
                           Ru(") не может быть передан вызывающему модулю, поскольку не указан параметр KeepAlive");
  pAlertMSG(text);
  WriteAdvancedLogFile(kInJournal, text);
}

void TPrintQueue::tbFindNextDocClick() {
  if (FState.FPrintQueue.empty()) return AddEcrEvent(Ru("Нет больше данных для печати"));
  PrintQueue();
}

void TPrintQueue::tmNextDocTimer() {
  FNextDoc.stop();
  // A document that started meanwhile (a point's request within the 500 ms) is the one at the
  // head: printing it a second time inside its own walk would print it twice. Its walk starts
  // the timer again when it ends.
  if (FState.FPrinting || !FHolder.Get()) return;
  PrintQueue();
}

void TPrintQueue::DropQueue(const std::string& reason) {
  // Every request that will not be printed says so in "In", so that nothing accepted is lost
  // without a trace.
  for (char point : FState.FPrintQueue)
    WriteAdvancedLogFile(kInJournal, Ru("Запрос печати") + InParens(point) + Ru(" не выполнен: ") + reason);
  FCounts.Dropped += FState.FPrintQueue.size();
  FState.ClearQueue();
  ++FQueueGeneration;
}

void TPrintQueue::CancelAll(const std::string& paneText) {
  AddEcrEvent(paneText);
  FState.FPrinting = false;
  DropQueue(paneText);
}

void TPrintQueue::PrintQueue() {
  TVariantPrint* printer = FHolder.Get();
  if (!printer) return;
  TPrinterHolder::TUse use = FHolder.Use();
  Walk(*printer);
}

void TPrintQueue::Walk(TVariantPrint& printer) {
  FState.FPrinting = true;
  AddEcrEvent(Ru("Запрос на печать очереди (") + FState.FPrintQueue + ")");
  if (FState.FPrintQueue.empty()) {
    AddEcrEvent(Ru("Нет больше данных для печати"));
    ToOut(Ru("Печать документа: Нет больше данных для печати"));
    FState.FPrinting = false;
    return;
  }
  if (!printer.CheckFRState()) {
    ToOut(Ru("Проблема с печатью. Отменено пользователем."));
    return CancelAll(Ru("Проблема с печатью. Отменено пользователем."));
  }
  if (!printer.CheckAdvMode(kResultCheckDelay, kResultCheck)) return;

  TCurrency total;
  const char point = FState.FPrintQueue.front();
  const uint64_t generation = FQueueGeneration;
  // The head request's document, copied: a batch for the same point or the operator's cancel may
  // replace the buffer mid-walk.
  const std::vector<TDocLine> lines = FState.HeadDocument();
  TitleForMercuryKinds(printer, lines);
  bool allLinesPrinted = true;
  for (const TDocLine& line : lines) {
    const bool printed = PrintLine(printer, line, point, total);
    NoteLineResult(printed);
    if (!printed) {
      allLinesPrinted = false;
      break;
    }
    ProcessMessages();
    if (!printer.CheckAdvMode(kResultCheckDelay, kResultCheck)) {
      ToOut("Cancelled. FRState: " + printer.DriverText("ResultCodeDescription") + "/" +
            printer.DriverText("ECRModeDescription") + "/" + printer.DriverText("ECRAdvancedModeDescription"));
      return CancelAll(Ru("Проблема с печатью. Отменено пользователем."));
    }
    const auto command = static_cast<uint32_t>(line.Command);
    // The closing is what makes the register report the number of this document; after a sale
    // the adapter still holds the previous document's.
    if (command == kSaleLine || command == kReturnLine || command == kCloseReceipt) {
      FState.FDocNumber = printer.FLastDocNumber();
      ToOut(Ru("Запрос номера документа ФР =") + std::to_string(FState.FDocNumber));
    }
    if (command == kSaleLine || command == kReturnLine) {
      try {
        total = CurrAdd(total, CurrMul(line.Quantity, line.Price));
      } catch (const EConvertError& e) {
        // Amounts beyond the money range end the document as a failed line does.
        AppException(SenderText("TfProps", "fProps", {""}), e);
        allLinesPrinted = false;
        break;
      }
    }
  }
  EndOfWalk(generation, allLinesPrinted);
}

void TPrintQueue::TitleForMercuryKinds(TVariantPrint& printer, const std::vector<TDocLine>& lines) {
  const std::string& kind = printer.FKind();
  if (kind != "Mercury" && kind != "MercuryVCL") return;
  int32_t type = -1;
  for (const TDocLine& line : lines) {
    if (static_cast<uint32_t>(line.Command) == kSaleLine) type = kSaleReceipt;
    if (static_cast<uint32_t>(line.Command) == kReturnLine) type = kReturnReceipt;
  }
  if (type < 0) return;
  if (kind == "Mercury")
    printer.MercuryTitle("", type);
  else
    printer.MStarTitle("", type);
}

// The pane line, the "Out" line, then the register call; false when the call failed.
bool TPrintQueue::PrintLine(TVariantPrint& printer, const TDocLine& line, char point, TCurrency total) {
  const std::string& text = line.LineText;
  switch (static_cast<uint32_t>(line.Command)) {
    case kTextLine:
      AddEcrEvent(Ru("Строка: ") + text);
      ToOut("str:" + InParens(point) + " " + text);
      return line.Wide == 0 ? printer.PrintString(text) : printer.PrintWideString(text);
    case kSaleLine:
      AddEcrEvent(Ru("Продажа: ") + text);
      ToOut(SaleOrReturnText("Sale:", point, line));
      return printer.Sale(text, line.Department, line.Quantity, line.Price, line.TaxGroup);
    case kReturnLine:
      AddEcrEvent(Ru("Возврат: ") + text);
      ToOut(SaleOrReturnText("Ret:", point, line));
      return printer.ReturnSale(text, line.Department, line.Quantity, line.Price, line.TaxGroup);
    case kCloseReceipt:
      AddEcrEvent(Ru("Закрыть чек: ") + text + "(" + FormatFloat(",0.00", total) + ")");
      ToOut("Rcpt:" + InParens(point) + " " + text + " (" + Ru(" НГ: ") + std::to_string(line.TaxGroup) + Ru(" Сум: ") +
            FormatFloat(",0.00", total) + ")");
      return printer.CloseCheck(text, line.PayType, total, total, line.TaxGroup);
    case kCutPaper:
      AddEcrEvent(Ru("Отрезка "));
      ToOut("Cut:" + InParens(point));
      return printer.Cut();
    case kOpenDrawer:
      AddEcrEvent(Ru("Ящик "));
      ToOut("MBox:" + InParens(point));
      return printer.OpenDrawer();
    case kCustomerPhone:
      AddSvrEvent(Ru("Тел. покупателя"));
      ToOut("MBox:" + InParens(point));
      return printer.CustomerTel(text);
    case kCustomerEmail:
      AddSvrEvent(Ru("E-mail покупателя"));
      ToOut("MBox:" + InParens(point));
      return printer.CustomerEml(text);
    default:
      return true;
  }
}

void TPrintQueue::NoteLineResult(bool ok) {
  FCounts.LastLineOk = ok;
  if (ok) FCounts.LastLineOkAt = std::chrono::steady_clock::now();
}

void TPrintQueue::EndOfWalk(uint64_t queueGeneration, bool allLinesPrinted) {
  ++(allLinesPrinted ? FCounts.Printed : FCounts.Failed);
  // When the queue was emptied meanwhile, this document's request went with it: the head now
  // belongs to a request that came later.
  if (queueGeneration == FQueueGeneration) FState.RemoveHead();
  FState.FPrinting = false;
  if (!FState.FPrintQueue.empty()) FNextDoc.start();
}

}  // namespace tillora
