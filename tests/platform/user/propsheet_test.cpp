// Property sheets as the user drives them: OK, Cancel and Apply, a page
// that refuses to be left, PSM_APPLY from a page, and the common property
// sheet service around a driver's entry.
#include <atomic>

#include "user_test_util.h"

namespace qz::user::testing {
namespace {

Log sheetLog;
// Atomic because tests set it from their own thread while PageProc reads it on the thread that
// runs the sheet.
std::atomic<bool> refuseLeave{false};
PROPSHEETUI_INFO* serviceInfo = nullptr;  // the entry's sheet information while it runs

std::string PageName(HWND page) {
  // Pages are told apart by their first control.
  const int id = GetDlgCtrlID(GetWindow(page, GW_CHILD));
  // Rounds the control's id down to a multiple of ten, which is the page's template number: 211
  // becomes "210". This holds as long as the first control of a page is numbered within that
  // page's ten.
  return std::to_string(id - id % 10);
}

INT_PTR PageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      // For a property page, lParam points to the page structure. The value given by Page() is its
      // lParam member, so page 200 logs 201.
      const auto* page = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
      SetWindowLongPtrW(hwnd, DWLP_USER, page->lParam);
      sheetLog.Add(PageName(hwnd) + " init " + std::to_string(page->lParam));
      return TRUE;
    }
    case WM_COMMAND:
      // SendMessageW waits for the sheet, so the pages receive their kill-active and apply
      // notifications before this call returns.
      if (LOWORD(wParam) == 221) SendMessageW(GetParent(hwnd), PSM_APPLY, 0, 0);
      if (LOWORD(wParam) == 211 && HIWORD(wParam) == EN_CHANGE) {
        // Tells the sheet that this page has changes, which is what enables the Apply button.
        SendMessageW(GetParent(hwnd), PSM_CHANGED, reinterpret_cast<WPARAM>(hwnd), 0);
      }
      return TRUE;
    case WM_NOTIFY: {
      const auto* n = reinterpret_cast<const PSHNOTIFY*>(lParam);
      const std::string name = PageName(hwnd);
      switch (n->hdr.code) {
        case PSN_SETACTIVE: sheetLog.Add(name + " setactive"); break;
        case PSN_KILLACTIVE:
          sheetLog.Add(name + " killactive");
          // Written on both paths, so that an earlier refusal does not linger as the answer once
          // the flag is cleared.
          SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, refuseLeave ? 1 : 0);
          break;
        case PSN_APPLY:
          // The logged number tells the two ways of applying apart: 1 when OK closes the sheet, 0
          // when it stays open after Apply.
          sheetLog.Add(name + " apply " + std::to_string(n->lParam));
          // Set only while the service runs the entry. The page then reports its result to the
          // service, which passes it to the entry as PROPSHEETUI_REASON_SET_RESULT.
          if (serviceInfo != nullptr) {
            serviceInfo->pfnComPropSheet(serviceInfo->hComPropSheet, CPSFUNC_SET_RESULT, 1, CPSUI_OK);
          }
          break;
        case PSN_RESET: sheetLog.Add(name + " reset"); break;
        default: break;
      }
      return TRUE;
    }
    default: return FALSE;
  }
}

PROPSHEETPAGEW Page(int number) {
  // The structure is zeroed first, and the V1 size says that it ends before the later members.
  PROPSHEETPAGEW p{};
  p.dwSize = PROPSHEETPAGEW_V1_SIZE;
  p.hInstance = TestModule();
  p.pszTemplate = MAKEINTRESOURCEW(static_cast<unsigned>(number));
  p.pfnDlgProc = PageProc;
  p.lParam = number + 1;
  return p;
}

