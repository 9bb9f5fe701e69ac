// Controls as a person uses them: the notifications each action sends, in
// order, and none for what a program sets; an edit box with a filter that
// replaces its window procedure.
#include <algorithm>
#include <functional>

#include "user_test_util.h"

namespace qz::user::testing {
namespace {

// Filled by the dialog procedure and emptied with Take by the tests, which call it before an
// action so that they see only what that action caused.
Log controls;
// The edit box's own procedure, saved when the filter is installed. FilterProc hands it each
// message it does not refuse.
WNDPROC previousEditProc = nullptr;
bool refuseDelta = false;  // read and written on the UI thread only

// Formats a scroll message as name, control id, code and position: "hscroll 18 5 2" is control 18,
// code 5, position 2. The position is cast to SHORT so that a negative one keeps its sign. The id
// comes from lParam, which must be the control's window.
std::string ScrollLine(const char* what, WPARAM wParam, LPARAM lParam) {
  return std::string(what) + " " + std::to_string(GetDlgCtrlID(reinterpret_cast<HWND>(lParam))) + " " +
         std::to_string(LOWORD(wParam)) + " " + std::to_string(static_cast<SHORT>(HIWORD(wParam)));
}

// The copies box's rules: digits of string 2, no leading first character of
// it, at most three characters; anything else is refused with a beep.
LRESULT FilterProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  char16_t allowed[32];
  LoadStringW(TestModule(), 2, allowed, 32);
  // Works out the text the box would hold if `insert` replaced the selection, and where it would
  // start, without touching the control. With "123" and the selection from 1 to 3, inserting "98"
  // gives "198" at 1.
  auto result = [&](std::u16string insert) {
    DWORD a = 0, b = 0;
    SendMessageW(hwnd, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    char16_t text[64];
    GetWindowTextW(hwnd, text, 64);
    std::u16string t(text);
    return std::make_pair(t.replace(a, b - a, insert), a);
  };
  // Judges an insertion as a whole: each character must be allowed, the first allowed character
  // may not land at position 0, and the resulting text may have at most three characters. The
  // length is taken after the selection is replaced, so a full box still accepts text over a
  // selection.
  auto ok = [&](const std::u16string& insert) {
    for (char16_t c : insert) {
      if (std::u16string(allowed).find(c) == std::u16string::npos) return false;
    }
    auto [t, at] = result(insert);
    if (at == 0 && !insert.empty() && insert[0] == allowed[0]) return false;
    return t.size() <= 3;
  };
  switch (message) {
    case WM_CHAR: {
      const auto c = static_cast<char16_t>(wParam);
      // Control characters such as backspace (8) and cut (24) are commands and not text, so they
      // skip the digit check. Cut and paste come back as WM_CUT and WM_PASTE and are judged there.
      if (c == 3 || c == 8 || c == 22 || c == 24 || c == 26) break;
      if (!ok(std::u16string(1, c))) {
        MessageBeep(0);
        // Returning without calling the previous procedure is what keeps the character out of the
        // box.
        return 0;
      }
      break;
    }
    case WM_PASTE: {
      std::u16string clip;
      if (OpenClipboard(hwnd)) {
        if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
          // Copies the text while the memory is locked; the pointer must not be used after
          // GlobalUnlock.
          clip = static_cast<const char16_t*>(GlobalLock(h));
          GlobalUnlock(h);
        }
        // Closed before the message is passed on, because the edit box has to open the clipboard
        // itself to paste.
        CloseClipboard();
      }
      // An empty `clip` also stands for a clipboard that could not be opened or holds no text. A
      // paste is taken or refused whole, so "9" onto "123" changes nothing.
      if (clip.empty() || !ok(clip)) {
        MessageBeep(0);
        return 0;
      }
      break;
    }
    case WM_CUT:
    case WM_CLEAR: {
      DWORD a = 0, b = 0;
      SendMessageW(hwnd, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
      // An empty selection leaves nothing to cut or clear, so the user gets a beep.
      if (a == b) {
        MessageBeep(0);
        return 0;
      }
      break;
    }
    default: break;
  }
  // A window procedure obtained from SetWindowLongPtrW may be a special handle and not a plain
  // address, so it has to be called through CallWindowProcW.
  return CallWindowProcW(previousEditProc, hwnd, message, wParam, lParam);
}

INT_PTR ControlsProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      for (const char16_t* t : {u"A4", u"Letter", u"Legal"}) {
        SendDlgItemMessageW(hwnd, 15, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
        SendDlgItemMessageW(hwnd, 16, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
        SendDlgItemMessageW(hwnd, 17, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
      }
      SendDlgItemMessageW(hwnd, 15, CB_SETCURSEL, 0, 0);
      SetScrollRange(GetDlgItem(hwnd, 18), SB_CTL, 0, 10, TRUE);
      SendDlgItemMessageW(hwnd, 19, TBM_SETRANGE, TRUE, MAKELPARAM(0, 20));
      // The upper end of 999 matches the three characters that the filter on the edit box allows.
      SendDlgItemMessageW(hwnd, 14, UDM_SETRANGE32, 0, 999);
      SetDlgItemTextW(hwnd, 13, u"5");
      CheckRadioButton(hwnd, 11, 12, 11);
      // SetWindowLongPtrW returns the procedure it replaces, so saving and replacing happen in one
      // step. The starting text is already in place by then.
      previousEditProc = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrW(GetDlgItem(hwnd, 13), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FilterProc)));
      controls.Add("init");
      return TRUE;
    }
    case WM_COMMAND:
      controls.Add(CommandLine(wParam));
      // The command is logged before the dialog ends, so the closing command is the last line in
      // the log.
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(hwnd, LOWORD(wParam));
      return TRUE;
    case WM_NOTIFY: {
      // Only the header may be read until the code is known, since other notifications carry other
      // structures behind it.
      const auto* nm = reinterpret_cast<const NMUPDOWN*>(lParam);
      if (nm->hdr.code == UDN_DELTAPOS) {
        controls.Add("deltapos " + std::to_string(nm->iPos) + " " + std::to_string(nm->iDelta));
        // A dialog procedure's TRUE only says that the message was handled. The answer itself goes
        // into DWLP_MSGRESULT, where nonzero refuses the step.
        SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, refuseDelta ? 1 : 0);
      }
      return TRUE;
    }
    case WM_HSCROLL:
      controls.Add(ScrollLine("hscroll", wParam, lParam));
      // The scroll bar's owner moves its thumb; the preview follows.
      if (GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == 18 && LOWORD(wParam) == SB_THUMBPOSITION) {
        // Other codes leave the position alone. In the test below the bar is set to 3, paging and
        // going to the bottom keep it there, and the drag moves it to 2.
        SetScrollPos(reinterpret_cast<HWND>(lParam), SB_CTL, static_cast<SHORT>(HIWORD(wParam)), TRUE);
      }
      // Marks the preview for repainting without drawing it now, so several scroll messages can
      // share one draw.
      InvalidateRect(GetDlgItem(hwnd, 39), nullptr, TRUE);
      return TRUE;
    case WM_VSCROLL: controls.Add(ScrollLine("vscroll", wParam, lParam)); return TRUE;
    case WM_MEASUREITEM: {
      auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      // The cast prints the unsigned itemID for "no item" as -1, which a combo box uses when it
      // asks for the height of its selection field.
      controls.Add("measure " + std::to_string(mis->CtlID) + " " + std::to_string(static_cast<int>(mis->itemID)));
      mis->itemHeight = 15;
      return TRUE;
    }
    case WM_DRAWITEM: {
      const auto* dis = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (dis->CtlID == 39) controls.Add("draw preview");
      FillRect(dis->hDC, &dis->rcItem, GetSysColorBrush((dis->itemState & ODS_SELECTED) != 0 ? COLOR_HIGHLIGHT : COLOR_WINDOW));
      // Statics and buttons have no items, and an empty selection arrives as -1; both get only the
      // background. The longest entry added above is "Letter", so 32 characters are ample.
      if (dis->CtlType != ODT_STATIC && dis->CtlType != ODT_BUTTON && static_cast<int>(dis->itemID) >= 0) {
        char16_t text[32] = {};
        SendMessageW(dis->hwndItem, dis->CtlType == ODT_LISTBOX ? LB_GETTEXT : CB_GETLBTEXT, dis->itemID,
                     reinterpret_cast<LPARAM>(text));
        SetBkMode(dis->hDC, TRANSPARENT);
        TextOutW(dis->hDC, dis->rcItem.left + 2, dis->rcItem.top, text, static_cast<int>(std::u16string(text).size()));
      }
      return TRUE;
    }
    default: return FALSE;
  }
}

