/*
 * Table tests of the UTF-8 helpers. They cover decodeRune at the boundaries of each length and on
 * each kind of malformed input, appendRune including unencodable values, the exact White_Space
 * set, and printability by general category. They also run trimSpace and toLowerSimple end to end.
 * Each loop streams the failing code point in hex, or the input text, so that a failed case names
 * itself.
 */
#include "common/unicode.h"

#include <gtest/gtest.h>

namespace zellport {
namespace {

TEST(DecodeRune, ValidSequences) {
  struct Case {
    std::string_view text;
    char32_t rune;
    int size;
  };
  // The cases sit at both ends of each length's range and around the surrogate gap (U+D7FF,
  // U+E000). The NUL case needs an explicit length because a bare literal would stop at the NUL.
  const Case cases[] = {
      {"a", 'a', 1},
      {std::string_view("\0", 1), 0, 1},
      {"\x7f", 0x7F, 1},
      {"\xc2\x80", 0x80, 2},
      {"\xc2\xb5", 0xB5, 2},
      {"\xdf\xbf", 0x7FF, 2},
      {"\xe0\xa0\x80", 0x800, 3},
      {"\xed\x9f\xbf", 0xD7FF, 3},
      {"\xee\x80\x80", 0xE000, 3},
      {"\xef\xbf\xbd", 0xFFFD, 3},
      {"\xef\xbf\xbf", 0xFFFF, 3},
      {"\xf0\x90\x80\x80", 0x10000, 4},
      {"\xf0\x9f\x98\x80", 0x1F600, 4},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
      {"ab", 'a', 1},  // only the first character
  };
  for (const Case& c : cases) {
    DecodedRune r = decodeRune(c.text, 0);
    EXPECT_TRUE(r.valid) << std::hex << uint32_t{c.rune};
    EXPECT_EQ(r.rune, c.rune);
    EXPECT_EQ(r.size, c.size) << std::hex << uint32_t{c.rune};
  }
}

TEST(DecodeRune, InvalidBytesConsumeOne) {
  // Every case must consume one byte even when later bytes could form a character: for E2 28 A1,
  // 0x28 is not a continuation byte, so decoding later resumes at it.
  const std::string_view cases[] = {
      "\x80",              // lone continuation
      "\xbf",              //
      "\xc0\x80",          // overlong NUL
      "\xc1\xbf",          // overlong
      "\xe0\x80\x80",      // overlong
      "\xe0\x9f\xbf",      // overlong U+07FF
      "\xf0\x8f\xbf\xbf",  // overlong U+FFFF
      "\xed\xa0\x80",      // surrogate U+D800
      "\xed\xbf\xbf",      // surrogate U+DFFF
      "\xf4\x90\x80\x80",  // U+110000
      "\xf5\x80\x80\x80",  //
      "\xff",              //
      "\xc2",              // truncated
      "\xe2\x82",          // truncated
      "\xf0\x9f\x98",      // truncated
      "\xc2\x41",          // continuation missing
      "\xe2\x28\xa1",      //
  };
  for (std::string_view text : cases) {
    DecodedRune r = decodeRune(text, 0);
    // The byte is widened to int so that it prints as a number, not as a character.
    EXPECT_FALSE(r.valid) << std::hex << int(static_cast<unsigned char>(text[0]));
    EXPECT_EQ(r.rune, kReplacementChar);
    EXPECT_EQ(r.size, 1);
  }
}

TEST(DecodeRune, PositionAndEnd) {
  // The bytes are 'a' at 0, é at 1 and 2, and 'z' at 3, four in all.
  std::string_view text = "a\xc3\xa9z";
  EXPECT_EQ(decodeRune(text, 1).rune, 0xE9u);
  EXPECT_EQ(decodeRune(text, 3).rune, 'z');
  EXPECT_FALSE(decodeRune(text, 2).valid);  // inside the é
  // A position at the end, here 4, gives size 0, unlike the size 1 of an invalid byte.
  EXPECT_EQ(decodeRune(text, 4).size, 0);
  EXPECT_EQ(decodeRune("", 0).size, 0);
}

TEST(AppendRune, EncodesAndReplacesUnencodable) {
  struct Case {
    char32_t rune;
    std::string_view bytes;
  };
  const Case cases[] = {
      {'a', "a"},
      {0xE9, "\xc3\xa9"},
      {0x20AC, "\xe2\x82\xac"},
      {0x1F600, "\xf0\x9f\x98\x80"},
      {0x10FFFF, "\xf4\x8f\xbf\xbf"},
      {0xD800, "\xef\xbf\xbd"},
      {0x110000, "\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    // Starting from "x" checks that the bytes are appended rather than assigned.
    std::string out = "x";
    appendRune(out, c.rune);
    EXPECT_EQ(out, "x" + std::string(c.bytes)) << std::hex << uint32_t{c.rune};
  }
}

TEST(IsWhiteSpace, ExactlyTheWhiteSpaceSet) {
  const char32_t space[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,  0x1680,
                            0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t r : space) EXPECT_TRUE(isWhiteSpace(r)) << std::hex << uint32_t{r};
  // These are near misses outside the set: the neighbours of the tab range (0x08, 0x0E), format
  // characters such as U+200B and U+FEFF, and U+180E.
  const char32_t notSpace[] = {0x00,   0x08,   0x0E,   0x1F,   'a',    0x84,  0x180E,
                               0x200B, 0x200C, 0x2060, 0xFEFF, 0x3001, 0xFFFD};
  for (char32_t r : notSpace) EXPECT_FALSE(isWhiteSpace(r)) << std::hex << uint32_t{r};
}

TEST(IsPrintable, ByGeneralCategory) {
  const char32_t printable[] = {' ',
                                'a',
                                '~',
                                0xE9,
                                0x0301 /* Mn */,
                                0x0663 /* Nd */,
                                0x00AB /* Pi */,
                                0x20AC /* Sc */,
                                0x1F600 /* So */,
                                0xFFFD,
                                0x1FAE8 /* added in Unicode 15.0 */};
  // U+1FAE8 is unassigned in data older than Unicode 15.0, so this fails if utf8proc carries older
  // tables.
  for (char32_t r : printable) EXPECT_TRUE(isPrintable(r)) << std::hex << uint32_t{r};
  // U+00A0 shows that U+0020 is the only space separator that passes, and 0x110000 reaches the
  // range check before any utf8proc lookup.
  const char32_t notPrintable[] = {0x00,
                                   0x1F,
                                   0x7F,
                                   0x80,
                                   0x9F,
                                   0xA0 /* Zs */,
                                   0x2000,
                                   0x3000,
                                   0x2028 /* Zl */,
                                   0x2029 /* Zp */,
                                   0xAD /* Cf */,
                                   0x200B,
                                   0xFEFF,
                                   0xE000 /* Co */,
                                   0x10FFFD,
                                   0x0378 /* Cn */,
                                   0xFFFF,
                                   0xD800 /* Cs */,
                                   0x110000};
  for (char32_t r : notPrintable) EXPECT_FALSE(isPrintable(r)) << std::hex << uint32_t{r};
}

TEST(TrimSpace, Table) {
  struct Case {
    std::string_view text;
    std::string_view trimmed;
  };
  // The last cases trim U+3000 and U+00A0 down to empty. An invalid or truncated byte ends
  // trimming from its side, and the spaces beyond it are kept.
  const Case cases[] = {
      {"", ""},
      {" ", ""},
      {" \t\r\n\v\f", ""},
      {"abc", "abc"},
      {"  abc  ", "abc"},
      {"a b", "a b"},
      {" a \xc2\xa0"
       "b ",
       "a \xc2\xa0"
       "b"},
      {"\xc2\x85\xe3\x80\x80x\xe2\x80\xa8\xe2\x80\xaf", "x"},
      {"\xe2\x80\x8b"
       "x",
       "\xe2\x80\x8b"
       "x"},                             // U+200B is not white space
      {" \xff x \xff ", "\xff x \xff"},  // an invalid byte stops trimming
      {" \xe2\x80 ", "\xe2\x80"},        // so does a truncated character
      {" \xe3\x80\x80", ""},
      {"\xc2\xa0", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(trimSpace(c.text), c.trimmed) << c.text;
}

TEST(ToLowerSimple, Table) {
  struct Case {
    std::string_view text;
    std::string_view lower;
  };
  // The simple mapping is one character to one, so U+0130 becomes a bare i. A truncated E2 82
  // gives two U+FFFD, and the surrogate bytes ED A0 80 give three, one per byte.
  const Case cases[] = {
      {"", ""},
      {"ABC-xyz_09.", "abc-xyz_09."},
      {"\xc4\xb0", "i"},             // U+0130 capital I with dot above
      {"\xe2\x84\xaa", "k"},         // U+212A Kelvin sign
      {"\xe2\x84\xab", "\xc3\xa5"},  // U+212B Angstrom sign
      {"\xc3\x89t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
      {"\xce\xa3", "\xcf\x83"},                  // Σ to σ, no final-sigma rule
      {"\xe1\xba\x9e", "\xc3\x9f"},              // U+1E9E capital sharp s
      {"\xf0\x90\x90\x80", "\xf0\x90\x90\xa8"},  // U+10400 Deseret
      {"\xc3\x9f", "\xc3\x9f"},                  // no lower-case mapping: unchanged
      {"A\xffZ", "a\xef\xbf\xbdz"},              // invalid byte to U+FFFD
      {"\xe2\x82", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const Case& c : cases) EXPECT_EQ(toLowerSimple(c.text), c.lower) << c.text;
}

}  // namespace
}  // namespace zellport
