// A dialog of the test module rendered headless and compared with its
// committed reference image (QZ_UPDATE_REFERENCE=1 rewrites the reference).
#include <png.h>

#include <cstdlib>
#include <fstream>

#include "user_test_util.h"

namespace qz::user::testing {
namespace {

// Renders one dialog without a display and requires every pixel to equal a stored PNG. The dialog
// procedure puts the controls into a fixed state and paints the owner-drawn ones, the session
// delivers the picture both as pixels and as PNG bytes, and the reader decodes the reference into
// the same 0xRRGGBB form. When the update variable is set, the reference is rewritten before it is
// read, so the comparison then runs against the fresh picture. A few fixed points and lookups from
// a point to its window follow.
const std::string kReference = std::string(QZ_SOURCE_DIR) + "/tests/platform/user/resources/controls_100.png";

// Whatever is set here ends up in the reference image, so a change to a text, range or position
// needs a new reference.
INT_PTR FillProc(HWND hwnd, UINT message, WPARAM /*wParam*/, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      for (const char16_t* t : {u"A4", u"Letter", u"Legal"}) {
        SendDlgItemMessageW(hwnd, 15, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
        SendDlgItemMessageW(hwnd, 17, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
      }
      // Selections count from 0: the combo box shows Letter, the list box A4.
      SendDlgItemMessageW(hwnd, 15, CB_SETCURSEL, 1, 0);
      SendDlgItemMessageW(hwnd, 17, LB_SETCURSEL, 0, 0);
      SetScrollRange(GetDlgItem(hwnd, 18), SB_CTL, 0, 10, TRUE);
      SetScrollPos(GetDlgItem(hwnd, 18), SB_CTL, 4, TRUE);
      // Both ends travel in one lParam, low word 0 and high word 10, whereas UDM_SETRANGE32 below
      // takes them in two parameters.
      SendDlgItemMessageW(hwnd, 19, TBM_SETRANGE, TRUE, MAKELPARAM(0, 10));
      SendDlgItemMessageW(hwnd, 19, TBM_SETPOS, TRUE, 7);
      SendDlgItemMessageW(hwnd, 14, UDM_SETRANGE32, 1, 999);
      SendDlgItemMessageW(hwnd, 14, UDM_SETPOS32, 0, 2);
      CheckDlgButton(hwnd, 10, BST_CHECKED);
      CheckRadioButton(hwnd, 11, 12, 12);
      SetDlgItemTextW(hwnd, 16, u"Stamp");
      return FALSE;  // no focus: the picture shows no focus marks
    case WM_MEASUREITEM: reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = 14; return TRUE;
    case WM_DRAWITEM: {
      const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      const bool selected = (d->itemState & ODS_SELECTED) != 0;
      // The background comes first, because the text, bar or icon is drawn on top of it.
      FillRect(d->hDC, &d->rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
      if (d->CtlType == ODT_LISTBOX) {
        char16_t text[32] = {};
        // LB_GETTEXT is given no buffer size, so the list's texts must stay shorter than 32
        // characters; the longest here has 6.
        SendMessageW(d->hwndItem, LB_GETTEXT, d->itemID, reinterpret_cast<LPARAM>(text));
        // Keeps the text from painting its own background box over the fill.
        SetBkMode(d->hDC, TRANSPARENT);
        SetTextColor(d->hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        TextOutW(d->hDC, d->rcItem.left + 2, d->rcItem.top, text, static_cast<int>(std::u16string(text).size()));
      } else if (d->CtlType == ODT_STATIC) {
        HBRUSH b = CreateSolidBrush(RGB(0, 128, 0));
        RECT r{d->rcItem.left + 2, d->rcItem.top + 2, d->rcItem.right / 2, d->rcItem.bottom - 2};
        FillRect(d->hDC, &r, b);
        DeleteObject(b);
      } else if (d->CtlType == ODT_BUTTON) {
        DrawIcon(d->hDC, 2, 0, LoadIconW(TestModule(), MAKEINTRESOURCEW(505)));
      }
      return TRUE;
    }
    default: return FALSE;
  }
}

// Uses libpng's two-step reading: the first call gets the dimensions, the second the pixels. The
// outputs are written after both have succeeded, so a false result leaves them untouched.
bool ReadPng(const std::string& path, int* w, int* h, std::vector<std::uint32_t>* px) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
  // Has to be set between the two calls, since the buffer size below and the decoded layout both
  // follow from it: three bytes per pixel, without row padding.
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) return false;
  *w = static_cast<int>(image.width);
  *h = static_cast<int>(image.height);
  px->resize(rgb.size() / 3);
  // Packs three bytes into one number: DC 1E 1E becomes 0xDC1E1E.
  for (std::size_t i = 0; i < px->size(); ++i) {
    (*px)[i] = (std::uint32_t{rgb[3 * i]} << 16) | (std::uint32_t{rgb[3 * i + 1]} << 8) | rgb[3 * i + 2];
  }
  return true;
}

TEST(Render, ADialogMatchesItsReferenceImage) {
  Session s;
  HWND dlg = nullptr;
  s.Start([&] { dlg = CreateDialogParamW(TestModule(), MAKEINTRESOURCEW(100), nullptr, FillProc, 0); });
  ASSERT_NE(dlg, nullptr);
  s.Run([&] { ShowWindow(dlg, SW_SHOW); });
  int w = 0, h = 0;
  std::vector<std::uint32_t> px;
  ASSERT_TRUE(s.Image(dlg, &w, &h, &px));
  const std::vector<std::uint8_t> png = s.Png(dlg);
  // A PNG signature is 8 bytes long and carries the letters PNG from byte 1.
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png[1], 'P');
  if (std::getenv("QZ_UPDATE_REFERENCE") != nullptr) {
    // The temporary stream closes at the end of this statement, so the file is complete when it is
    // read below.
    std::ofstream(kReference, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                      static_cast<std::streamsize>(png.size()));
  }
  int rw = 0, rh = 0;
  std::vector<std::uint32_t> ref;
  ASSERT_TRUE(ReadPng(kReference, &rw, &rh, &ref)) << kReference;
  // Equal sizes are asserted first because the loop uses the picture's indices on the reference.
  ASSERT_EQ(rw, w);
  ASSERT_EQ(rh, h);
  std::size_t differ = 0;
  for (std::size_t i = 0; i < px.size(); ++i) differ += px[i] != ref[i];
  EXPECT_EQ(differ, 0u) << "pixels differ from " << kReference;
  // The caption, the blue half of the logo bitmap and the red icon are where
  // the template puts them.
  const WindowState st = s.Snapshot(dlg);
  // Control rectangles count from the client area, which starts 3 pixels across and 3 + 20 = 23
  // down in the picture. The pixel index is y * w + x, and the last 5 steps inside the control.
  const RECT logo = st.Find(22)->rect;
  EXPECT_EQ(px[static_cast<std::size_t>(logo.top + 3 + 20 + 5) * w + logo.left + 3 + 5], 0x0000FFu);
  const RECT icon = st.Find(21)->rect;
  EXPECT_EQ(px[static_cast<std::size_t>(icon.top + 3 + 20 + 8) * w + icon.left + 3 + 8], 0xDC1E1Eu);
  EXPECT_EQ(px[static_cast<std::size_t>(10) * w + 10], 0x0A246Au);  // the caption bar
  // A point of the picture back to its control.
  const RECT ok = st.Find(IDOK)->rect;
  EXPECT_EQ(s.WindowAt(dlg, ok.left + 3 + 2, ok.top + 23 + 2), s.Control(dlg, IDOK));
  EXPECT_EQ(s.WindowAt(dlg, 10, 10), nullptr);  // the caption
  // One pixel inside the client area, where no control lies, the dialog itself is found.
  EXPECT_EQ(s.WindowAt(dlg, 3 + 1, 23 + 1), dlg);
}

}  // namespace
}  // namespace qz::user::testing
