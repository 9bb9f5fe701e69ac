// Windows, queues and modal loops through the session interface.
#include <atomic>

#include "user_test_util.h"

namespace qz::user::testing {
namespace {

// Runs windows and modal dialogs inside a session while the test drives them from outside with
// clicks, closes and snapshots. Code passed to the session creates windows or enters a modal loop;
// the test then asks for the active window, acts on it and checks what the procedures recorded.
// The counters and logs they write to live outside the tests, so each test that uses them clears
// them first. Procedures and test run on different threads, which is why these records are atomic
// or locked.
std::atomic<int> paints{0};
std::atomic<int> posted{0};

LRESULT CountingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) ++paints;
  // Appends wParam as a decimal digit, so the value keeps the order: 1 then 2 gives 12, the
  // reverse 21. It works for single digits.
  if (message == WM_USER + 7) posted = posted * 10 + static_cast<int>(wParam);
  // The default handling of WM_PAINT validates the window; without it the paint request would stay
  // pending and come again.
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST(Windows, PaintIsCoalescedAndComesAfterPostedMessages) {
  Session s;
  HWND w = nullptr;
  s.Start([&] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = CountingProc;
    wc.lpszClassName = u"QzCounting";
    RegisterClassW(&wc);
    w = CreateWindowExW(0, u"QzCounting", u"Top", WS_POPUP | WS_VISIBLE, 0, 0, 50, 40, nullptr, nullptr, nullptr, nullptr);
  });
  ASSERT_NE(w, nullptr);
  // Creating a visible window may already have painted it, so counting starts here.
  paints = 0;
  posted = 0;
  s.Run([&] {
    // No message is handled while this code runs, so the hundred requests merge into one pending
    // paint.
    for (int i = 0; i < 100; ++i) InvalidateRect(w, nullptr, TRUE);
    PostMessageW(w, WM_USER + 7, 1, 0);
    PostMessageW(w, WM_USER + 7, 2, 0);
  });
  EXPECT_EQ(paints, 1);
  EXPECT_EQ(posted, 12);  // in the order posted
  // Text through the window's procedure, from another thread.
  EXPECT_TRUE(SetWindowTextW(w, u"Renamed"));
  EXPECT_EQ(Text(w), "Renamed");
  EXPECT_EQ(s.Snapshot(w).text, u"Renamed");
  // A window has to be destroyed on the thread that created it, so this goes through the session.
  s.Run([&] { DestroyWindow(w); });
  EXPECT_FALSE(IsWindow(w));
}

Log chain;

// One procedure serves the sheet's page and the dialogs opened from it. The creation parameter is
// kept with the window, and OK returns 40 plus that value, so a result tells which dialog ended;
// Cancel returns 0.
INT_PTR ChainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    return TRUE;
  }
  // BN_CLICKED is 0, so a cancel command that does not come from a button click passes this test
  // too.
  if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return FALSE;
  const int id = LOWORD(wParam);
  if (id == 1019 || id == 202) {
    // Returns when the inner dialog has ended, so the log line is written while the nested loops
    // unwind.
    const INT_PTR r = DialogBoxParamW(TestModule(), MAKEINTRESOURCEW(120), hwnd, ChainProc, 120);
    chain.Add("print mode returned " + std::to_string(r));
    return TRUE;
  }
  if (id == 4004) {
    const int r = MessageBoxW(hwnd, u"Printing both sides at 600 dpi needs more memory.", u"Duplex", MB_OKCANCEL);
    chain.Add("message box returned " + std::to_string(r));
    return TRUE;
  }
  if (id == IDOK || id == IDCANCEL) {
    EndDialog(hwnd, id == IDOK ? 40 + GetWindowLongPtrW(hwnd, DWLP_USER) : 0);
    return TRUE;
  }
  return FALSE;
}

