// Painting on a surface: fills, frames, edges, text, mnemonics, PNG output, 2x scale.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "platform/gdi/gdi.h"
#include "platform/gdi/surface.h"

using hvp::gdi::Surface;

namespace {
RECT Whole(const Surface& s) { return RECT{0, 0, s.Width(), s.Height()}; }

// Right and bottom are exclusive, as in GDI rectangles, and each matching pixel adds 1 through the
// bool.
int CountPixels(const Surface& s, RECT r, COLORREF c) {
  int n = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) n += s.Pixel(x, y) == c;
  return n;
}
}  // namespace

TEST(Gdi, SysColorsAreTheClassicScheme) {
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(192, 192, 192));
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
  EXPECT_EQ(GetSysColor(COLOR_BTNSHADOW), RGB(128, 128, 128));
  EXPECT_EQ(HvpBrushColor(GetSysColorBrush(COLOR_BTNFACE)), GetSysColor(COLOR_BTNFACE));
  // Repeated calls must return the same handle, so callers can use a system brush without owning
  // or deleting it.
  EXPECT_EQ(GetSysColorBrush(COLOR_BTNFACE), GetSysColorBrush(COLOR_BTNFACE));
  // One index below the range and one just past its end both give null.
  EXPECT_EQ(GetSysColorBrush(-1), nullptr);
  EXPECT_EQ(GetSysColorBrush(kSysColorCount), nullptr);
  EXPECT_FALSE(DeleteObject(GetSysColorBrush(COLOR_BTNFACE)));  // system brushes stay
}

TEST(Gdi, BrushesLiveUntilDeleted) {
  HBRUSH b = CreateSolidBrush(RGB(1, 2, 3));
  EXPECT_EQ(HvpBrushColor(b), RGB(1, 2, 3));
  EXPECT_TRUE(DeleteObject(b));
  // A deleted handle must still be recognised as dead: deleting it again fails and its colour
  // reads as CLR_INVALID.
  EXPECT_FALSE(DeleteObject(b));
  EXPECT_EQ(HvpBrushColor(b), CLR_INVALID);
  int local = 0;
  // The address of an ordinary variable was never a GDI object, so it must be refused and not
  // freed.
  EXPECT_FALSE(DeleteObject(reinterpret_cast<HGDIOBJ>(&local)));
}

TEST(Gdi, FillFrameAndOrigin) {
  Surface s(40, 30, 1);
  HDC dc = hvp::gdi::CreateDc(&s, 0, 0, Whole(s));
  RECT all = Whole(s);
  FillRect(dc, &all, GetSysColorBrush(COLOR_WINDOW));
  hvp::gdi::DeleteDc(dc);
  // A DC whose origin is (10, 5) and whose clip is the 20x10 rectangle there.
  dc = hvp::gdi::CreateDc(&s, 10, 5, RECT{10, 5, 30, 15});
  // Drawing coordinates are relative to the origin, while the clip is given in surface
  // coordinates. This rectangle would reach (110, 105), but only pixels 10 to 29 across and 5 to
  // 14 down turn red.
  RECT r{0, 0, 100, 100};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &r, red);  // clipped
  RECT f{2, 2, 8, 6};
  FrameRect(dc, &f, GetStockObject(BLACK_BRUSH));
  hvp::gdi::DeleteDc(dc);
  DeleteObject(red);
  EXPECT_EQ(s.Pixel(9, 5), RGB(255, 255, 255));
  EXPECT_EQ(s.Pixel(10, 5), RGB(255, 0, 0));
  EXPECT_EQ(s.Pixel(29, 14), RGB(255, 0, 0));
  EXPECT_EQ(s.Pixel(30, 14), RGB(255, 255, 255));
  EXPECT_EQ(s.Pixel(10, 15), RGB(255, 255, 255));
  EXPECT_EQ(s.Pixel(12, 7), RGB(0, 0, 0));   // frame corner
  EXPECT_EQ(s.Pixel(17, 10), RGB(0, 0, 0));  // bottom-right corner (8-1, 6-1) + origin
  EXPECT_EQ(s.Pixel(13, 8), RGB(255, 0, 0));  // inside the frame
  // The frame covers 6 by 4 pixels: two full rows of 6, then two side pixels in each of the 2 rows
  // between.
  EXPECT_EQ(CountPixels(s, RECT{12, 7, 18, 11}, RGB(0, 0, 0)), 2 * 6 + 2 * 2);
}

