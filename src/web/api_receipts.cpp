// The receipts of the HTTP API: the body checked and understood as protocol lines, the key's answer, the wait.
#include "web/api_receipts.h"

#include <charconv>
#include <cmath>
#include <set>
#include <stdexcept>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>

#include "common/codepage.h"
#include "common/ini_file.h"
#include "common/journal.h"
#include "common/operator.h"
#include "server/server.h"
#include "web/api_front_end.h"
#include "web/api_problem.h"

namespace tillora {
namespace {

// Turns a receipt posted as JSON into protocol lines and submits it to the server under the
// client's key; the ledger remembers each key's receipt, and the reading calls answer from it. The
// body is checked whole before the submit: helpers throw EApiRefusal, and Post() turns it into a
// problem answer. A caller that waits is entered in FWaiters before the submit, because the
// outcome may come during it. It leaves the list through Ended(), WaitTimedOut() or Forget(), so
// that it gets one answer.
constexpr const char* kSection = "Api";
constexpr int kMostKeyLength = 64;
constexpr int64_t kMostUnits = 1'000'000'000;  // a price or quantity beyond is no receipt's
constexpr int kQuantityDecimals = 3;
constexpr int kMoneyDecimals = 2;
constexpr int kMostCode = 2'147'483'647;  // department, tax group and payment type as the protocol keeps them
const char* const kMercuryVcl = "MercuryVCL";  // the kind whose register prints code page 866

// A request the API refuses: its problem's status, code, Russian detail and field.
struct EApiRefusal : std::runtime_error {
  // The base class is initialised before the members, so it copies `code` before Code takes the
  // string over.
  EApiRefusal(int status, std::string code, const QString& detail, std::string field = {})
      : std::runtime_error(code), Status(status), Code(std::move(code)), Detail(detail), Field(std::move(field)) {}
  int Status;
  std::string Code;
  QString Detail;
  std::string Field;
};

// Does not return, and callers rely on it: Line() uses its kind right after this call without
// testing the pointer again.
[[noreturn]] void InvalidField(const std::string& field, const QString& detail) {
  throw EApiRefusal(422, "invalid-field", detail, field);
}

// Unknown counts as final too: a waiting caller is answered with it instead of being held until
// the time runs out.
bool IsFinal(TRequestOutcome outcome) {
  return outcome != TRequestOutcome::Queued && outcome != TRequestOutcome::Printing;
}

const char* StatusWord(TRequestOutcome outcome) {
  return outcome == TRequestOutcome::Unknown ? "uncertain" : OutcomeName(outcome);
}

QString IsoTime(const QDateTime& time) {
  // Qt writes a local time in ISO form without its offset. Converted to a fixed offset first, the
  // text carries it, as in "+03:00".
  return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate);
}

// Money with two decimals, half to even as the register rounds the receipt.
QString Money(TCurrency value) {
  constexpr int64_t kStep = TCurrency::kScale / 100;
  int64_t raw = value.Raw();
  const bool negative = raw < 0;
  // The sign is set aside so that negative sums round by their size, just as positive ones do.
  if (negative) raw = -raw;
  int64_t cents = raw / kStep;
  const int64_t rest = raw % kStep;
  // With a scale of 10000 a cent is 100 raw units: 12350 lies halfway after the odd cent 123 and
  // becomes 1.24, while 12250 lies after the even cent 122 and stays 1.22.
  if (rest * 2 > kStep || (rest * 2 == kStep && cents % 2 == 1)) ++cents;
  // The minus is dropped when the sum rounds to zero, so "-0.00" is not sent. The cents are padded
  // to two digits: 5 becomes "05".
  return QString("%1%2.%3").arg(negative && cents != 0 ? "-" : "").arg(cents / 100).arg(cents % 100, 2, 10, QChar('0'));
}

// A decimal string with up to `decimals` decimals, never a JSON number.
TCurrency Decimal(const QJsonObject& object, const char* name, const std::string& path, int decimals,
                  const QString& what) {
  const std::string field = path + "/" + name;
  const QString must = QString("%1: строка с числом, не больше %2 знаков после точки (\"%3\")")
                           .arg(what)
                           .arg(decimals)
                           .arg(decimals == kMoneyDecimals ? "25.50" : "1.500");
  if (!object.value(name).isString()) InvalidField(field, must);
  // Takes plain digits with an optional fraction: a sign, an exponent, "25." and ".5" are refused.
  static const QRegularExpression kDecimal("^([0-9]{1,10})(?:\\.([0-9]{1,3}))?$");
  const QRegularExpressionMatch match = kDecimal.match(object.value(name).toString());
  // The pattern lets three decimals through for every field, so the field's own limit is applied
  // here: "1.500" is a good quantity but no price.
  if (!match.hasMatch() || match.captured(2).size() > decimals) InvalidField(field, must);
  const int64_t units = match.captured(1).toLongLong();
  // The pattern allows ten digits, so this stops 1000000000 and above before the multiplication by
  // the scale.
  if (units >= kMostUnits) InvalidField(field, what + QString(": больше %1").arg(kMostUnits));
  // Zeros are added on the right to make four digits, ten-thousandths: "5" becomes "5000" and "05"
  // becomes "0500". "25.5" is thus 25 whole units and 5000 raw ones; no fraction gives "0000".
  const QString fraction = match.captured(2).leftJustified(4, QChar('0'));
  return TCurrency::FromRaw(units * TCurrency::kScale + fraction.toLongLong());
}

int Integer(const QJsonObject& object, const char* name, const std::string& path, int byDefault, int least,
            int most, const QString& what) {
  // Only a missing field takes the default. An explicit null is present, is not a number, and is
  // refused below.
  if (!object.contains(name)) return byDefault;
  const QJsonValue value = object.value(name);
  const double number = value.toDouble(-1);
  // The range is tested on the double, before the cast, so a huge number cannot overflow the int.
  // 2.0 passes as 2, while 2.5 is refused.
  if (!value.isDouble() || number != std::floor(number) || number < least || number > most)
    InvalidField(path + "/" + name, QString("%1: целое число от %2 до %3").arg(what).arg(least).arg(most));
  return static_cast<int>(number);
}

// The lines' texts as the register gets them: the protocol's code page, at most its line length,
// no control characters. A character the register cannot print is kept (it prints as '?') and
// named in the warnings.
class TTexts {
 public:
  // `oem` says that the register prints in code page 866. The warnings are the caller's array,
  // shared by all lines of the receipt, and have to outlive this object.
  TTexts(bool oem, QJsonArray& warnings) : FOem(oem), FWarnings(warnings) {}

