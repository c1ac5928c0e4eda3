#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <QTimer>

#include "common/codepage.h"
#include "common/operator.h"
#include "tests/support/temp_dir.h"

namespace tillora {
namespace {

// A remote front-end that keeps its pane lines (as UTF-8) and may answer what it is offered.
class TRemote final : public TRemoteFrontEnd {
 public:
  TRemote(std::string where, std::string from) : FWhere(Ru(where)), FFrom(Ru(from)) { AddRemoteFrontEnd(this); }
  ~TRemote() override { RemoveRemoteFrontEnd(this); }
  void AddSvrEvent(const std::string& text) override { Lines.push_back(Cp1251ToUtf8(text)); }
  void AddEcrEvent(const std::string&) override {}
  void Offer(const TOperatorRequest& request) override {
    if (AnswerWith)
      QTimer::singleShot(0, [this, id = request.Id] { EXPECT_TRUE(AnswerRequest(id, *AnswerWith, {Ru("Управление"), "uid 7"}, FFrom)); });
  }
  void Closed(int, TMsgResult) override {}
  int AnswerSeconds() const override { return 1; }
  std::string WaitsWhere() const override { return FWhere; }
  std::string AnsweredFrom() const override { return FFrom; }

  std::vector<std::string> Lines;
  std::optional<TMsgResult> AnswerWith;

 private:
  std::string FWhere, FFrom;
};

std::string ErrorsLog() {
  std::ifstream file("errors.log");
  std::stringstream text;
  text << file.rdbuf();
  return Cp1251ToUtf8(text.str());
}

// Nobody at the server (the silent operator): the question waits for both remotes, names them,
// and once its time is out says that nobody answered.
TEST(OperatorHub, AQuestionNobodyAnswersWaitsForEveryRemoteAndIsTakenAsUnanswered) {
  test::TTempCurrentDir journals;
  TRemote page("на странице", "со страницы"), shell("через ctl", "через ctl");
  const TAnswer answer = AskMessageBox(Ru("Нет бумаги"), "", TMsgButtons::RetryCancel, TMsgIcon::Warning);
  EXPECT_FALSE(answer.Given);
  EXPECT_EQ(answer.Result, TMsgResult::Cancel);
  const std::vector<std::string> expected = {"Вопрос ждёт ответа на странице или через ctl (1 с): Нет бумаги",
                                             "Нет ответа со страницы или через ctl за 1 с: ответ cancel"};
  EXPECT_EQ(page.Lines, expected);
  EXPECT_EQ(shell.Lines, expected);
}

// An answer from a remote counts, and the pane and errors.log say where it came from.
TEST(OperatorHub, ARemoteAnswerIsGivenAndJournalledWithItsOrigin) {
  test::TTempCurrentDir journals;
  TRemote page("на странице", "со страницы"), shell("через ctl", "через ctl");
  shell.AnswerWith = TMsgResult::Retry;
  const TAnswer answer = AskMessageBox(Ru("Нет бумаги"), "", TMsgButtons::RetryCancel, TMsgIcon::Warning);
  EXPECT_TRUE(answer.Given);
  EXPECT_EQ(answer.Result, TMsgResult::Retry);
  EXPECT_EQ(page.Lines.back(), "Ответ retry через ctl: Нет бумаги");
  EXPECT_NE(ErrorsLog().find("Управление uid 7: ответ retry: Нет бумаги"), std::string::npos) << ErrorsLog();
  EXPECT_FALSE(AnswerRequest(12345, TMsgResult::Ok, {"API", "x"})) << "no such question";
}

}  // namespace
}  // namespace tillora