// Opens the dialog afresh for each test. DialogBoxParamW stays inside the function given to Start
// until EndDialog, while the test acts on the window through the session. The log is emptied
// before the start, so what creation logs is still there when a test begins.
class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    controls.Take();
    s_.Start([] { DialogBoxParamW(TestModule(), MAKEINTRESOURCEW(100), nullptr, ControlsProc, 0); });
    dlg_ = s_.Active();
    ASSERT_NE(dlg_, nullptr);
    // Drops beeps from opening the dialog, so that tests count only their own.
    s_.TakeBeeps();
  }
  HWND Item(int id) { return s_.Control(dlg_, id); }
  // The notifications of one action, starting from the focus on a push
  // button (which says nothing when it gains or loses it).
  std::vector<std::string> Notifications(const std::function<void()>& action) {
    // The focus moves before the log is emptied, so what the previously focused control sends on
    // losing it is thrown away. Notifications for gaining the focus through the action itself are
    // kept.
    s_.Focus(Item(37));
    controls.Take();
    action();
    std::vector<std::string> out;
    for (std::string& l : controls.Take()) {
      // When the preview gets painted is not part of an action's order, so its lines are left out.
      if (l != "draw preview") out.push_back(l);
    }
    return out;
  }
  Session s_;
  HWND dlg_ = nullptr;
};