// Opens a three-page sheet for each test. PropertySheetW returns only once the sheet is closed, so
// the page array on the stack stays valid throughout, and `result_` holds its outcome afterwards.
class SheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sheetLog.Take();
    refuseLeave = false;
    serviceInfo = nullptr;
    s_.Start([this] {
      const PROPSHEETPAGEW pages[3] = {Page(200), Page(210), Page(220)};
      PROPSHEETHEADERW h{};
      h.dwSize = sizeof h;
      h.dwFlags = PSH_PROPSHEETPAGE;
      h.hInstance = TestModule();
      h.pszCaption = MAKEINTRESOURCEW(106);
      h.nPages = 3;
      h.ppsp = pages;
      result_ = PropertySheetW(&h);
    });
    sheet_ = s_.Active();
    ASSERT_NE(sheet_, nullptr);
    // Only the first page is made at the start. The others get their WM_INITDIALOG when they are
    // first selected.
    EXPECT_EQ(sheetLog.Take(), (std::vector<std::string>{"200 init 201", "200 setactive"}));
  }
  Session s_;
  HWND sheet_ = nullptr;
  // The starting value of -5 is neither the 1 of OK nor the 0 of Cancel, so an unfinished sheet
  // cannot pass for either.
  std::atomic<INT_PTR> result_{-5};
};

TEST_F(SheetTest, OkAppliesEveryPageMadeInOrder) {
  EXPECT_EQ(s_.Snapshot(sheet_).text, u"Colour details");
  ASSERT_TRUE(s_.SelectPage(sheet_, 2));
  ASSERT_TRUE(s_.SelectPage(sheet_, 0));
  EXPECT_EQ(sheetLog.Take(), (std::vector<std::string>{"200 killactive", "220 init 221", "220 setactive",
                                                       "220 killactive", "200 setactive"}));
  ASSERT_TRUE(s_.PressOk(sheet_));
  // Page 210 was never shown, so it was never made and gets no apply. Only the active page is
  // asked whether it may be left.
  EXPECT_EQ(sheetLog.Take(), (std::vector<std::string>{"200 killactive", "200 apply 1", "220 apply 1"}));
  EXPECT_TRUE(s_.Finished());
  EXPECT_EQ(result_, 1);
}

TEST_F(SheetTest, CancelAppliesNone) {
  ASSERT_TRUE(s_.SelectPage(sheet_, 1));
  sheetLog.Take();
  ASSERT_TRUE(s_.PressCancel(sheet_));
  // Cancel does not ask the active page for permission: the pages already made get a reset and no
  // kill-active.
  EXPECT_EQ(sheetLog.Take(), (std::vector<std::string>{"200 reset", "210 reset"}));
  EXPECT_EQ(result_, 0);
}

TEST_F(SheetTest, APageThatAnswersOneToKillActiveStays) {
  refuseLeave = true;
  EXPECT_FALSE(s_.SelectPage(sheet_, 1));
  // Pressing the button may itself succeed, so the check is only that the press does not also
  // finish the sheet.
  EXPECT_FALSE(s_.PressOk(sheet_) && s_.Finished());
  // One refusal comes from the page change and one from OK. Neither goes on to apply or to
  // activate another page.
  EXPECT_EQ(sheetLog.Take(), (std::vector<std::string>{"200 killactive", "200 killactive"}));
  EXPECT_FALSE(s_.Finished());
  refuseLeave = false;
  ASSERT_TRUE(s_.PressOk(sheet_));
  EXPECT_EQ(result_, 1);
}

TEST_F(SheetTest, ApplyButtonFollowsChangesAndPsmApplyFromAPage) {
  ASSERT_TRUE(s_.SelectPage(sheet_, 1));
  const HWND apply = s_.Control(sheet_, ID_APPLY_NOW);
  EXPECT_FALSE(s_.Snapshot(apply).enabled);
  ASSERT_TRUE(s_.TypeChar(s_.Control(sheet_, 211), u'a'));
  EXPECT_TRUE(s_.Snapshot(apply).enabled);
  sheetLog.Take();
  ASSERT_TRUE(s_.PressApply(sheet_));
  // The active page is asked first, then each page made so far applies in page order, including
  // 200, which is not showing. The sheet stays open, so the active page is activated again.
  EXPECT_EQ(sheetLog.Take(), (std::vector<std::string>{"210 killactive", "200 apply 0", "210 apply 0", "210 setactive"}));
  EXPECT_FALSE(s_.Snapshot(apply).enabled);
  EXPECT_FALSE(s_.Finished());
  ASSERT_TRUE(s_.SelectPage(sheet_, 2));
  sheetLog.Take();
  // This button sends PSM_APPLY, which runs the same sequence as Apply although nothing on the
  // page was changed.
  ASSERT_TRUE(s_.Click(s_.Control(sheet_, 221)));
  EXPECT_EQ(sheetLog.Take(), (std::vector<std::string>{"220 killactive", "200 apply 0", "210 apply 0", "220 apply 0",
                                                       "220 setactive"}));
  ASSERT_TRUE(s_.Close(sheet_));
  // Closing counts as cancel even after two successful applies.
  EXPECT_EQ(result_, 0);
}

