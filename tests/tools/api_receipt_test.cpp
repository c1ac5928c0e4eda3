/*
 * Checks the step from parsed receipt text to the API's JSON, and the rule for receipt ids. The
 * expected text goes through the same JSON parser, so key order and spacing do not count, but a
 * number in place of a string does.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "tools/point/api_sender.h"

namespace tillora::point {
namespace {

QJsonObject Json(const char* text) { return QJsonDocument::fromJson(text).object(); }

TEST(ApiReceiptTest, EveryLineKindAsTheApiNamesIt) {
  // The text has no id line, so "desk-1" comes from the second argument. The return gives no
  // options and gets department 0 and tax 0; the close drops its text and its tax.
  TReceipt receipt = ParseReceipt(
      "point 3\ntext | Привет\nwide | ЧЕК\nsale | Молоко | 1.5 | 25.50 | dept 2 | tax 1\nreturn | Хлеб | 1 | 30\n"
      "close | Наличные | pay 2 | tax 1\ncut\ndrawer\nphone | +79001234567\nemail | a@b.ru\n");
  EXPECT_EQ(ApiReceipt(receipt, "desk-1"), Json(R"({"id": "desk-1", "point": 3, "lines": [
      {"type": "text", "text": "Привет", "wide": false},
      {"type": "text", "text": "ЧЕК", "wide": true},
      {"type": "sale", "name": "Молоко", "quantity": "1.5", "price": "25.50", "department": 2, "tax": 1},
      {"type": "return", "name": "Хлеб", "quantity": "1", "price": "30", "department": 0, "tax": 0},
      {"type": "close", "payment": 2},
      {"type": "cut"}, {"type": "drawer"},
      {"type": "phone", "value": "+79001234567"}, {"type": "email", "value": "a@b.ru"}]})"));
}

TEST(ApiReceiptTest, ReceiptIds) {
  // The last good id has 64 characters, the longest allowed; the last bad one has 65.
  for (const char* good : {"a", "web-2026-12-21.0042_X", "0123456789012345678901234567890123456789012345678901234567890123"})
    EXPECT_TRUE(IsReceiptId(good)) << good;
  for (const char* bad : {"", "a b", "чек", "a/b", "01234567890123456789012345678901234567890123456789012345678901234"})
    EXPECT_FALSE(IsReceiptId(bad)) << bad;
  const std::string one = FreshReceiptId(), two = FreshReceiptId();
  EXPECT_TRUE(IsReceiptId(one)) << one;
  EXPECT_NE(one, two);
}

}  // namespace
}  // namespace tillora::point
