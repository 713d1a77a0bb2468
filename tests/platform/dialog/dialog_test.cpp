// Retained dialog pages: templates, control texts, commands by control id,
// destruction, bitmaps, and the hooks of the open-file dialog and message boxes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qor/platform/dialog.h"

namespace {

// ---------------------------------------------------------------- resources of this program
const QorDialogItem kItems[] = {
    {QORDLG_GROUPBOX, 0xFFFF, 2, 2, 100, 40, 0, "Cruise Parameters"},
    {QORDLG_STATIC, 0xFFFF, 4, 10, 40, 8, 0, "Force"},
    {QORDLG_EDIT, 1002, 50, 10, 40, 12, 0, "10000"},
    {QORDLG_EDIT, 1005, 4, 50, 100, 40, ES_MULTILINE, nullptr},
    {QORDLG_BUTTON, 1006, 4, 100, 60, 14, 0, "Reset to defaults"},
};
// The item count of 5 must match the rows of kItems. The first page test reads back the size, the
// font and this count, so a change here has to be made there as well.
const QorDialogTemplate kPage = {QOR_DIALOG_TAG, 108, 513, WS_CHILD, "VPhysic", "MS Sans Serif", 8, 5, kItems};
// Runs during static initialization, so template 101 is registered before a test asks for it by
// number.
QorResourceRegistrar g_page(&kPage, RT_DIALOG, MAKEINTRESOURCE(101), &kPage, sizeof kPage);

// Malformed templates: a wrong tag, too many items, no items array, a short record.
const QorDialogTemplate kBadTag = {0x12345678u, 10, 10, 0, "", "", 8, 0, nullptr};
// Claims 5000 items while kItems has 5, so a loader that believed the count would read far past
// the array.
const QorDialogTemplate kTooMany = {QOR_DIALOG_TAG, 10, 10, 0, "", "", 8, 5000, kItems};
// Three items are promised but the array pointer is null, so the count alone must not lead to a
// read.
const QorDialogTemplate kNoItems = {QOR_DIALOG_TAG, 10, 10, 0, "", "", 8, 3, nullptr};
// A copy of the good page, so that the size registered for it below is the one thing wrong with
// it.
const QorDialogTemplate kShort = kPage;
QorResourceRegistrar g_badTag(&kBadTag, RT_DIALOG, MAKEINTRESOURCE(201), &kBadTag, sizeof kBadTag);
QorResourceRegistrar g_tooMany(&kTooMany, RT_DIALOG, MAKEINTRESOURCE(202), &kTooMany, sizeof kTooMany);
QorResourceRegistrar g_noItems(&kNoItems, RT_DIALOG, MAKEINTRESOURCE(203), &kNoItems, sizeof kNoItems);
// One byte less than the structure, the smallest shortfall a size check has to notice.
QorResourceRegistrar g_short(&kShort, RT_DIALOG, MAKEINTRESOURCE(204), &kShort, sizeof kShort - 1);

// Six pixels for a bitmap of 3 by 2, four bytes each; the comparison further down covers all 24
// bytes.
const DWORD kPixels[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu, 0xFF000000u, 0x80808080u};
const QorBitmapTemplate kBitmap = {QOR_BITMAP_TAG, 3, 2, kPixels};
// Its width of 5000 has only the same six pixels behind it, so the load must fail on the
// dimensions before it copies 5000 * 2 pixels.
const QorBitmapTemplate kHugeBitmap = {QOR_BITMAP_TAG, 5000, 2, kPixels};
QorResourceRegistrar g_bitmap(&kBitmap, RT_BITMAP, MAKEINTRESOURCE(136), &kBitmap, sizeof kBitmap);
QorResourceRegistrar g_huge(&kHugeBitmap, RT_BITMAP, MAKEINTRESOURCE(137), &kHugeBitmap, sizeof kHugeBitmap);

// ---------------------------------------------------------------- a page procedure that records
struct Seen {
  // The page's handle is not recorded, so counts taken from g_seen add up the messages of all
  // pages that share the procedure.
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
std::vector<Seen> g_seen;
// Makes RecordingProc destroy its own page from inside a WM_COMMAND.
bool g_destroyOnCommand = false;

// Records each message before acting on it, so a command that destroys the page is still counted.
// The result is TRUE for the two messages it handles and FALSE for the rest, WM_DESTROY included.
INT_PTR RecordingProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  g_seen.push_back({message, wParam, lParam});
  if (message == WM_COMMAND && g_destroyOnCommand) {
    // Enters this procedure again with WM_DESTROY, which appends to g_seen while the command is
    // still being handled; no reference into the vector may be held across this call.
    DestroyWindow(page);
    return TRUE;
  }
  return message == WM_INITDIALOG || message == WM_COMMAND;
}

// The comparison adds 1 for a match and 0 otherwise.
size_t CountOf(UINT message) {
  size_t n = 0;
  for (const Seen& s : g_seen) n += s.message == message;
  return n;
}

LRESULT ParentProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

class DialogTest : public ::testing::Test {
 protected:
  // Clearing at the start also drops the WM_DESTROY that the previous test's TearDown recorded
  // when it destroyed its page.
  void SetUp() override {
    g_seen.clear();
    g_destroyOnCommand = false;
  }
  // Tests may already have destroyed either window, hence the IsWindow checks. The page goes first
  // because destroying the parent would take it along.
  void TearDown() override {
    if (IsWindow(page_)) DestroyWindow(page_);
    if (IsWindow(parent_)) DestroyWindow(parent_);
    MSG m;
    // Messages left over are removed without being dispatched, so a command posted by one test
    // cannot reach a page of the next.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  // page_ holds one page at a time, the one Text and TearDown work on. A test that needs a second
  // page creates it directly.
  HWND Create(HWND parent = nullptr, LPARAM init = 0) {
    page_ = CreateDialogParamA(nullptr, MAKEINTRESOURCE(101), parent, RecordingProc, init);
    return page_;
  }
  // A desktop window to parent pages; null when this run has no video.
  HWND MakeParent() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = ParentProc;
    wc.lpszClassName = "QorDialogTestParent";
    // The result is not checked: several tests register the same class name, and what counts is
    // whether the window below can be created.
    RegisterClassA(&wc);
    parent_ = CreateWindowExA(0, "QorDialogTestParent", "editor", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr,
                              nullptr, nullptr, nullptr);
    return parent_;
  }
  // Relies on GetDlgItemTextA to terminate buf even when the id is unknown, since buf starts
  // uninitialized. Texts of 256 characters or more would come back cut.
  std::string Text(int id) {
    char buf[256];
    GetDlgItemTextA(page_, id, buf, sizeof buf);
    return buf;
  }
  HWND page_ = nullptr;
  HWND parent_ = nullptr;
};

// ---------------------------------------------------------------- pages and texts

TEST_F(DialogTest, PageFromTemplateGetsInitDialogAndTheTemplateTexts) {
  // The 77 is the creation parameter, which must come back as the lParam of WM_INITDIALOG.
  ASSERT_NE(Create(nullptr, 77), nullptr);
  EXPECT_TRUE(IsWindow(page_));
  ASSERT_EQ(CountOf(WM_INITDIALOG), 1u);
  // Index 0 also checks the order: no other message may reach the procedure before WM_INITDIALOG.
  EXPECT_EQ(g_seen[0].message, (UINT)WM_INITDIALOG);
  EXPECT_EQ(g_seen[0].lParam, 77);
  EXPECT_EQ(Text(1002), "10000");
  // The template gives this control a null text, which must read as an empty string.
  EXPECT_EQ(Text(1005), "");
  EXPECT_EQ(Text(1006), "Reset to defaults");

  QorDialogInfo info{};
  ASSERT_TRUE(qorDialog_GetInfo(page_, &info));
  EXPECT_EQ(info.cx, 108);
  EXPECT_EQ(info.cy, 513);
  EXPECT_STREQ(info.fontName, "MS Sans Serif");
  EXPECT_EQ(info.itemCount, 5);
  QorDialogItemInfo item{};
  ASSERT_TRUE(qorDialog_GetItem(page_, 0, &item));
  EXPECT_EQ(item.kind, QORDLG_GROUPBOX);
  // The template stores 0xFFFF, which is -1 when read as a signed 16-bit number.
  EXPECT_EQ(item.id, -1);
  EXPECT_STREQ(item.text, "Cruise Parameters");
  ASSERT_TRUE(qorDialog_GetItem(page_, 3, &item));
  EXPECT_EQ(item.style & ES_MULTILINE, ES_MULTILINE);
  // Items are numbered from 0 in template order, so 5 and -1 are the nearest indices outside the
  // valid 0 to 4.
  EXPECT_FALSE(qorDialog_GetItem(page_, 5, &item));
  EXPECT_FALSE(qorDialog_GetItem(page_, -1, &item));
}

TEST_F(DialogTest, ItemTextsRoundTripAndAreCutAtTheBuffer) {
  ASSERT_NE(Create(), nullptr);
  EXPECT_TRUE(SetDlgItemTextA(page_, 1005, "line one\r\nline two"));
  EXPECT_EQ(Text(1005), "line one\r\nline two");
  char small[5];
  // Five bytes hold four characters and the terminator; the returned length leaves the terminator
  // out.
  EXPECT_EQ(GetDlgItemTextA(page_, 1005, small, sizeof small), 4u);
  EXPECT_STREQ(small, "line");
  // With a size of 0 there is no room even for a terminator, so nothing is copied.
  EXPECT_EQ(GetDlgItemTextA(page_, 1005, small, 0), 0u);
  // The control as a window answers the text messages too.
  HWND edit = GetDlgItem(page_, 1002);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(GetDlgCtrlID(edit), 1002);
  SendMessageA(edit, WM_SETTEXT, 0, (LPARAM) "1.5");
  EXPECT_EQ(SendMessageA(edit, WM_GETTEXTLENGTH, 0, 0), 3);
  EXPECT_EQ(Text(1002), "1.5");
  EXPECT_EQ(SendDlgItemMessageA(page_, 1002, WM_GETTEXTLENGTH, 0, 0), 3);
}

TEST_F(DialogTest, UnknownControlOrPageGivesEmptyTextAndFailure) {
  ASSERT_NE(Create(), nullptr);
  // Filled beforehand, so the empty string below proves that the failed call wrote to the buffer.
  char buf[8] = "junk";
  EXPECT_EQ(GetDlgItemTextA(page_, 4242, buf, sizeof buf), 0u);
  EXPECT_STREQ(buf, "");
  EXPECT_FALSE(SetDlgItemTextA(page_, 4242, "x"));
  EXPECT_EQ(GetDlgItem(page_, 4242), nullptr);
  HWND notAPage = GetDlgItem(page_, 1002);  // a control is no page
  EXPECT_FALSE(SetDlgItemTextA(notAPage, 1002, "x"));
  EXPECT_FALSE(SetDlgItemTextA(nullptr, 1002, "x"));
}

TEST_F(DialogTest, OverlongTextIsCutAtTheControlLimit) {
  ASSERT_NE(Create(), nullptr);
  std::string big(QOR_DIALOG_TEXT_MAX + 100, 'a');
  // Setting a text that is too long still succeeds; the 100 characters over the limit are dropped.
  ASSERT_TRUE(SetDlgItemTextA(page_, 1005, big.c_str()));
  EXPECT_EQ(SendDlgItemMessageA(page_, 1005, WM_GETTEXTLENGTH, 0, 0), QOR_DIALOG_TEXT_MAX);
}

TEST_F(DialogTest, MalformedOrMissingTemplatesMakeNoPage) {
  // The first four ids are the malformed templates registered above; 999 has no registration at
  // all.
  for (int id : {201, 202, 203, 204, 999}) {
    EXPECT_EQ(CreateDialogParamA(nullptr, MAKEINTRESOURCE(id), nullptr, RecordingProc, 0), nullptr) << id;
  }
  // The template is good here, so the refusal comes from the null procedure.
  EXPECT_EQ(CreateDialogParamA(nullptr, MAKEINTRESOURCE(101), nullptr, nullptr, 0), nullptr);
  // The templates must be refused before a message is sent, or RecordingProc would have recorded
  // it.
  EXPECT_TRUE(g_seen.empty());
}

// ---------------------------------------------------------------- commands

TEST_F(DialogTest, CommandsReachTheProcedureByControlIdSentOrPosted) {
  ASSERT_NE(Create(), nullptr);
  HWND button = GetDlgItem(page_, 1006);
  // The low word carries the control id and the high word the notification code, which is how the
  // loop below takes them apart.
  SendMessageA(page_, WM_COMMAND, MAKEWPARAM(1006, BN_CLICKED), (LPARAM)button);
  PostMessageA(page_, WM_COMMAND, MAKEWPARAM(1006, BN_CLICKED), (LPARAM)button);
  ASSERT_EQ(CountOf(WM_COMMAND), 1u);  // the posted one waits for the loop
  MSG m;
  while (PeekMessageA(&m, page_, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  ASSERT_EQ(CountOf(WM_COMMAND), 2u);
  for (const Seen& s : g_seen) {
    if (s.message != WM_COMMAND) continue;
    EXPECT_EQ(LOWORD(s.wParam), 1006);
    EXPECT_EQ(HIWORD(s.wParam), BN_CLICKED);
    EXPECT_EQ((HWND)s.lParam, button);
  }
}

TEST_F(DialogTest, ProcedureThatDestroysItsPageInACommandLeavesNothingBehind) {
  ASSERT_NE(Create(), nullptr);
  HWND edit = GetDlgItem(page_, 1002);
  // From here on the page dies while SendMessageA is still delivering to it, so the sender must
  // not touch the page once the procedure returns.
  g_destroyOnCommand = true;
  SendMessageA(page_, WM_COMMAND, MAKEWPARAM(1006, BN_CLICKED), 0);
  EXPECT_FALSE(IsWindow(page_));
  EXPECT_FALSE(IsWindow(edit));
  EXPECT_EQ(CountOf(WM_DESTROY), 1u);
  // The null pointer is harmless only if the dead page is noticed before anything is written
  // through it.
  EXPECT_FALSE(qorDialog_GetInfo(page_, nullptr));
}

// ---------------------------------------------------------------- destruction

TEST_F(DialogTest, DestroyWindowTakesThePageAndItsControls) {
  ASSERT_NE(Create(), nullptr);
  // Fetched while the page exists, since the control can no longer be looked up through the page
  // afterwards.
  HWND edit = GetDlgItem(page_, 1002);
  EXPECT_TRUE(DestroyWindow(page_));
  EXPECT_FALSE(IsWindow(page_));
  EXPECT_FALSE(IsWindow(edit));
  EXPECT_EQ(CountOf(WM_DESTROY), 1u);
  EXPECT_FALSE(SetDlgItemTextA(page_, 1002, "x"));
  EXPECT_FALSE(DestroyWindow(page_));
}

TEST_F(DialogTest, PagesGoWithTheirParentWindow) {
  if (!MakeParent()) GTEST_SKIP() << "no video in this run";
  ASSERT_NE(Create(parent_), nullptr);
  // Made without Create, which would overwrite page_ and lose the first handle.
  HWND second = CreateDialogParamA(nullptr, MAKEINTRESOURCE(101), parent_, RecordingProc, 0);
  ASSERT_NE(second, nullptr);
  HWND pages[4] = {};
  // There is room for four, but the result is the number of pages found, listed in the order they
  // were created.
  EXPECT_EQ(qorDialog_PagesOf(parent_, pages, 4), 2);
  EXPECT_EQ(pages[0], page_);
  EXPECT_EQ(pages[1], second);
  DestroyWindow(parent_);
  EXPECT_FALSE(IsWindow(page_));
  EXPECT_FALSE(IsWindow(second));
  EXPECT_EQ(qorDialog_PagesOf(parent_, nullptr, 0), 0);
  // Both pages report to the same procedure, so one WM_DESTROY from each makes two.
  EXPECT_EQ(CountOf(WM_DESTROY), 2u);
}

TEST_F(DialogTest, DeadParentIsRefused) {
  if (!MakeParent()) GTEST_SKIP() << "no video in this run";
  HWND dead = parent_;
  DestroyWindow(dead);
  EXPECT_EQ(Create(dead), nullptr);
}

// ---------------------------------------------------------------- bitmaps

TEST(DialogBitmapTest, BitmapResourceGivesAnOpaqueHandleWithItsPixels) {
  HBITMAP b = LoadBitmapA(nullptr, MAKEINTRESOURCE(136));
  ASSERT_NE(b, nullptr);
  int w = 0, h = 0;
  const DWORD* px = nullptr;
  ASSERT_TRUE(qorDialog_GetBitmap(b, &w, &h, &px));
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(std::memcmp(px, kPixels, sizeof kPixels), 0);
  HBITMAP again = (HBITMAP)LoadImageA(nullptr, MAKEINTRESOURCE(136), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, b);  // each load is its own bitmap
  EXPECT_TRUE(DeleteObject(b));
  // The first call used the handle up; deleting it again must fail and leave the second bitmap
  // alone.
  EXPECT_FALSE(DeleteObject(b));
  EXPECT_FALSE(qorDialog_GetBitmap(b, &w, &h, &px));
  EXPECT_TRUE(DeleteObject(again));
}

TEST(DialogBitmapTest, MissingOrOversizedBitmapGivesNull) {
  EXPECT_EQ(LoadBitmapA(nullptr, MAKEINTRESOURCE(999)), nullptr);
  EXPECT_EQ(LoadBitmapA(nullptr, MAKEINTRESOURCE(137)), nullptr);
  EXPECT_EQ(LoadBitmapA(nullptr, MAKEINTRESOURCE(101)), nullptr);  // a dialog is no bitmap
  // Bitmap 136 loads in the test above, so what is refused here is the image type 1, which is not
  // IMAGE_BITMAP.
  EXPECT_EQ(LoadImageA(nullptr, MAKEINTRESOURCE(136), 1, 0, 0, 0), nullptr);
}

// ---------------------------------------------------------------- open-file dialog and boxes

std::string g_request;
// Not owned: the string must live until GetOpenFileNameA returns. Null stands for a cancelled
// dialog.
const char* g_answer = nullptr;
// Copies the path at once, because the dialog later writes the choice into the same buffer.
const char* FileHook(const OPENFILENAMEA* r) {
  g_request = r->lpstrFile;
  return g_answer;
}

class DialogOpenFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::strcpy(file_, "C:\\pilots\\old.dll");
    ofn_.lStructSize = sizeof ofn_;
    // Pairs of label and pattern, each string ended by a null. The literal's own terminator
    // supplies the second null that closes the list, and nFilterIndex counts the pairs from 1.
    ofn_.lpstrFilter = "All Files (*.*)\0*.*\0Dynamic Link Libraries (*.dll)\0*.dll\0";
    ofn_.nFilterIndex = 2;
    ofn_.lpstrFile = file_;
    // 31, one less than the array, which leaves a spare byte at the end.
    ofn_.nMaxFile = sizeof file_ - 1;
    ofn_.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  }
  // The hook is global; left in place, it would answer the test that expects no hook.
  void TearDown() override { qorDialog_SetOpenFileNameHook(nullptr); }
  char file_[32];
  OPENFILENAMEA ofn_{};
};

TEST_F(DialogOpenFileTest, WithoutAHookTheDialogCountsAsCancelled) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(GetOpenFileNameA(&ofn_));
  testing::internal::GetCapturedStderr();
  EXPECT_STREQ(file_, "C:\\pilots\\old.dll");
}