  std::string Text(const QJsonObject& object, const char* name, const std::string& path, int line,
                   const QString& what) {
    const std::string field = path + "/" + name;
    if (!object.value(name).isString()) InvalidField(field, what + ": строка");
    const QString text = object.value(name).toString();
    std::string bytes;
    // Holds the characters already warned about, so that one repeated within a text is named once.
    std::set<uint> named;
    // Goes by code points, so a character outside the basic plane is one step and gets one
    // warning, not two for its surrogate halves.
    for (const uint code : text.toUcs4()) {
      // Refuses the control characters below the space, DEL and the range U+0080 to U+009F; tabs
      // and line breaks are among them.
      if (code < 0x20 || (code >= 0x7F && code < 0xA0))
        InvalidField(field, what + ": управляющий символ U+" + QString::number(code, 16).toUpper().rightJustified(4, '0'));
      const QString character = QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
      // Converting one character at a time is what shows which of them was lost.
      const std::string byte = Utf8ToCp1251(character.toStdString());
      bytes += byte;
      // A "?" that was not typed as one means code page 1251 lacks the character. For a register
      // of code page 866 the second step is tried too: the euro sign is in 1251 but not in 866, so
      // only there it is warned about.
      const bool lost = byte == "?" ? code != '?' : FOem && Cp1251ToCp866(byte) == "?";
      if (lost && named.insert(code).second)
        FWarnings.append(QJsonObject{{"line", line},
                                     {"field", QString::fromStdString(field)},
                                     {"detail", "символ «" + character + "» регистратор напечатает как «?»"}});
    }
    // The length is measured on the converted bytes, not on the UTF-8 of the request, where a
    // Cyrillic letter takes two.
    if (bytes.size() > TDocLine::kLineTextLength)
      InvalidField(field, what + QString(": длиннее %1 знаков").arg(TDocLine::kLineTextLength));
    return bytes;
  }