// A driver entry in the form of the document property sheets.
LONG Entry(PROPSHEETUI_INFO* info, LPARAM lParam) {
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
      // Lets PageProc reach the service while the sheet is open; the destroy step clears it again.
      serviceInfo = info;
      sheetLog.Add("init " + std::to_string(lParam));
      for (int number : {200, 210}) {
        // The structure may live for just this pass of the loop, because CreatePropertySheetPageW
        // copies it and the service is given the handle.
        const PROPSHEETPAGEW p = Page(number);
        HPROPSHEETPAGE page = CreatePropertySheetPageW(&p);
        if (info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_HPROPSHEETPAGE, reinterpret_cast<LPARAM>(page), 0) == 0) {
          return 0;
        }
      }
      // Read back in the destroy step, which shows that the service keeps the entry's data between
      // calls.
      info->UserData = 77;
      info->Result = CPSUI_OK;
      return 1;
    }
    case PROPSHEETUI_REASON_GET_INFO_HEADER: {
      auto* h = reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(lParam);
      // The first flag leaves out the Apply button; the second makes the title "Office printer
      // Properties" from the name given here.
      h->Flags = PSUIHDR_NOAPPLYNOW | PSUIHDR_PROPTITLE;
      h->pTitle = u"Office printer";
      h->hInst = TestModule();
      h->IconID = 505;
      sheetLog.Add("header");
      return 1;
    }
    case PROPSHEETUI_REASON_SET_RESULT: {
      const auto* r = reinterpret_cast<const SETRESULT_INFO*>(lParam);
      sheetLog.Add("set result " + std::to_string(r->Result));
      // Adding 40 separates the entry's own result from the page's: the page reports 1 and the
      // caller of the service gets 41.
      info->Result = static_cast<ULONG_PTR>(r->Result) + 40;
      return 1;
    }
    case PROPSHEETUI_REASON_DESTROY:
      // lParam is 1 after OK and 0 after Cancel.
      sheetLog.Add("destroy " + std::to_string(lParam) + " user data " + std::to_string(info->UserData));
      serviceInfo = nullptr;
      return 1;
    default: return -1;
  }
}

TEST(SheetService, RunsTheEntryThroughItsReasons) {
  for (bool ok : {true, false}) {
    sheetLog.Take();
    Session s;
    std::atomic<LONG> r{-5};
    std::atomic<DWORD> result{99};
    s.Start([&] {
      // The service needs a plain DWORD to write to; the atomic copy is what the test thread
      // reads.
      DWORD res = 0;
      r = CommonPropertySheetUIW(nullptr, Entry, 5, &res);
      result = res;
    });
    const HWND sheet = s.Active();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(s.Snapshot(sheet).text, u"Office printer Properties");
    EXPECT_EQ(s.Control(sheet, ID_APPLY_NOW), nullptr);
    ASSERT_TRUE(ok ? s.PressOk(sheet) : s.PressCancel(sheet));
    EXPECT_TRUE(s.Finished());
    // The return value is 1 for OK and Cancel alike, so only `result` tells them apart.
    EXPECT_EQ(r, 1);
    if (ok) {
      EXPECT_EQ(result, 41u);
      EXPECT_EQ(sheetLog.Take(), (std::vector<std::string>{"init 5", "header", "200 init 201", "200 setactive",
                                                           "200 killactive", "200 apply 1", "set result 1",
                                                           "destroy 1 user data 77"}));
    } else {
      // No page applies on Cancel, so the set-result step never runs, and the caller gets 0
      // although the entry began with CPSUI_OK.
      EXPECT_EQ(result, 0u);
      EXPECT_EQ(sheetLog.Take(), (std::vector<std::string>{"init 5", "header", "200 init 201", "200 setactive",
                                                           "200 reset", "destroy 0 user data 77"}));
    }
  }
}

}  // namespace
}  // namespace qz::user::testing