TEST(Gdi, SunkenEdgeColours) {
  Surface s(10, 10, 1);
  HDC dc = hvp::gdi::CreateDc(&s, 0, 0, Whole(s));
  RECT r{0, 0, 10, 10};
  // The edge is two rings, each one pixel wide. BF_MIDDLE fills what is left inside them, and
  // BF_ADJUST shrinks r by 2 on every side, from 10x10 to {2, 2, 8, 8}.
  DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_MIDDLE | BF_ADJUST);
  hvp::gdi::DeleteDc(dc);
  EXPECT_EQ(s.Pixel(0, 0), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(s.Pixel(9, 9), GetSysColor(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(s.Pixel(1, 1), GetSysColor(COLOR_3DDKSHADOW));
  EXPECT_EQ(s.Pixel(8, 8), GetSysColor(COLOR_3DLIGHT));
  EXPECT_EQ(s.Pixel(5, 5), GetSysColor(COLOR_BTNFACE));
  EXPECT_TRUE(EqualRect(&r, std::data({RECT{2, 2, 8, 8}})));
}

TEST(Gdi, TextInColourWithinItsRectangle) {
  Surface s(120, 30, 1);
  HDC dc = hvp::gdi::CreateDc(&s, 0, 0, Whole(s));
  RECT all = Whole(s);
  FillRect(dc, &all, GetSysColorBrush(COLOR_WINDOW));
  SetTextColor(dc, RGB(0, 0, 230));
  SetBkMode(dc, TRANSPARENT);
  RECT r{10, 5, 110, 25};
  EXPECT_GT(DrawTextA(dc, "Hello World", -1, &r, DT_LEFT | DT_SINGLELINE), 0);
  hvp::gdi::DeleteDc(dc);
  int ink = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 120; ++x) {
      COLORREF c = s.Pixel(x, y);
      if (c != RGB(255, 255, 255)) {
        ++ink;
        EXPECT_TRUE(x >= 10 && x < 110 && y >= 5 && y < 25) << x << "," << y;
        // Blending (0, 0, 230) into white moves red between 0 and 255 but blue only between 230
        // and 255, so red cannot exceed blue even on softened glyph edges.
        EXPECT_LE(GetRValue(c), GetBValue(c));  // blue ink on white
      }
    }
  // Without a minimum of ink, the loop above would also pass on a blank surface.
  EXPECT_GT(ink, 40);
}

TEST(Gdi, MnemonicIsUnderlinedAndNotShown) {
  HDC dc = hvp::gdi::CreateMeasureDc();
  SIZE plain{}, marked{};
  GetTextExtentPoint32A(dc, "Enable", 6, &plain);
  RECT calc{0, 0, 0, 0};
  // DT_CALCRECT stores the measured size in the rectangle and draws nothing. The width must equal
  // that of the bare word, since the ampersand takes no room.
  DrawTextA(dc, "&Enable", -1, &calc, DT_SINGLELINE | DT_CALCRECT);
  EXPECT_EQ(calc.right, plain.cx);
  RECT amp{0, 0, 0, 0};
  // A doubled ampersand stands for one literal ampersand, so it measures like the three characters
  // A&B.
  DrawTextA(dc, "A&&B", -1, &amp, DT_SINGLELINE | DT_CALCRECT);
  GetTextExtentPoint32A(dc, "A&B", 3, &marked);
  EXPECT_EQ(amp.right, marked.cx);
  hvp::gdi::DeleteDc(dc);

  // The underline puts ink below the baseline under the first letter only.
  Surface a(60, 20, 1), b(60, 20, 1);
  for (auto [surf, text] : {std::pair{&a, "&Enable"}, std::pair{&b, "Enable"}}) {
    HDC d = hvp::gdi::CreateDc(surf, 0, 0, Whole(*surf));
    RECT all = Whole(*surf);
    FillRect(d, &all, GetSysColorBrush(COLOR_WINDOW));
    DrawTextA(d, text, -1, &all, DT_SINGLELINE);
    hvp::gdi::DeleteDc(d);
  }
  // The two surfaces get the same word on the same background, so any pixel that differs comes
  // from the mnemonic mark.
  int differing = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 60; ++x) differing += a.Pixel(x, y) != b.Pixel(x, y);
  EXPECT_GT(differing, 2);
}