 private:
  bool FOem;
  QJsonArray& FWarnings;
};

struct TLineKind {
  const char* Name;
  TLineCommand Command;
};
const TLineKind kLineKinds[] = {
    {"text", kTextLine},   {"sale", kSaleLine},       {"return", kReturnLine},    {"close", kCloseReceipt},
    {"cut", kCutPaper},    {"drawer", kOpenDrawer},   {"phone", kCustomerPhone},  {"email", kCustomerEmail},
};

TDocLine Line(const QJsonValue& value, int index, int point, TTexts& texts) {
  const std::string path = "/lines/" + std::to_string(index);
  if (!value.isObject()) InvalidField(path, "Строка чека: объект");
  const QJsonObject object = value.toObject();
  const QString type = object.value("type").toString();
  const TLineKind* kind = nullptr;
  // The type is compared exactly, letter case included. A missing type reads as an empty string
  // and matches nothing.
  for (const TLineKind& known : kLineKinds)
    if (type == known.Name) kind = &known;
  if (!kind)
    InvalidField(path + "/type", "Вид строки: text, sale, return, close, cut, drawer, phone или email");
  TDocLine line;
  line.Point = point;
  line.Command = kind->Command;
  switch (kind->Command) {
    case kTextLine:
      line.LineText = texts.Text(object, "text", path, index, "Текст");
      // A wrong type is refused here because toBool() would quietly read the string "true" as
      // false.
      if (object.contains("wide") && !object.value("wide").isBool()) InvalidField(path + "/wide", "Широкая строка: true или false");
      line.Wide = object.value("wide").toBool() ? 1 : 0;
      break;
    case kSaleLine:
    case kReturnLine:
      line.LineText = texts.Text(object, "name", path, index, "Название");
      // A return is told from a sale by its command alone: the quantity's pattern takes no minus
      // sign.
      line.Quantity = Decimal(object, "quantity", path, kQuantityDecimals, "Количество");
      line.Price = Decimal(object, "price", path, kMoneyDecimals, "Цена");
      line.Department = Integer(object, "department", path, 0, 0, kMostCode, "Отдел");
      line.TaxGroup = Integer(object, "tax", path, 0, 0, kMostCode, "Налоговая группа");
      break;
    case kCloseReceipt:
      line.PayType = Integer(object, "payment", path, 0, 0, kMostCode, "Вид оплаты");
      // The amount is optional; without it Price stays as a new TDocLine has it.
      if (object.contains("amount")) line.Price = Decimal(object, "amount", path, kMoneyDecimals, "Сумма оплаты");
      break;
    case kCustomerPhone:
      line.LineText = texts.Text(object, "value", path, index, "Телефон покупателя");
      break;
    case kCustomerEmail:
      line.LineText = texts.Text(object, "value", path, index, "E-mail покупателя");
      break;
    // A cut and a drawer line are complete with their command. Members of the object that a line
    // does not use are ignored.
    default:
      break;
  }
  return line;
}

// The key from the body's id or the Idempotency-Key header (both: equal).
std::string Key(const QJsonObject& body, const TWebRequest& request) {
  const std::string header = request.Header("idempotency-key");
  if (body.contains("id") && !body.value("id").isString()) InvalidField("/id", "id: строка");
  const std::string id = body.value("id").toString().toStdString();
  // Either place alone is enough; when both are filled they have to agree, since one of them would
  // otherwise be dropped unnoticed.
  if (!id.empty() && !header.empty() && id != header)
    throw EApiRefusal(400, "id-mismatch", "id и заголовок Idempotency-Key различаются");
  const std::string key = id.empty() ? header : id;
  static const QRegularExpression kKey(QString("^[A-Za-z0-9._-]{1,%1}$").arg(kMostKeyLength));
  // An empty key fails too, as the pattern wants at least one character, so no receipt gets in
  // without a key. No slash is allowed, which lets the key stand as one path segment in the
  // Location and in the route that reads it back.
  if (!kKey.match(QString::fromStdString(key)).hasMatch())
    InvalidField("/id", QString("id: от 1 до %1 знаков A-Z, a-z, 0-9, «.», «_», «-»").arg(kMostKeyLength));
  return key;
}

// What the request's body means, checked whole: a receipt without a client yet.
TApiReceipt Understood(const TWebRequest& request, int defaultPoint, int maxLines, bool oem) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(request.Body), &error);
  // Valid JSON that is an array is refused here as well.
  if (error.error != QJsonParseError::NoError || !document.isObject())
    throw EApiRefusal(400, "invalid-json", "Тело запроса — не объект JSON");
  const QJsonObject body = document.object();
  TApiReceipt receipt;
  receipt.Key = Key(body, request);
  // The default comes from the settings. The accepted points are 0 to 9, as kPointCount is 10.
  receipt.Point = Integer(body, "point", "", defaultPoint, 0, kPointCount - 1, "Точка");
  if (!body.value("lines").isArray() || body.value("lines").toArray().isEmpty())
    InvalidField("/lines", "lines: непустой массив строк чека");
  const QJsonArray lines = body.value("lines").toArray();
  // A limit of 0 or less means no limit.
  if (maxLines > 0 && lines.size() > maxLines)
    throw EApiRefusal(422, "too-many-lines", QString("Строк больше, чем %1 ([Local] MaxLines)").arg(maxLines), "/lines");
  QJsonArray warnings;
  TTexts texts(oem, warnings);
  // The index goes into each refusal's field, counted from 0: the third line's price is
  // "/lines/2/price". The first faulty line ends the check by throwing.
  for (int i = 0; i < lines.size(); ++i) receipt.Lines.push_back(Line(lines[i], i, receipt.Point, texts));
  // The warnings travel as JSON text, which ApiReceiptJson() parses back into an array.
  receipt.Warnings = QJsonDocument(warnings).toJson(QJsonDocument::Compact).toStdString();
  return receipt;
}

