// A receipt from the print queue to a Mercury register on a real pseudo-terminal, byte for byte.
#include <gtest/gtest.h>

#include "common/codepage.h"
#include "common/number_format.h"
#include "common/platform.h"
#include "server/print_queue.h"
#include "tests/mercury/pty_register.h"
#include "tests/mercury/request_bodies.h"
#include "tests/support/scripted_operator.h"
#include "tests/support/temp_dir.h"

namespace tillora {
namespace {

using namespace std::string_literals;
using test::ClosesDocument;
using test::Framed;
using test::Item;
using test::Padded;
using test::Req;
using test::TextReq;

std::string Oem(const char* utf8) { return Cp1251ToCp866(Ru(utf8)); }

TDocLine Line(int command, const char* text, const char* quantity = "0", const char* price = "0") {
  TDocLine line;
  line.Point = 1;
  line.Command = command;
  line.LineText = Ru(text);
  line.Department = 1;
  line.TaxGroup = 1;
  line.Quantity = StrToCurr(quantity, '.');
  line.Price = StrToCurr(price, '.');
  return line;
}

// A healthy register that numbers the documents it closes.
class TNumberingRegister {
 public:
  explicit TNumberingRegister(test::TPtyRegister& pty) : FPty(pty) {
    FPty.OnRequest = [this](const std::string& frame) {
      if (ClosesDocument(frame)) ++FLastDocument;
      FPty.Send(test::AnswerFrame(frame[1], 0x0001, 0, 0x4C, std::to_string(FLastDocument)));
    };
    FPty.OnPassThroughEnd = [this] { FPty.Send(test::AnswerFrame('6', 0x0001, 0, 0x4C)); };
  }

 private:
  test::TPtyRegister& FPty;
  int FLastDocument = 0;
};

// A sale receipt with a text line and a cut reaches the register as the requests it always has: the
// state check, the title, the line, the sale, the closing, the number, the drawer, the cut. The
// number the ledger keeps at the document's start is the state check's; nothing asks for it again.
TEST(MercuryVclReceipt, TheRegisterGetsExactlyTheReceiptsRequests) {
  TScopedPauseHook noPauses{[](int, bool) {}};
  test::TTempCurrentDir dir;
  test::TScriptedOperator op;
  const char separator = DecimalSeparator();
  SetDecimalSeparator('.');
  test::TPtyRegister pty;
  TNumberingRegister numbering(pty);
  TPrinterHolder holder;
  holder.Reset(std::make_unique<TVariantPrint>("MercuryVCL", TDriverFactory{}));
  ASSERT_TRUE(holder.Get()->FRSetup(TIniFile::FromText("[FRCash]\nPort=" + pty.SlavePath() + "\n")));
  pty.Forget();

  TServerState state;
  TPrintQueue queue(state, holder);
  state.FBuffers[1] = {Line(kTextLine, "Магазин"), Line(kSaleLine, "Молоко", "2", "10.00"),
                       Line(kCloseReceipt, "Наличные"), Line(kCutPaper, "")};
  state.QueueRequest(1);
  queue.PrintQueue();
  EXPECT_EQ(queue.Counts().Printed, 1);
  EXPECT_EQ(holder.Get()->FLastDocNumber(), 1);

  const std::string stateQuery = Framed("J7351\0"s);
  std::string title = "S7351\0" "0\0" "00\0" "011\0"s;
  for (int line = 0; line < 4; ++line) title += TextReq("0" + std::to_string(line + 1), "00", "00" + std::to_string(line));
  title += TextReq("10", "00", "004") + TextReq("05", "24", "004") + TextReq("00", "00", "005") +
           TextReq("07", "11", "005") + TextReq("08", "20", "005") + TextReq("06", "00", "006") +
           TextReq("99", "00", "007");
  const std::string nuls(40, '\0');
  const std::string expected =
      stateQuery + Framed(title) +
      Framed("67351\0"s) + Oem("Магазин") + "\r\n\xFF" "\x1B\x1B" +
      Framed("S7351\0" "0\0" "00\0" "002\0"s + TextReq("99", "00", "000", Oem("Молоко")) + Item("1", "2", "10.00")) +
      Framed("S7351\0" "0\0" "04\0" "004\0"s + Req("12", "1000", "00", "000", nuls) +
             Req("13", "1000", "00", "001", Padded("20.00", 40, '\0')) + Req("14", "1000", "00", "002", nuls) +
             TextReq("99", "00", "003", Oem("Наличные"))) +
      stateQuery + Framed("87351\0" "0\0" "05\0" "02\0" "02\0"s) +
      Framed("67351\0"s) + "\x1B" "d0\x1B" "d0\x1B\x1B";
  EXPECT_EQ(pty.Received, expected);
  SetDecimalSeparator(separator);
}

}  // namespace
}  // namespace tillora