TEST_F(DialogOpenFileTest, HookChoosesTheFileAndSetsItsOffsets) {
  qorDialog_SetOpenFileNameHook(FileHook);
  g_answer = "D:\\ai\\pilot.v2.dll";
  ASSERT_TRUE(GetOpenFileNameA(&ofn_));
  EXPECT_EQ(g_request, "C:\\pilots\\old.dll");  // the dialog starts from the current path
  EXPECT_STREQ(file_, "D:\\ai\\pilot.v2.dll");
  // The name starts at offset 6, after the last backslash. The extension starts at 15, after the
  // last of the two dots, so it is "dll" and not "v2.dll".
  EXPECT_STREQ(file_ + ofn_.nFileOffset, "pilot.v2.dll");
  EXPECT_STREQ(file_ + ofn_.nFileExtension, "dll");
  g_answer = nullptr;  // cancelled
  EXPECT_FALSE(GetOpenFileNameA(&ofn_));
  // A cancelled dialog leaves the buffer as it was, here with the previous choice.
  EXPECT_STREQ(file_, "D:\\ai\\pilot.v2.dll");
}

TEST_F(DialogOpenFileTest, ChosenPathLongerThanTheBufferIsRefused) {
  qorDialog_SetOpenFileNameHook(FileHook);
  // 3 + 40 + 4 = 47 characters, more than the 31 in nMaxFile. The string is a local because
  // g_answer only points to it.
  std::string longPath = "C:\\" + std::string(40, 'x') + ".dll";
  g_answer = longPath.c_str();
  EXPECT_FALSE(GetOpenFileNameA(&ofn_));
  EXPECT_STREQ(file_, "C:\\pilots\\old.dll");
  EXPECT_FALSE(GetOpenFileNameA(nullptr));
}

int g_boxes = 0;
// The mask removes the icon bits, so MB_YESNO | MB_ICONQUESTION still compares equal to MB_YESNO.
// If the text or the type arrives changed, the answer is IDOK and the test fails.
int AnswerNo(const char*, const char* text, UINT type) {
  ++g_boxes;
  return std::strcmp(text, "Reset Content ?") == 0 && (type & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK;
}

TEST(DialogMessageBoxTest, HostHookAnswersMessageBoxes) {
  qorDialog_SetMessageBoxHook(AnswerNo);
  EXPECT_EQ(MessageBoxA(nullptr, "Reset Content ?", "AI Tab", MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(g_boxes, 1);
  qorDialog_SetMessageBoxHook(nullptr);
  testing::internal::CaptureStderr();
  // Without a hook the same question gives IDYES, which differs from the hook's IDNO; together
  // with the unchanged g_boxes this shows that the hook is gone.
  EXPECT_EQ(MessageBoxA(nullptr, "Reset Content ?", "AI Tab", MB_YESNO | MB_ICONQUESTION), IDYES);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_boxes, 1);
}

}  // namespace