// The same receipt however it was written ("25" or "25.00", fields in any order): its point and
// lines as the protocol keeps them.
std::string BodyHash(const TApiReceipt& receipt) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(QByteArray::number(receipt.Point) + '\n');
  for (const TDocLine& line : receipt.Lines) {
    // The text is hashed as hex so that a "|" or a line break in it cannot pass for a field's end,
    // and a "%5" in it is not taken for a place that the later arg() calls fill.
    const QByteArray text = QByteArray::fromStdString(line.LineText).toHex();
    hash.addData(QString("%1|%2|%3|%4|%5|%6|%7|%8\n")
                     .arg(line.Command)
                     .arg(line.Wide)
                     .arg(line.Department)
                     .arg(QString::fromLatin1(text))
                     .arg(line.Quantity.Raw())
                     .arg(line.Price.Raw())
                     .arg(line.TaxGroup)
                     .arg(line.PayType)
                     .toLatin1());
  }
  return hash.result().toHex().toStdString();
}

// ?wait= seconds, capped; the setting's when absent.
int WaitSeconds(const QUrlQuery& query, int byDefault) {
  if (!query.hasQueryItem("wait")) return byDefault;
  const std::string text = query.queryItemValue("wait").toStdString();
  int seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // The whole value has to be a number: "10s", an empty value, a negative one and one too large
  // for an int are refused.
  if (error != std::errc() || end != text.data() + text.size() || seconds < 0)
    InvalidField("wait", "wait: целое число секунд от 0");
  // A wait beyond the limit is shortened, not refused.
  return std::min(seconds, TApiReceiptSettings::kMostWaitSeconds);
}