TEST(Gdi, DialogFontMapsToSansAtItsPointSize) {
  EXPECT_STREQ(HvpFontFamilyFor("MS Sans Serif"), "Sans");
  EXPECT_STREQ(HvpFontFamilyFor("ms shell dlg"), "Sans");
  HFONT f8 = HvpCreatePointFont("MS Sans Serif", 8);
  HFONT f10 = HvpCreatePointFont("MS Sans Serif", 10);
  SIZE u8 = HvpFontBaseUnits(f8), u10 = HvpFontBaseUnits(f10);
  EXPECT_GT(u8.cx, 3);
  EXPECT_GT(u8.cy, 9);
  // Subtracting 1 allows equal widths: two more points may not widen the rounded average, though
  // the height has to grow.
  EXPECT_GT(u10.cx, u8.cx - 1);
  EXPECT_GT(u10.cy, u8.cy);
  // The base width is the rounded half of the 52 letters' average, as Windows computes it.
  HDC dc = hvp::gdi::CreateMeasureDc();
  SelectObject(dc, f8);
  SIZE letters{};
  GetTextExtentPoint32A(dc, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &letters);
  // Dividing by 26 gives twice the average of 52 letters, and adding 1 before halving rounds it. A
  // total of 338 gives 13, then 14 / 2 = 7, for an average of 6.5.
  EXPECT_EQ(u8.cx, (letters.cx / 26 + 1) / 2);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  EXPECT_EQ(u8.cy, tm.tmHeight);
  hvp::gdi::DeleteDc(dc);
  DeleteObject(f8);
  DeleteObject(f10);
}

TEST(Gdi, PngAtTwiceTheScale) {
  Surface s(20, 10, 2);
  HDC dc = hvp::gdi::CreateDc(&s, 0, 0, Whole(s));
  RECT left{0, 0, 10, 10}, right{10, 0, 20, 10};
  FillRect(dc, &left, GetStockObject(BLACK_BRUSH));
  FillRect(dc, &right, GetStockObject(WHITE_BRUSH));
  hvp::gdi::DeleteDc(dc);
  // At scale 2, logical columns 0 to 9 cover device columns 0 to 19, so black ends at 19 and white
  // starts at 20.
  EXPECT_EQ(s.DevicePixel(19, 19), RGB(0, 0, 0));
  EXPECT_EQ(s.DevicePixel(20, 0), RGB(255, 255, 255));
  // The process id keeps test runs going on at the same time from sharing a file.
  auto path = std::filesystem::temp_directory_path() / ("hvp_gdi_" + std::to_string(getpid()) + ".png");
  ASSERT_TRUE(s.WritePng(path.string(), RECT{5, 0, 15, 10}));
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // A PNG opens with an 8-byte signature, then the 4-byte length and 4-byte type of IHDR. Width
  // takes bytes 16 to 19 and height 20 to 23, so for 20 the last byte of each is enough.
  unsigned char head[24];
  ASSERT_EQ(std::fread(head, 1, 24, f), 24u);
  std::fclose(f);
  std::filesystem::remove(path);
  EXPECT_EQ(head[1], 'P');
  // IHDR width and height, big-endian: 10 logical pixels at 2x.
  EXPECT_EQ(head[19], 20);
  EXPECT_EQ(head[23], 20);
  // A path that cannot be opened must be reported through the return value.
  EXPECT_FALSE(s.WritePng("/nonexistent-dir/x.png", RECT{0, 0, 5, 5}));
}

TEST(Gdi, MulDivRoundsHalfAwayFromZero) {
  struct Case { int n, num, den, want; };
  // Halves go away from zero: 1.5 gives 2, -1.5 gives -2 and 20 / 8 = 2.5 gives 3. A zero divisor
  // gives -1. The last two show ordinary rounding, with 768 / 72 = 10.67 going up to 11 and 960 /
  // 72 = 13.33 down to 13.
  for (Case c : {Case{3, 1, 2, 2}, Case{-3, 1, 2, -2}, Case{5, 4, 8, 3}, Case{7, 8, 4, 14},
                 Case{1, 1, 0, -1}, Case{8, 96, 72, 11}, Case{10, 96, 72, 13}}) {
    EXPECT_EQ(MulDiv(c.n, c.num, c.den), c.want) << c.n << "*" << c.num << "/" << c.den;
  }
}