TEST_F(ControlsTest, NotificationsOfEachActionInOrder) {
  using V = std::vector<std::string>;
  struct Case {
    const char* what;
    std::function<void()> action;
    V expected;
  };
  // The cases share one dialog and build on one another: the refused up-down press starts from 6
  // because the press before it moved 5 to 6. Reordering them changes the expected lines.
  const Case cases[] = {
      {"click an auto check box", [&] { s_.Click(Item(10)); }, V{"command 10 0"}},
      {"click an auto radio button", [&] { s_.Click(Item(12)); }, V{"command 12 0"}},
      {"click a radio button without auto", [&] { s_.Click(Item(31)); }, V{"command 31 0"}},
      {"set checks, selections, positions and ranges",
       [&] {
         // Runs on the UI thread and must log nothing, since these changes come from the program.
         // It also unchecks box 10, which the first case had checked.
         s_.Run([&] {
           CheckDlgButton(dlg_, 10, BST_UNCHECKED);
           SendDlgItemMessageW(dlg_, 15, CB_SETCURSEL, 2, 0);
           SendDlgItemMessageW(dlg_, 17, LB_SETCURSEL, 1, 0);
           SendDlgItemMessageW(dlg_, 19, TBM_SETPOS, TRUE, 4);
           SetScrollPos(GetDlgItem(dlg_, 18), SB_CTL, 3, TRUE);
           SendDlgItemMessageW(dlg_, 14, UDM_SETRANGE32, 0, 999);
         });
       },
       V{}},
      {"type into an edit box", [&] { s_.TypeChar(Item(42), u'7'); },
       V{"command 42 256", "command 42 1024", "command 42 768"}},
      {"a program sets an edit box's text", [&] { s_.Run([&] { SetDlgItemTextW(dlg_, 42, u"12"); }); },
       V{"command 42 1024", "command 42 768"}},
      {"choose in a drop-down list", [&] { s_.ChooseItem(Item(15), 1); },
       V{"command 15 3", "command 15 7", "command 15 1", "command 15 9", "command 15 8"}},
      {"choose in a list box", [&] { s_.ChooseItem(Item(17), 2); }, V{"command 17 4", "command 17 1"}},
      {"type into a drop-down's edit part", [&] { s_.TypeChar(Item(16), u'x'); },
       V{"command 16 3", "command 16 6", "command 16 5"}},
      {"press an up-down", [&] { s_.PressUpDown(Item(14), true); },
       V{"deltapos 5 1", "command 13 1024", "command 13 768", "vscroll 14 4 6", "vscroll 14 8 6"}},
      {"press an up-down that its owner refuses",
       [&] {
         // The flag is changed through Run because it belongs to the UI thread, and put back so
         // that later cases are not refused.
         s_.Run([] { refuseDelta = true; });
         s_.PressUpDown(Item(14), true);
         s_.Run([] { refuseDelta = false; });
       },
       V{"deltapos 6 1", "vscroll 14 8 6"}},
      {"a track bar to its top", [&] { s_.Scroll(Item(19), ScrollAction::kTop); },
       V{"hscroll 19 6 0", "hscroll 19 8 0"}},
      {"step a track bar", [&] { s_.Scroll(Item(19), ScrollAction::kLineDown); },
       V{"hscroll 19 1 0", "hscroll 19 8 0"}},
      {"page a scroll bar", [&] { s_.Scroll(Item(18), ScrollAction::kPageDown); },
       V{"hscroll 18 3 0", "hscroll 18 8 0"}},
      {"scroll bar to its bottom", [&] { s_.Scroll(Item(18), ScrollAction::kBottom); },
       V{"hscroll 18 7 0", "hscroll 18 8 0"}},
      {"drag a scroll bar's thumb", [&] { s_.DragThumb(Item(18), 2); },
       V{"hscroll 18 5 2", "hscroll 18 4 2", "hscroll 18 8 0"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Notifications(c.action), c.expected) << c.what;
  // The end state sums up all the cases. List 15 was set to entry 2 by the program and then to
  // entry 1 by the user, hence "Letter"; box 13 shows 6 because only one of the two presses was
  // accepted.
  const WindowState st = s_.Snapshot(dlg_);
  EXPECT_EQ(st.Find(10)->checked, BST_UNCHECKED);
  EXPECT_EQ(st.Find(11)->checked, BST_UNCHECKED);
  EXPECT_EQ(st.Find(12)->checked, BST_CHECKED);
  EXPECT_EQ(st.Find(15)->selection, 1);
  EXPECT_EQ(st.Find(15)->text, u"Letter");
  EXPECT_EQ(st.Find(16)->text, u"x");
  EXPECT_EQ(st.Find(17)->selection, 2);
  EXPECT_EQ(st.Find(13)->text, u"6");
  EXPECT_EQ(st.Find(14)->position, 6);
  EXPECT_EQ(st.Find(18)->position, 2);
  EXPECT_EQ(st.Find(19)->position, 1);  // the top, then a line down
  EXPECT_TRUE(s_.TakeBeeps().empty());
}

TEST_F(ControlsTest, OwnerDrawnListsAreMeasuredAtCreationAndCancelEndsTheDialog) {
  s_.PressCancel(dlg_);
  EXPECT_TRUE(s_.Finished());
  const std::vector<std::string> log = controls.Take();
  // Guards the iterator arithmetic below, which needs at least three entries.
  ASSERT_GE(log.size(), 4u);
  // The measure lines come before "init" because these controls ask for item heights while they
  // are being created. Combo box 16 asks twice, for its selection field and its items; list box 17
  // asks once.
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 3),
            (std::vector<std::string>{"measure 16 -1", "measure 16 0", "measure 17 0"}));
  EXPECT_NE(std::find(log.begin(), log.end(), "init"), log.end());
  EXPECT_EQ(log.back(), "command 2 0");
}