QUrlQuery QueryOf(const TWebRequest& request) { return QUrlQuery(QString::fromStdString(request.Query())); }

TWebResponse NoLedger() {
  return ApiProblem(503, "no-ledger",
                    "Журнал запросов tillora.db недоступен: без него сервер не может обещать печать ровно один раз");
}

// Returns true for an absent key and leaves `value` alone. On a faulty one it also leaves `value`,
// adds a sentence to `why` and returns false.
bool ReadSetting(const TIniFile& settings, const char* key, int least, int most, int& value, std::string& why) {
  if (!settings.ValueExists(kSection, key)) return true;
  const std::string text = settings.ReadString(kSection, key, "");
  int number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error == std::errc() && end == text.data() + text.size() && number >= least && number <= most) {
    value = number;
    return true;
  }
  // Since `value` still holds the default at this point, the message names the number that will
  // really be used. Several faults are joined with "; ".
  why += (why.empty() ? "" : "; ") + std::string("[Api] ") + key + "=" + text + " is not a whole number from " +
         std::to_string(least) + " to " + std::to_string(most) + ", " + std::to_string(value) + " is used";
  return false;
}

}  // namespace

TApiReceiptSettings ReadApiReceiptSettings(const TIniFile& settings, std::string& why) {
  TApiReceiptSettings api;
  // Each setting is read by itself, so a faulty Point does not keep a good WaitSeconds from being
  // taken.
  ReadSetting(settings, "Point", 0, kPointCount - 1, api.Point, why);
  ReadSetting(settings, "WaitSeconds", 0, TApiReceiptSettings::kMostWaitSeconds, api.WaitSeconds, why);
  return api;
}

QJsonObject ApiReceiptJson(const TApiRow& row) {
  const TLedgerRow& request = row.Request;
  QJsonObject json{{"id", QString::fromStdString(row.Key)},
                   {"point", request.Point},
                   {"client", QString::fromStdString(row.Client)},
                   {"status", StatusWord(request.Outcome)},
                   {"accepted", IsoTime(row.Accepted)},
                   {"lines", request.Lines},
                   {"total", Money(request.Total)},
                   {"warnings", QJsonDocument::fromJson(QByteArray::fromStdString(row.Warnings)).array()}};
  // The ledger's reason is in code page 1251, while QString::fromStdString() expects UTF-8.
  const QString reason = QString::fromStdString(Cp1251ToUtf8(request.Reason));
  switch (request.Outcome) {
    case TRequestOutcome::Printed:
      json.insert("number", request.Number);
      // The time is left out when the row has no valid one.
      if (request.Finished.isValid()) json.insert("printedAt", IsoTime(request.Finished));
      break;
    case TRequestOutcome::Failed:
      // Only a failure carries the register's code; the reason is then added by the case below,
      // which a dropped request shares.
      if (row.RegisterCode) json.insert("registerCode", *row.RegisterCode);
      [[fallthrough]];
    case TRequestOutcome::Dropped:
      json.insert("reason", reason);
      break;
    case TRequestOutcome::Unknown:
      json.insert("reason", "Неизвестно, закрыт ли чек на регистраторе (" + reason +
                                "). Проверьте ленту и номер последнего документа; тот же запрос с тем же id "
                                "решит это по нумерации регистратора и не напечатает чек дважды");
      break;
    // Queued and Printing have no outcome yet, so the common members are all there is to tell.
    default:
      break;
  }
  return json;
}

TApiReceipts::TApiReceipts(TServer& server, TWebServer& http) : FServer(server), FHttp(http) {
  // Without settings the defaults of TApiReceiptSettings stay in force.
  if (FServer.Settings()) {
    std::string why;
    FSettings = ReadApiReceiptSettings(*FServer.Settings(), why);
    if (!why.empty()) {
      AddSvrEvent("API: " + why);
      WriteErrorLog("API: " + why);
    }
  }
  // Each end of an API request comes back by its key through this signal, which is what answers
  // the waiting callers.
  connect(&FServer.PrintQueue(), &TPrintQueue::ApiRequestEnded, this, &TApiReceipts::Ended);
}