TEST(ModalLoops, ThreeDeepWithDisabledOwnersAndResults) {
  chain.Take();
  Session s;
  // A start value that no ending of the sheet used here produces, so a result that was not stored
  // shows.
  std::atomic<INT_PTR> sheetResult{-5};
  s.Start([&] {
    PROPSHEETPAGEW page{};
    page.dwSize = PROPSHEETPAGEW_V1_SIZE;
    page.hInstance = TestModule();
    page.pszTemplate = MAKEINTRESOURCEW(200);
    page.pfnDlgProc = ChainProc;
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof h;
    // The first flag says that ppsp points to page descriptions rather than handles; the second
    // drops the Apply button.
    h.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
    h.pszCaption = u"Sheet";
    h.nPages = 1;
    h.ppsp = &page;
    sheetResult = PropertySheetW(&h);
  });
  const HWND sheet = s.Active();
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(s.Click(s.Control(sheet, 202)));  // level 2: the print mode dialog
  const HWND mode = s.Active();
  ASSERT_NE(mode, sheet);
  EXPECT_FALSE(s.Snapshot(sheet).enabled);
  EXPECT_FALSE(s.Click(s.Control(sheet, 202)));  // unreachable behind the modal dialog
  ASSERT_TRUE(s.Click(s.Control(mode, 4004)));    // level 3: the message box
  const HWND box = s.Active();
  ASSERT_NE(box, mode);
  EXPECT_FALSE(s.Snapshot(mode).enabled);
  // Opening the third level leaves the sheet disabled: each modal loop disables its own owner, and
  // that lasts until the loop ends.
  EXPECT_FALSE(s.Snapshot(sheet).enabled);
  EXPECT_EQ(s.TopWindows().size(), 3u);
  ASSERT_TRUE(s.PressCancel(box));
  // 2 is IDCANCEL. Taking the lines also empties the log, so the next check sees just what is new.
  EXPECT_EQ(chain.Take(), std::vector<std::string>{"message box returned 2"});
  EXPECT_EQ(s.Active(), mode);
  EXPECT_TRUE(s.Snapshot(mode).enabled);
  // Ending the message box enables its direct owner alone; the sheet waits for the print mode
  // dialog.
  EXPECT_FALSE(s.Snapshot(sheet).enabled);
  ASSERT_TRUE(s.PressOk(mode));
  // 40 plus the creation parameter 120.
  EXPECT_EQ(chain.Take(), std::vector<std::string>{"print mode returned 160"});
  EXPECT_TRUE(s.Snapshot(sheet).enabled);
  // The session is not finished while the sheet's own loop is still running.
  EXPECT_FALSE(s.Finished());
  ASSERT_TRUE(s.PressOk(sheet));
  EXPECT_TRUE(s.Finished());
  EXPECT_EQ(sheetResult, 1);
  EXPECT_TRUE(s.TopWindows().empty());
}

TEST(ModalLoops, ClosingADialogIsItsCancelAndEndingTheSessionEndsTheLoops) {
  Session s;
  std::atomic<INT_PTR> result{-5};
  s.Start([&] { result = DialogBoxParamW(TestModule(), MAKEINTRESOURCEW(110), nullptr, ChainProc, 1); });
  const HWND paper = s.Active();
  ASSERT_TRUE(s.Close(paper));
  EXPECT_TRUE(s.Finished());
  // OK would have returned 40 + 1 = 41, so 0 shows that closing took the cancel path.
  EXPECT_EQ(result, 0);
  std::atomic<INT_PTR> second{-5};
  s.Start([&] { second = DialogBoxParamW(TestModule(), MAKEINTRESOURCEW(110), nullptr, ChainProc, 1); });
  ASSERT_TRUE(s.Click(s.Control(s.Active(), 1019)));
  EXPECT_EQ(s.TopWindows().size(), 2u);
  // The session ends with two modal loops open.
}

Log titles;

INT_PTR TitleProc(HWND hwnd, UINT message, WPARAM, LPARAM) {
  if (message != WM_INITDIALOG) return FALSE;
  // The page, its sheet and the sheet's owner, up to 63 characters each.
  for (HWND w = hwnd; w != nullptr; w = GetParent(w)) {
    // Room for 63 characters and the terminator; the application's 54-character title fits whole.
    char16_t title[64];
    GetWindowTextW(w, title, 64);
    titles.Add(qz::Utf16ToUtf8(title));
  }
  return TRUE;
}

TEST(Windows, APageSeesTheTitlesOfItsSheetAndTheSheetsOwner) {
  titles.Take();
  Session s;
  HWND app = nullptr;
  s.Start([&] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"QzApplication";
    RegisterClassW(&wc);
    app = CreateWindowExW(0, u"QzApplication", u"Microsoft Word - a report with a rather long title.doc",
                          WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    PROPSHEETPAGEW page{};
    page.dwSize = PROPSHEETPAGEW_V1_SIZE;
    page.hInstance = TestModule();
    page.pszTemplate = MAKEINTRESOURCEW(200);
    page.pfnDlgProc = TitleProc;
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof h;
    h.dwFlags = PSH_PROPSHEETPAGE;
    // Makes the application window the owner, which puts it at the end of the climb and disables
    // it while the sheet is open.
    h.hwndParent = app;
    h.pszCaption = u"Printer";
    h.nPages = 1;
    h.ppsp = &page;
    PropertySheetW(&h);
  });
  // The order is that of the climb, starting with the page's own title.
  EXPECT_EQ(titles.Take(), (std::vector<std::string>{"Paper", "Printer",
                                                     "Microsoft Word - a report with a rather long title.doc"}));
  EXPECT_FALSE(s.Snapshot(app).enabled);
  EXPECT_FALSE(s.Close(app));  // behind the sheet
  ASSERT_TRUE(s.PressCancel(s.Active()));
  EXPECT_TRUE(s.Snapshot(app).enabled);
}