TEST_F(ControlsTest, ADraggedThumbRedrawsThePreviewOnce) {
  controls.Take();
  ASSERT_TRUE(s_.DragThumb(Item(19), 20));
  int draws = 0, tracks = 0;
  for (const std::string& l : controls.Take()) {
    draws += l == "draw preview";
    // rfind from position 0 matches only at the start of the line, so tracking lines count
    // whatever their position.
    tracks += l.rfind("hscroll 19 5 ", 0) == 0;
  }
  EXPECT_EQ(tracks, 20);
  // The twenty tracking messages each invalidate the preview, yet the repaints merge into one.
  EXPECT_EQ(draws, 1);
  EXPECT_FALSE(s_.Click(Item(43)));  // disabled
  EXPECT_EQ(s_.Snapshot(dlg_).Find(43)->checked, BST_UNCHECKED);
}

TEST_F(ControlsTest, AFilterRefusesCharactersWithABeepAndAcceptsAPaste) {
  const HWND edit = Item(13);
  // Selects the whole text. The refused first step leaves the selection alone, which is why the
  // accepted "1" then replaces the "5".
  ASSERT_TRUE(s_.Select(edit, 0, -1));
  struct Step {
    std::function<void()> action;
    const char16_t* text;
    std::size_t beeps;
  };
  // Each step starts from the text the last one left. Near the end, "23" is selected in "123" and
  // "98" replaces it, giving "198"; backspace leaves "19", so pasting "7" fits again.
  const Step steps[] = {
      {[&] { s_.TypeChar(edit, u'0'); }, u"5", 1},       // the first allowed character may not begin the text
      {[&] { s_.TypeChar(edit, u'1'); }, u"1", 0},       // replaces the selection
      {[&] { s_.TypeText(edit, u"2x3"); }, u"123", 1},   // x is not allowed
      {[&] { s_.TypeChar(edit, u'4'); }, u"123", 1},     // a fourth character
      {[&] { s_.Paste(edit, u"9"); }, u"123", 1},
      {[&] { s_.TypeChar(edit, 24); }, u"123", 1},       // cut with nothing selected
      {[&] { s_.Select(edit, 1, 3); }, u"123", 0},
      {[&] { s_.Paste(edit, u"98"); }, u"198", 0},
      {[&] { s_.TypeChar(edit, 8); }, u"19", 0},         // backspace passes
      {[&] { s_.Paste(edit, u"7"); }, u"197", 0},
  };
  int i = 0;
  for (const Step& st : steps) {
    st.action();
    EXPECT_EQ(s_.Snapshot(edit).text, st.text) << "step " << i;
    // Taking the beeps after each step keeps one step's count out of the next.
    EXPECT_EQ(s_.TakeBeeps().size(), st.beeps) << "step " << i;
    ++i;
  }
}

}  // namespace
}  // namespace qz::user::testing