std::optional<TWebResponse> TApiReceipts::Post(const TWebRequest& request, const TApiClient& client) {
  // Comes first because a key can be neither looked up nor remembered without the ledger.
  if (!FServer.State().FLedger.IsOpen()) return NoLedger();
  TApiReceipt receipt;
  int wait = 0;
  try {
    // The wait is read inside the try as well, so a faulty ?wait= refuses the request before
    // anything is submitted.
    wait = WaitSeconds(QueryOf(request), FSettings.WaitSeconds);
    const bool oem = FServer.Printer() && FServer.Printer()->FKind() == kMercuryVcl;
    receipt = Understood(request, FSettings.Point, FServer.MaxLines(), oem);
  } catch (const EApiRefusal& refusal) {
    return ApiProblem(refusal.Status, refusal.Code, refusal.Detail, refusal.Field);
  }
  // The name comes from the token, not from the body, so a caller cannot send a receipt under
  // another's name.
  receipt.Client = client.Name;
  receipt.BodyHash = BodyHash(receipt);
  // With no wait the answer goes at once: 202 for a receipt still under way, 200 for a key whose
  // outcome is already final.
  if (wait == 0) return Submitted(FServer.SubmitApiReceipt(receipt, TApiAnswer::Queued));
  // The answer waits for the outcome: it waits from now, also while the attempt prints inside the
  // submit, where it may already be given (Ended) or run out (WaitTimedOut).
  Wait(request, receipt.Key, wait);
  const TApiSubmitted submitted = FServer.SubmitApiReceipt(receipt, TApiAnswer::Outcome);
  // Nothing to send now. Ended() or the timer answers this caller, or has already done so during
  // the submit.
  if (submitted.Verdict == TApiSubmitted::Queued) return std::nullopt;
  const bool known = submitted.Verdict == TApiSubmitted::Known;
  // The same key sent again while its receipt is under way does not print twice: this caller's
  // waiter stays and gets the outcome of the running attempt.
  if (known && !IsFinal(submitted.Row.Request.Outcome)) return std::nullopt;
  // The answer is given right here, so the waiter has to go first; its timer would otherwise reply
  // to the same request a second time.
  Forget(request.Token);
  return Submitted(submitted);
}

std::optional<TWebResponse> TApiReceipts::Submitted(const TApiSubmitted& submitted) {
  switch (submitted.Verdict) {
    case TApiSubmitted::NoLedger: return NoLedger();
    case TApiSubmitted::Conflict:
      FServer.State().FLedger.CommitHeld();
      return ApiProblem(409, "key-conflict", "Этот id уже принят с другим чеком", {}, {},
                        {{"receipt", ApiReceiptJson(submitted.Row)}});
    case TApiSubmitted::Queued:
    case TApiSubmitted::Known:
      break;
  }
  return Answer(submitted.Row);
}

void TApiReceipts::Wait(const TWebRequest& request, const std::string& key, int seconds) {
  TWaiter& waiter = FWaiters.emplace_back();
  waiter.Token = request.Token;
  waiter.Key = key;
  // The request is gone by the time of a late answer, so its Origin is kept for the CORS headers.
  waiter.Origin = request.Header("origin");
  waiter.Timer = std::make_unique<QTimer>();
  waiter.Timer->setSingleShot(true);
  // The token is captured, not the waiter, so a late timeout looks the waiter up and does nothing
  // when it is no longer there.
  connect(waiter.Timer.get(), &QTimer::timeout, this, [this, token = request.Token] { WaitTimedOut(token); });
  waiter.Timer->start(seconds * 1000);
}

void TApiReceipts::Forget(uint64_t token) {
  // Removing the waiter also destroys its timer. A token with no waiter left changes nothing.
  FWaiters.remove_if([token](const TWaiter& waiter) { return waiter.Token == token; });
}