// The two help messages name their control differently: WM_CONTEXTMENU in wParam, WM_HELP in the
// structure behind lParam.
INT_PTR HelpProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CONTEXTMENU) {
    // Pairs of control number and help topic, ended by a pair of zeros. The topic differs from the
    // table below, so the result shows which message arrived.
    static const DWORD table[] = {10, 920, 0, 0};
    WinHelpW(reinterpret_cast<HWND>(wParam), u"/data/Qz7362.hlp", HELP_CONTEXTMENU, reinterpret_cast<ULONG_PTR>(table));
    return TRUE;
  }
  if (message == WM_HELP) {
    const auto* hi = reinterpret_cast<const HELPINFO*>(lParam);
    static const DWORD table[] = {10, 910, 0, 0};
    WinHelpW(static_cast<HWND>(hi->hItemHandle), u"/data/Qz7362.hlp", HELP_WM_HELP, reinterpret_cast<ULONG_PTR>(table));
    return TRUE;
  }
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

TEST(Dialogs, ItemNumbersChecksAndHelp) {
  Session s;
  HWND dlg = nullptr;
  s.Start([&] { dlg = CreateDialogParamW(TestModule(), MAKEINTRESOURCEW(100), nullptr, HelpProc, 0); });
  ASSERT_NE(dlg, nullptr);
  struct Case {
    const char16_t* text;
    BOOL isSigned;
    UINT value;
    BOOL translated;
  };
  // Blanks around a number are accepted, trailing letters are not. The limits depend on the sign
  // flag: 4294967295 is the largest unsigned value, while 2147483648 is already one too many for a
  // signed one. A refused text gives 0, so the flag alone tells it from a real zero.
  const Case cases[] = {
      {u" 12 ", FALSE, 12, TRUE},          {u"-5", TRUE, static_cast<UINT>(-5), TRUE},
      {u"-5", FALSE, 0, FALSE},            {u"4294967295", FALSE, 4294967295u, TRUE},
      {u"4294967296", FALSE, 0, FALSE},    {u"2147483648", TRUE, 0, FALSE},
      {u"12a", FALSE, 0, FALSE},           {u"", FALSE, 0, FALSE},
  };
  s.Run([&] {
    for (const Case& c : cases) {
      SetDlgItemTextW(dlg, 41, c.text);
      // Neither TRUE nor FALSE, so a flag that was not written is noticed.
      BOOL translated = 2;
      EXPECT_EQ(GetDlgItemInt(dlg, 41, &translated, c.isSigned), c.value) << qz::Utf16ToUtf8(c.text);
      EXPECT_EQ(translated, c.translated) << qz::Utf16ToUtf8(c.text);
    }
    SetDlgItemInt(dlg, 41, static_cast<UINT>(-42), TRUE);
    ShowWindow(dlg, SW_SHOW);
    // Clears every button from 11 to 31 and then checks 31.
    CheckRadioButton(dlg, 11, 31, 31);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 31), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 11), BST_UNCHECKED);
    // Dialog units: 4 across are one average character width and 8 down one character height, so
    // the mapped edges are the font's size in pixels.
    RECT r{0, 0, 4, 8};
    MapDialogRect(dlg, &r);
    EXPECT_GT(r.right, 4);  // one average character width
    EXPECT_GT(r.bottom, 8);  // one character height
  });
  EXPECT_EQ(s.Snapshot(dlg).Find(41)->text, u"-42");
  std::vector<std::string> help;
  // The viewer writes to a local list, so it has to be removed before that list goes away. It
  // reads element 1, the topic of the first pair, which belongs to control 10.
  SetHelpViewer([&](HWND control, const std::u16string& file, UINT command, ULONG_PTR data) {
    help.push_back(std::to_string(GetDlgCtrlID(control)) + " " + qz::Utf16ToUtf8(file) + " " + std::to_string(command) +
                   " " + std::to_string(reinterpret_cast<const DWORD*>(data)[1]));
    return true;
  });
  ASSERT_TRUE(s.Help(s.Control(dlg, 10)));
  ASSERT_TRUE(s.ContextMenu(s.Control(dlg, 10)));
  SetHelpViewer(nullptr);
  // 12 is HELP_WM_HELP and 10 is HELP_CONTEXTMENU, in the order the two requests were made.
  EXPECT_EQ(help, (std::vector<std::string>{"10 /data/Qz7362.hlp 12 910", "10 /data/Qz7362.hlp 10 920"}));
  EXPECT_FALSE(WinHelpW(nullptr, u"x", HELP_WM_HELP, 0));  // no viewer
}

}  // namespace
}  // namespace qz::user::testing
