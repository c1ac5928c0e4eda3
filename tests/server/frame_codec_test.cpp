/*
 * Exercises the path of an incoming frame: ClassifyFrame strips the control bytes and names the
 * kind, after which a batch goes through SplitBatch, BatchChecksumMatches and ParseBatchLines, and
 * a command through ParseCommandFrame. Frames come either from the builders, for round trips, or
 * from literals with checksums worked out by hand, so that builder and parser cannot agree on the
 * same mistake. Bad structure or an out-of-range batch point raises EFrameError and unreadable
 * numbers raise EConvertError, while a wrong checksum is reported as a flag or a false return.
 */
#include <gtest/gtest.h>

#include "common/codepage.h"
#include "common/convert_error.h"
#include "server/frame_codec.h"

namespace tillora {
namespace {

using Fields = std::vector<std::string>;

// A batch line has nine fields, with quantity in thousandths and price in hundredths.
Fields SaleFields(const std::string& point, const std::string& text, const std::string& qty,
                  const std::string& price) {
  return {point, "2", "1", text, qty, price, "1", "0", "0"};
}

TEST(FrameCodecTest, Classification) {
  // In the rows \x02 stands in a literal apart from abc because a hex escape would swallow the
  // letters as further digits.
  struct {
    std::string text;
    TFrameKind kind;
    std::string content;
  } cases[] = {
      {"\x02" "abc\x03", TFrameKind::Command, "abc"},
      {"\x01" "abc\x04", TFrameKind::Batch, "abc"},
      {"\x02\x01" "abc\x04\x03", TFrameKind::Batch, "abc"},
      {"\x02\x03", TFrameKind::None, ""},
      {"\x01\x04", TFrameKind::None, ""},
      {"\x02\x01\x04\x03", TFrameKind::Command, "\x01\x04"},  // an empty batch inside is no batch
      {"", TFrameKind::None, ""},
      {"\x02", TFrameKind::None, ""},
      {"\x01", TFrameKind::None, ""},
      {"\x02" "abc", TFrameKind::None, ""},
      {"abc\x03", TFrameKind::None, ""},
      {std::string("\x02\0\x03", 3), TFrameKind::Command, std::string("\0", 1)},
  };
  for (const auto& c : cases) {
    TClassifiedFrame f = ClassifyFrame(c.text);
    EXPECT_EQ(f.Kind, c.kind) << testing::PrintToString(c.text);
    EXPECT_EQ(f.Content, c.content) << testing::PrintToString(c.text);
  }
}

TEST(FrameCodecTest, BatchLinesAreStoredAsTheyAreScaled) {
  // 1500 becomes 1.5, 2550 becomes 25.50, and the text of 40 characters is cut to 36. Batch lines
  // carry no line id, so it reads as 0; the second line has its own point, while FirstPoint comes
  // from the first.
  std::string frame = BuildBatchFrame(
      {SaleFields("1", std::string(40, 'x'), "1500", "2550"), {"2", "1", "0", Ru("Спасибо"), "0", "0", "0", "0", "1"}},
      "00042");
  TClassifiedFrame f = ClassifyFrame(frame);
  ASSERT_EQ(f.Kind, TFrameKind::Batch);
  TBatchFrame batch = SplitBatch(f.Content);
  EXPECT_TRUE(BatchChecksumMatches(batch));
  EXPECT_EQ(batch.DocId, "00042");
  EXPECT_EQ(batch.FirstPoint, 1);
  std::vector<TDocLine> lines = ParseBatchLines(batch.Body, '.');
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Quantity, StrToCurr("1.5", '.'));
  EXPECT_EQ(lines[0].Price, StrToCurr("25.50", '.'));
  EXPECT_EQ(lines[0].LineText, std::string(36, 'x'));
  EXPECT_EQ(lines[0].LineId, 0);
  EXPECT_EQ(lines[1].Point, 2);
  EXPECT_EQ(lines[1].Wide, 1);
  EXPECT_EQ(lines[1].LineText, Ru("Спасибо"));
}

// Known frames with their checksums spelled out: the low byte of the sum of the body's bytes
// (unsigned) plus one RS, as five digits. "Молоко" is 0xCC 0xEE 0xEB 0xEE 0xEA 0xEE.
TEST(FrameCodecTest, BatchChecksumIsTheLowByteOfBodyPlusRs) {
  // 699 + 30 for the RS = 729, and 729 - 512 = 217. The document id 12345 takes no part in it.
  const std::string latin = "1\x1F" "1\x1F" "0\x1F" "A\x1F" "0\x1F" "0\x1F" "0\x1F" "0\x1F" "0";  // 699
  // 2023 + 30 = 2053, low byte 5.
  const std::string cyrillic = "2\x1F" "1\x1F" "0\x1F" + Ru("Молоко") + "\x1F" "0\x1F" "0\x1F" "0\x1F" "0\x1F" "1";  // 2023
  struct {
    std::string frame;
    bool matches;
  } cases[] = {
      {"\x01" + latin + "\x1E" "12345\x1E" "00217\x04", true},
      {"\x01" + latin + "\x1E" "12345\x1E" "00218\x04", false},
      {"\x01" + latin + "\x1E" "12345\x1E" "00473\x04", false},  // 217 + 256: the value itself must match
      {"\x01" + latin + "\x1E" "12345\x1E" "00187\x04", false},  // the sum without the RS
      {"\x01" + cyrillic + "\x1E" "00001\x1E" "00005\x04", true},
      {"\x01" + cyrillic + "\x1E" "00001\x1E" "00004\x04", false},
  };
  for (const auto& c : cases) {
    TClassifiedFrame f = ClassifyFrame(c.frame);
    ASSERT_EQ(f.Kind, TFrameKind::Batch) << testing::PrintToString(c.frame);
    EXPECT_EQ(BatchChecksumMatches(SplitBatch(f.Content)), c.matches) << testing::PrintToString(c.frame);
  }
}

TEST(FrameCodecTest, MalformedBatchesAreRefused) {
  // Goes through the builder so that the framing is sound and the throw comes from the fields.
  auto parse = [](const std::vector<Fields>& lines) {
    TBatchFrame b = SplitBatch(ClassifyFrame(BuildBatchFrame(lines, "00001")).Content);
    return ParseBatchLines(b.Body, '.');
  };
  // A batch point of 10 is refused here, although the command parser accepts it.
  EXPECT_THROW(parse({SaleFields("10", "a", "1000", "100")}), EFrameError);
  EXPECT_THROW(parse({SaleFields("1", "a", "1000", "100"), SaleFields("-1", "a", "1000", "100")}), EFrameError);
  EXPECT_THROW(parse({SaleFields("1", "a", "1.5.", "100")}), EConvertError);
  EXPECT_THROW(parse({SaleFields("1", "a", "1000", "999999999999999999999999999999")}), EConvertError);
  EXPECT_THROW(parse({{"1", "2", "1", "a", "1000", "100", "1", "0"}}), EFrameError) << "eight fields";
  EXPECT_THROW(parse({SaleFields("1", "line\r\nbreak", "1000", "100")}), EFrameError)
      << "a line break splits the line";
  EXPECT_THROW(SplitBatch("short"), EFrameError);
  // With an empty body the sum is the RS alone, 30, so the checksum is right and the missing point
  // is what throws.
  EXPECT_THROW(SplitBatch("\x1E" "00001\x1E" "00030"), EConvertError) << "no first point";
  EXPECT_THROW(SplitBatch("x\x1E" "00001\x1E" "00030"), EConvertError);
  EXPECT_THROW(SplitBatch("1\x1E" "00001\x1E" "0003x"), EConvertError);
}

TEST(FrameCodecTest, BatchNumbersFollowTheDecimalSeparatorInForce) {
  TBatchFrame b = SplitBatch(ClassifyFrame(BuildBatchFrame({SaleFields("1", "a", "1500,5", "100")}, "1")).Content);
  // 1500.5 thousandths are 1.5005, which is 15005 in raw units of 1/10000; the same text does not
  // convert when the separator is a dot.
  EXPECT_EQ(ParseBatchLines(b.Body, ',')[0].Quantity, TCurrency::FromRaw(15005));
  EXPECT_THROW(ParseBatchLines(b.Body, '.'), EConvertError);
}

// Ten fields, with quantity and price in plain units here, unlike the scaled batch numbers.
Fields CommandFields(const std::string& point, const std::string& lineId, const std::string& command,
                     const std::string& qty = "0", const std::string& price = "0") {
  return {point, lineId, command, "0", "1", "Item", qty, price, "1", "0"};
}

TEST(FrameCodecTest, CommandFrameFieldsAndChecksum) {
  // A comma and a dot both work as the decimal mark in one frame: 1,5 is raw 15000 and 25.5 is raw
  // 255000.
  std::string frame = BuildCommandFrame(CommandFields("3", "17", "2", "1,5", "25.5"));
  TCommandFrame parsed = ParseCommandFrame(ClassifyFrame(frame).Content);
  EXPECT_TRUE(parsed.ChecksumMatches);
  EXPECT_EQ(parsed.Line.Point, 3);
  EXPECT_EQ(parsed.Line.LineId, 17);
  EXPECT_EQ(parsed.Line.Command, 2);
  EXPECT_EQ(parsed.Line.Quantity, TCurrency::FromRaw(15000));
  EXPECT_EQ(parsed.Line.Price, TCurrency::FromRaw(255000));

  // The checksum is over the lines as received, commas included, each with CR LF: these add up to
  // 1376, whose low byte is 96.
  const std::string content = "3\r\n17\r\n2\r\n0\r\n1\r\nItem\r\n1,5\r\n25.5\r\n1\r\n0\r\n";
  const int sum = 96;
  EXPECT_EQ(parsed.Line.CheckByte, sum & 0xFF);
  // 96 + 256 = 352 passes here, whereas a batch refuses 473 in place of 217.
  EXPECT_TRUE(ParseCommandFrame(content + std::to_string((sum & 0xFF) + 256)).ChecksumMatches)
      << "the field is taken modulo 256";
  EXPECT_FALSE(ParseCommandFrame(content + std::to_string((sum + 1) & 0xFF)).ChecksumMatches);
  std::string lfOnly;
  // The bytes as sent add up to 1376 - 130 = 1246, low byte 222; 96 still matches since the ten
  // missing CRs are counted in.
  for (const std::string& f : CommandFields("3", "17", "2", "1,5", "25.5")) lfOnly += f + "\n";
  EXPECT_TRUE(ParseCommandFrame(lfOnly + std::to_string(sum & 0xFF)).ChecksumMatches)
      << "LF-only lines count as if they ended in CR LF";
}

TEST(FrameCodecTest, MalformedCommandFramesAreRefused) {
  auto parse = [](const Fields& f) { return ParseCommandFrame(ClassifyFrame(BuildCommandFrame(f)).Content); };
  EXPECT_THROW(parse(CommandFields("1", "1", "2", "abc")), EConvertError);
  // The comma is accepted in quantity and price, but not in the point, which must be a whole
  // number.
  EXPECT_THROW(parse(CommandFields("1,0", "1", "2")), EConvertError);
  EXPECT_THROW(parse(CommandFields("123456789012345678901234567890", "1", "2")), EConvertError);
  EXPECT_THROW(parse({"1", "2", "3"}), EFrameError);
  EXPECT_NO_THROW(parse(CommandFields("10", "1", "2"))) << "the range is the protocol's check";
}

}  // namespace
}  // namespace tillora