TWebResponse TApiReceipts::Get(const std::string& id) {
  TLedger& ledger = FServer.State().FLedger;
  if (!ledger.IsOpen()) return NoLedger();
  // Held writes go to the file before the row is read, so the answer tells nothing that the ledger
  // has not kept.
  ledger.CommitHeld();
  const std::optional<TApiRow> row = ledger.ApiRequest(id);
  if (!row) return ApiProblem(404, "not-found", "Чека с таким id нет");
  return ApiJson(ApiReceiptJson(*row));
}

TWebResponse TApiReceipts::List(const TWebRequest& request) {
  TLedger& ledger = FServer.State().FLedger;
  if (!ledger.IsOpen()) return NoLedger();
  ledger.CommitHeld();
  const QUrlQuery query = QueryOf(request);
  // Without ?date= the day is today by the server's local clock.
  QDate day = QDate::currentDate();
  if (query.hasQueryItem("date")) {
    day = QDate::fromString(query.queryItemValue("date"), "yyyy-MM-dd");
    if (!day.isValid()) return ApiProblem(422, "invalid-field", "date: дата в виде ГГГГ-ММ-ДД", "date");
  }
  QJsonArray receipts;
  for (const TApiRow& row : ledger.ApiRequestsOf(day)) receipts.append(ApiReceiptJson(row));
  return ApiJson({{"date", day.toString("yyyy-MM-dd")}, {"receipts", receipts}});
}

// Final: 200. Still queued or printing: 202, and where to ask again; a receipt told kept is in the
// file first.
TWebResponse TApiReceipts::Answer(const TApiRow& row) const {
  if (IsFinal(row.Request.Outcome)) return ApiJson(ApiReceiptJson(row));
  FServer.State().FLedger.CommitHeld();
  TWebResponse response = ApiJson(ApiReceiptJson(row), 202);
  response.Headers.emplace_back("Location", "/api/v1/receipts/" + row.Key);
  return response;
}

void TApiReceipts::Ended(const std::string& key) {
  std::optional<TApiRow> row;
  // Several callers may wait for the same key, so the loop goes through the whole list instead of
  // stopping at the first.
  for (auto waiter = FWaiters.begin(); waiter != FWaiters.end();) {
    if (waiter->Key != key) {
      ++waiter;
      continue;
    }
    // The row is read at the first match and reused for the rest, so a receipt nobody waits for
    // costs no ledger query.
    if (!row) row = FServer.State().FLedger.ApiRequest(key);
    // A recheck's outcome goes back to its earlier attempt: still final (uncertain) or not.
    if (!row || !IsFinal(row->Request.Outcome)) return;
    Reply(*waiter, Answer(*row));
    // erase() returns the next waiter, which is why the loop's header does not advance.
    waiter = FWaiters.erase(waiter);
  }
}

void TApiReceipts::WaitTimedOut(uint64_t token) {
  for (auto waiter = FWaiters.begin(); waiter != FWaiters.end(); ++waiter) {
    if (waiter->Token != token) continue;
    const std::optional<TApiRow> row = FServer.State().FLedger.ApiRequest(waiter->Key);
    // Running out of time is no failure: a receipt still under way is answered 202 with its
    // Location, and one that has ended meanwhile gets its outcome.
    Reply(*waiter, row ? Answer(*row) : NoLedger());
    // The timer is in the middle of its own signal.
    waiter->Timer.release()->deleteLater();
    // The iterator is invalid after this, so the function returns at once; a token stands for one
    // request and so for one waiter.
    FWaiters.erase(waiter);
    return;
  }
}

// The response is taken by value, so the headers of this waiter's own Origin are added to its copy
// alone.
void TApiReceipts::Reply(const TWaiter& waiter, TWebResponse response) {
  TApiFrontEnd::AddCorsHeaders(waiter.Origin, response);
  FHttp.Reply(waiter.Token, std::move(response));
}

}  // namespace tillora
