/*
 * Checks how CheckFRState questions the register and the operator before a new document, and how
 * ShiftState follows the last state word. Each table row scripts the register's answers and the
 * operator's buttons, runs one check, then compares the bytes sent, the trace and the boxes. The
 * rows trace one loop: query the state with J; on a fault or an open document offer to cancel; on
 * consent query again and send the cancel only if a document is open; then offer to print the
 * title again. Accepting the title ends the check with success, declining it starts the loop over.
 */
#include <functional>

#include "tests/device/case_name.h"
#include "tests/device/mercury_vcl_fixture.h"

namespace tillora::test {
namespace {

using namespace std::string_literals;

// The s suffix builds the string from the whole literal, so the \0 inside it is part of the
// request; a plain C string would end before it.
const std::string kJ = Frame("J7351\0"s);

// The literals are split after \0 because digits right behind it would be read as part of an octal
// escape. The 007 matches the seven TextReq entries, the last of which carries the title text;
// Cancel has 000 and no entries.
std::string Title(char type, const std::string& text) {
  return Frame("S7351\0"s + type + "\0" "00\0" "007\0"s + TextReq("10", "00", "000") + TextReq("05", "24", "000") +
               TextReq("00", "00", "001") + TextReq("07", "11", "001") + TextReq("08", "20", "001") +
               TextReq("06", "00", "002") + TextReq("99", "00", "003", text));
}
std::string Cancel(char type) { return Frame("S7351\0"s + type + "\0" "08\0" "000\0"s); }

// State words and printer bytes, and the register's descriptions of them.
constexpr int kShiftOpen = 0x0001;
constexpr int kReturnOpen = 0x0501;  // a return receipt open in an open shift
// Lacks the 0x0001 bit of an open shift, so its text begins with a closed shift and ShiftState
// gives the closed word.
constexpr int kMemoryFull = 0x0040;
constexpr int kPaperOut = 0x6C;
const std::string kShiftOpenText =
    "Смена открыта\r\nБуфер копии документа в порядке\r\nФП в порядке\r\nФП в порядке\r\nДокумент закрыт\r\nПродажа\r\n";
const std::string kReturnOpenText =
    "Смена открыта\r\nБуфер копии документа в порядке\r\nФП в порядке\r\nФП в порядке\r\nДокумент открыт\r\n"
    "Возврат продажи\r\n";
const std::string kMemoryFullText =
    "Смена закрыта\r\nБуфер копии документа в порядке\r\nФП в порядке\r\nФискальная память исчерпана\r\n"
    "Документ закрыт\r\nПродажа\r\n";
const std::string kPaperOutText = "Конец бумаги.\r\n";

// The state texts already end in \r\n, so the \r\n added after them leaves an empty line before
// the advice.
std::string CannotStart(const std::string& state) {
  return "box: Предупреждение ФР | Печать нового документа невозможна.\r\nСостояние ФР:" + state +
         "\r\nВероятно, для продолжения необходимо отменить\r\nпредыдущий незавершенный документ.";
}
const std::string kAgain = "box: Предупреждение ФР | Напечатать документ заново ?";

const TMsgResult kOk = TMsgResult::Ok;
const TMsgResult kCancel = TMsgResult::Cancel;

// The script holds the register's answers in request order: a result code, a state word and, where
// given, a printer byte. The answers are the buttons pressed, one for each question box. Once the
// script runs out, requests get a healthy answer: the row with a single paper-out answer makes two
// more queries and still ends in true.
struct TStateCase {
  const char* name;
  std::vector<TAnswer> script;
  std::vector<TMsgResult> answers;
  bool result;
  std::string wire;
  TLines trace;
  TLines shown;
};

void PrintTo(const TStateCase& c, std::ostream* os) { *os << c.name; }

class MercuryVclCheckFRState : public MercuryVcl, public ::testing::WithParamInterface<TStateCase> {};

// The driver's type and text before the check are those of a return title "HEAD".
TEST_P(MercuryVclCheckFRState, AsksToCancelWhileTheRegisterReportsAFault) {
  const TStateCase& c = GetParam();
  auto adapter = ReadyAdapter("Titles=0\n");
  adapter->MStarTitle("HEAD", 1);
  // Drops the traffic of the setup and the title, so that the wire and the trace hold the check
  // alone.
  FRegister.Forget();
  FEmulator->ClearTrace();
  Script(c.script);
  for (TMsgResult answer : c.answers) FOperator.Answer(answer);
  EXPECT_EQ(adapter->CheckFRState(), c.result);
  EXPECT_EQ(FRegister.Received, c.wire);
  EXPECT_EQ(Trace(), c.trace);
  EXPECT_EQ(FOperator.Calls, c.shown);
  for (const auto& style : FOperator.Styles) {
    EXPECT_EQ(style.first, TMsgButtons::OkCancel);
    EXPECT_EQ(style.second, TMsgIcon::Warning);
  }
}

// In the row with the open return, J reports 0x0501 and the first box appears; Ok leads to a
// second J, still 0x0501, so the cancel goes out. Declining the title asks J again, and 0x0001
// lets the document start. With paper out but the document closed, the same consent sends only J,
// as there is nothing to cancel.
INSTANTIATE_TEST_SUITE_P(
    Cases, MercuryVclCheckFRState,
    ::testing::Values(
        TStateCase{"a ready register with its document closed", {{0, kShiftOpen}}, {}, true, kJ, {"request J"}, {}},
        // A document left open by a fault is cancelled before the next one starts.
        TStateCase{"a document left open is cancelled first",
                   {{0, kReturnOpen}, {0, kReturnOpen}, {0, kShiftOpen}, {0, kShiftOpen}},
                   {kOk, kCancel},
                   true,
                   kJ + kJ + Cancel('1') + kJ,
                   {"request J", "request J", "request S 1 08", "request J"},
                   {CannotStart(kReturnOpenText), kAgain}},
        TStateCase{"a document left open and the cancel declined", {{0, kReturnOpen}}, {kCancel}, false, kJ,
                   {"request J"}, {CannotStart(kReturnOpenText)}},
        TStateCase{"a refused query is reported and its state decides",
                   {{42, kShiftOpen}},
                   {},
                   true,
                   kJ,
                   {"request J"},
                   {"alert: 42:: CheckFRState ::Текущее состояние ККМ не позволяет выполнить операцию."}},
        TStateCase{"the operator declines the cancel", {{0, kShiftOpen, kPaperOut}}, {kCancel}, false, kJ,
                   {"request J"}, {CannotStart(kShiftOpenText + kPaperOutText)}},
        TStateCase{"cancelled and the title printed again with its type and text",
                   {{0, kReturnOpen, kPaperOut}, {0, kReturnOpen}},
                   {kOk, kOk},
                   true,
                   kJ + kJ + Cancel('1') + Title('1', "HEAD"),
                   {"request J", "request J", "request S 1 08", "request S 1 00", "pause 100"},
                   {CannotStart(kReturnOpenText + kPaperOutText), kAgain}},
        TStateCase{"declining the title asks the state again, and a cleared fault starts the document",
                   {{0, kShiftOpen, kPaperOut}},
                   {kOk, kCancel},
                   true,
                   kJ + kJ + kJ,
                   {"request J", "request J", "request J"},
                   {CannotStart(kShiftOpenText + kPaperOutText), kAgain}},
        TStateCase{"a fault that stays asks again after each cancel",
                   {{0, kShiftOpen, kPaperOut}, {0, kShiftOpen, kPaperOut}, {0, kShiftOpen, kPaperOut}},
                   {kOk, kCancel, kCancel},
                   false,
                   kJ + kJ + kJ,
                   {"request J", "request J", "request J"},
                   {CannotStart(kShiftOpenText + kPaperOutText), kAgain, CannotStart(kShiftOpenText + kPaperOutText)}},
        TStateCase{"a refused cancel is reported, then the title question",
                   {{0, kReturnOpen, kPaperOut}, {0, kReturnOpen}, {42, kReturnOpen}},
                   {kOk, kOk},
                   true,
                   kJ + kJ + Cancel('1') + Title('1', "HEAD"),
                   {"request J", "request J", "request S 1 08", "request S 1 00", "pause 100"},
                   {CannotStart(kReturnOpenText + kPaperOutText),
                    "alert: 42:: CancelCheck inside CheckResult::Текущее состояние ККМ не позволяет выполнить операцию.",
                    kAgain}}),
    [](const auto& info) { return CaseName(info.param.name); });

// The shift is the one of the register's last state word; before its first answer it is unknown.
TEST_F(MercuryVcl, TheShiftIsTheOneOfTheLastStateWord) {
  TVariantPrint unanswered("MercuryVCL", {});
  EXPECT_EQ(unanswered.ShiftState(), "");
  auto adapter = ReadyAdapter();
  Script({{0, kMemoryFull}, {0, kReturnOpen}});
  // The result does not matter here: the state word is kept even from a check that stops at the
  // cancel question.
  adapter->CheckFRState();
  EXPECT_EQ(adapter->ShiftState(), Ru("закрыта"));
  FOperator.Answer(kCancel);
  adapter->CheckFRState();
  EXPECT_EQ(adapter->ShiftState(), Ru("открыта"));
}

// The printer is asked only when the register reports nothing: with the fiscal memory full the
// box shows the printer text of the last time it was asked.
TEST_F(MercuryVcl, CheckFRStateShowsThePrinterTextOfItsLastEvaluation) {
  auto adapter = ReadyAdapter();
  // No button is scripted, and the operator then declines, so each check makes one query and shows
  // one box. The second answer carries another printer byte, 0x4C, yet its box repeats the
  // paper-out text made from 0x6C.
  Script({{0, kShiftOpen, kPaperOut}, {0, kMemoryFull, 0x4C}});
  EXPECT_FALSE(adapter->CheckFRState());
  EXPECT_FALSE(adapter->CheckFRState());
  EXPECT_EQ(FOperator.Calls,
            (TLines{CannotStart(kShiftOpenText + kPaperOutText), CannotStart(kMemoryFullText + kPaperOutText)}));
}

}  // namespace
}  // namespace tillora::test
