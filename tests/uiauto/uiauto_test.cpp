// Tests of the UI automation helper: message boxes and an in-memory dialog answered, recorded and timed out.
#include "testsupport/uiauto/uiauto.h"
#include "testsupport/uiauto/window_tools.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

using uiauto::Icon;
using uiauto::Kind;

// Control ids of the test dialog.
constexpr int kName = 101;
constexpr int kChoice = 102;
constexpr int kFlag = 103;
constexpr int kNested = 104;
constexpr int kDisabled = 105;
constexpr int kList = 106;

// Builds a dialog template in memory, laid out as DialogBoxIndirectParam reads it.
class DialogTemplate {
 public:
  // Writes the header in the fixed order of a DLGTEMPLATE: style, extended style, item count,
  // rectangle, menu, window class, caption, then font. The count starts at 0 and control() raises
  // it, so items can be added freely afterwards.
  DialogTemplate(const wchar_t* caption, DWORD style) {
    add32(style | DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU);
    add32(0);
    // Kept as an index and not as a pointer, since words_ may move in memory as it grows. Two
    // 32-bit values come before it, so it is 4.
    countAt_ = words_.size();
    words_.push_back(0);
    addRect(0, 0, 200, 120);
    words_.push_back(0);  // no menu
    words_.push_back(0);  // standard dialog class
    addString(caption);
    // The point size and face name belong in the header because DS_SETFONT is set; without that
    // style the system would read these words as the first item.
    words_.push_back(8);
    addString(L"MS Shell Dlg");
  }

  // Appends one item and returns the template itself so that calls can be chained. Position and
  // size are in dialog units, not pixels. The order of calls is the order in which the controls
  // are created, and so the tab order.
  DialogTemplate& control(WORD atom, int id, const wchar_t* text, DWORD style, short x, short y, short cx, short cy) {
    // For the caption "Automation test" the header takes 41 words, an odd number, so one zero word
    // is added and the first item starts at word 42, which is byte 84.
    if (words_.size() % 2) words_.push_back(0);  // items start on a DWORD boundary
    add32(style | WS_CHILD | WS_VISIBLE);
    add32(0);
    addRect(x, y, cx, cy);
    words_.push_back(static_cast<WORD>(id));
    // 0xFFFF says that the next word is a predefined class atom and not the first character of a
    // class name.
    words_.push_back(0xFFFF);
    words_.push_back(atom);
    addString(text);
    words_.push_back(0);  // no creation data
    ++words_[countAt_];
    return *this;
  }

  // The pointer goes into words_, so it holds while this object lives and until the next control()
  // call, which may reallocate the vector.
  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  // The low word goes first, as a little-endian DWORD lies in memory.
  void add32(DWORD v) {
    words_.push_back(LOWORD(v));
    words_.push_back(HIWORD(v));
  }
  void addRect(short x, short y, short cx, short cy) {
    for (short v : {x, y, cx, cy}) words_.push_back(static_cast<WORD>(v));
  }
  // Copies the characters and a closing zero; an empty string becomes the single zero word that
  // the template format expects for no text.
  void addString(const wchar_t* s) {
    for (; *s; ++s) words_.push_back(static_cast<WORD>(*s));
    words_.push_back(0);
  }
  std::vector<WORD> words_;
  std::size_t countAt_ = 0;
};

// Predefined atoms of the system window classes, passed to control() in place of class names.
constexpr WORD kButton = 0x0080;
constexpr WORD kEdit = 0x0081;
constexpr WORD kStatic = 0x0082;
constexpr WORD kListBox = 0x0083;
constexpr WORD kComboBox = 0x0085;

// What the test dialog's procedure saw; it is the dialog's lParam.
struct DialogState {
  bool ignoreCancel = false;  // a dialog that will not go with Cancel, as a stuck one would
  bool noInitialFocus = false;  // WM_INITDIALOG sets no focus, which would activate the dialog
  std::wstring name;
  std::wstring choice;
  int choiceChanges = 0;
  // Stays -1 unless OK is handled, so a test can tell a dialog that was cancelled from one whose
  // box was unchecked (0).
  int flag = -1;
  // 0 until the nested box has returned; no message box button has that id.
  int nestedAnswer = 0;
  int helpCount = 0;
  int helpControl = -1;
  int listChanges = 0;
};

// Text beyond 255 characters is cut, which is ample for the short strings used here.
std::wstring itemText(HWND dialog, int id) {
  wchar_t buffer[256] = {};
  GetDlgItemTextW(dialog, id, buffer, 256);
  return buffer;
}

// Records in DialogState what a user's actions would bring about, so that the tests can compare
// the Session's report with what the dialog itself received. It serves both the modal and the
// modeless dialog.
INT_PTR CALLBACK testDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Null for messages that come before WM_INITDIALOG, such as WM_SETFONT. The cases that use it,
  // WM_HELP and WM_COMMAND, need the pointer stored first.
  auto* state = reinterpret_cast<DialogState*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      // Stored before anything else, because setting the edit's text below already sends
      // WM_COMMAND notifications back into this procedure.
      SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
      SetDlgItemTextW(hwnd, kName, L"initial");
      for (const wchar_t* item : {L"Alpha", L"Beta", L"Gamma"}) {
        SendDlgItemMessageW(hwnd, kChoice, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
        SendDlgItemMessageW(hwnd, kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
      }
      // CB_SETCURSEL sends no CBN_SELCHANGE, so this initial choice of "Alpha" leaves
      // choiceChanges at 0.
      SendDlgItemMessageW(hwnd, kChoice, CB_SETCURSEL, 0, 0);
      EnableWindow(GetDlgItem(hwnd, kDisabled), FALSE);
      // TRUE lets the system set the focus to the first tab stop, which also activates the dialog;
      // FALSE leaves the focus alone. The state is taken from lParam here because the local
      // pointer was read before it was stored.
      return reinterpret_cast<DialogState*>(lParam)->noInitialFocus ? FALSE : TRUE;
    }
    case WM_HELP:
      ++state->helpCount;
      // For F1 this is the id of the control that had the focus.
      state->helpControl = reinterpret_cast<HELPINFO*>(lParam)->iCtrlId;
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          // The values are read here because the controls no longer exist when the modal call
          // returns to the test.
          state->name = itemText(hwnd, kName);
          state->choice = itemText(hwnd, kChoice);
          state->flag = static_cast<int>(IsDlgButtonChecked(hwnd, kFlag));
          // In a modal dialog this ends the modal loop and becomes its result. A modeless one is
          // merely hidden by it, which is why runModelessDialog watches visibility.
          EndDialog(hwnd, IDOK);
          return TRUE;
        case IDCANCEL:
          if (!state->ignoreCancel) EndDialog(hwnd, IDCANCEL);
          return TRUE;
        case kNested:
          // MessageBoxW runs its own message loop, so this WM_COMMAND stays unfinished until the
          // box is answered. The Session therefore has to handle the box while the dialog's click
          // is still in progress.
          state->nestedAnswer = MessageBoxW(hwnd, L"Go on?", L"Nested", MB_YESNO | MB_ICONQUESTION);
          return TRUE;
        case kChoice:
          // Other notifications, such as those for focus or for opening the list, are not counted.
          // As CB_SETCURSEL sends none, a scripted selection is counted if the Session notifies
          // the dialog itself.
          if (HIWORD(wParam) == CBN_SELCHANGE) ++state->choiceChanges;
          return TRUE;
        case kList:
          if (HIWORD(wParam) == LBN_SELCHANGE) ++state->listChanges;
          return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

// The order of the push buttons matters: the tests expect Seen::buttons to list Ask, Off, OK and
// Cancel in this order, without the check box. The bottom right corner is left free, and the
// screenshot test samples its colour there.
DialogTemplate testDialog(DWORD style) {
  DialogTemplate t(L"Automation test", style);
  t.control(kStatic, -1, L"Name:", SS_LEFT, 5, 5, 40, 10)
      .control(kEdit, kName, L"", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 50, 5, 100, 12)
      .control(kComboBox, kChoice, L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 50, 20, 100, 60)
      .control(kButton, kFlag, L"Flag", BS_AUTOCHECKBOX | WS_TABSTOP, 50, 35, 100, 10)
      .control(kListBox, kList, L"", LBS_NOTIFY | WS_BORDER | WS_VSCROLL, 50, 50, 100, 30)
      .control(kButton, kNested, L"Ask", BS_PUSHBUTTON | WS_TABSTOP, 5, 100, 40, 14)
      .control(kButton, kDisabled, L"Off", BS_PUSHBUTTON | WS_TABSTOP, 50, 100, 40, 14)
      .control(kButton, IDOK, L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 100, 100, 40, 14)
      .control(kButton, IDCANCEL, L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, 150, 100, 40, 14);
  return t;
}

// A template with WS_VISIBLE is shown while it is created, one without it by the modal loop: both are seen.
INT_PTR runTestDialog(HWND owner, DialogState& state, DWORD style = 0) {
  // The template is a local that outlives the modal call below, which reads from its memory.
  const DialogTemplate t = testDialog(style);
  // Blocks until the dialog ends and returns the value given to EndDialog, so a Session must have
  // its script before this is called.
  return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), t.get(), owner, testDialogProc,
                                 reinterpret_cast<LPARAM>(&state));
}

// A modeless test dialog, shown as asked (or not at all), with a message loop of its own that runs until the dialog
// is hidden or gone, or until boundMs have passed; true when it ended before the bound.
bool runModelessDialog(DialogState& state, int show, DWORD boundMs, bool untilGone = false) {
  const DialogTemplate t = testDialog(0);
  HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), t.get(), nullptr, testDialogProc,
                                           reinterpret_cast<LPARAM>(&state));
  if (!dialog) {
    ADD_FAILURE() << "CreateDialogIndirectParam failed with error " << GetLastError();
    return false;
  }
  // With SW_HIDE the window exists but is not visible, so the loop below would end at once unless
  // untilGone is set.
  if (show != SW_HIDE) ShowWindow(dialog, show);
  const DWORD start = GetTickCount();
  auto open = [&] { return IsWindow(dialog) && (untilGone || IsWindowVisible(dialog)); };
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
  // gives 32 ms.
  while (open() && GetTickCount() - start < boundMs) {
    // Wakes at least every 50 ms, so that the bound and the window's state are checked even when
    // no message arrives.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // Taken before the window is destroyed; afterwards open() would be false even for a dialog that
  // ran into the bound. The window still has to be destroyed because EndDialog just hides a
  // modeless dialog.
  const bool ended = !open();
  if (IsWindow(dialog)) DestroyWindow(dialog);
  return ended;
}

// Looks for a part of the message, so the tests need not repeat the step's position and other
// details around it.
bool mentions(const std::vector<std::string>& failures, const std::string& part) {
  for (const std::string& f : failures) {
    if (f.find(part) != std::string::npos) return true;
  }
  return false;
}

std::string joined(const std::vector<std::string>& failures) {
  std::string all;
  for (const std::string& f : failures) all += f + "\n";
  return all;
}

// ---- Message boxes --------------------------------------------------------------------------------------------

struct BoxCase {
  UINT type;
  // In the order in which the Session is expected to report them; the comparison is of whole
  // vectors, so order counts.
  std::vector<int> buttons;
  Icon icon;
  // Both the button the script presses and the value the message box call must return.
  int answer;
};

// MB_YESNO appears twice so that both of its answers are tried, and MB_OK appears once without an
// icon to cover Icon::None.
const BoxCase kBoxCases[] = {
    {MB_OK | MB_ICONINFORMATION, {IDOK}, Icon::Information, IDOK},
    {MB_OK, {IDOK}, Icon::None, IDOK},
    {MB_OKCANCEL | MB_ICONERROR, {IDOK, IDCANCEL}, Icon::Error, IDCANCEL},
    {MB_YESNO | MB_ICONQUESTION, {IDYES, IDNO}, Icon::Question, IDNO},
    {MB_YESNO | MB_ICONQUESTION, {IDYES, IDNO}, Icon::Question, IDYES},
    {MB_YESNOCANCEL | MB_ICONWARNING, {IDYES, IDNO, IDCANCEL}, Icon::Warning, IDCANCEL},
    {MB_RETRYCANCEL | MB_ICONERROR, {IDRETRY, IDCANCEL}, Icon::Error, IDRETRY},
    {MB_ABORTRETRYIGNORE | MB_ICONWARNING, {IDABORT, IDRETRY, IDIGNORE}, Icon::Warning, IDIGNORE},
};

std::string buttonList(const std::vector<int>& ids) {
  std::string s;
  for (int id : ids) s += uiauto::buttonName(id) + " ";
  return s;
}

// Runs each row of the table through MessageBoxA and MessageBoxW. The call's own result is checked
// against the script, then the record in seen() is checked against what was passed in.
TEST(UiAutoMessageBox, AnswersAndRecordsEveryButtonSetAndIcon) {
  uiauto::ParentWindow parent;
  ASSERT_NE(parent.hwnd(), nullptr);
  for (bool wideApi : {false, true}) {
    for (std::size_t i = 0; i < std::size(kBoxCases); ++i) {
      const BoxCase& c = kBoxCases[i];
      // Owned and unowned boxes alternate, so that each API meets both without doubling the (slow) boxes.
      const HWND owner = (i + wideApi) % 2 ? static_cast<HWND>(nullptr) : parent.hwnd();
      SCOPED_TRACE(testing::Message() << (wideApi ? "MessageBoxW" : "MessageBoxA") << " type 0x" << std::hex
                                      << c.type << std::dec << " owner " << owner << " answer "
                                      << uiauto::buttonName(c.answer));
      uiauto::Session s;
      // Queued before the call, since MessageBox blocks this thread until somebody answers.
      s.expectMessageBox().answer(c.answer);
      const int result = wideApi ? MessageBoxW(owner, L"Wide text\nsecond line", L"Wide caption", c.type)
                                 : MessageBoxA(owner, "Narrow text", "Narrow caption", c.type);
      EXPECT_TRUE(s.finish());
      EXPECT_EQ(result, c.answer) << "the message box returned another button than the one scripted";
      ASSERT_EQ(s.seen().size(), 1u);
      const uiauto::Seen& seen = s.seen()[0];
      EXPECT_EQ(seen.kind, Kind::MessageBox);
      EXPECT_EQ(seen.owner, owner);
      EXPECT_EQ(seen.caption, wideApi ? L"Wide caption" : L"Narrow caption");
      // The record is in wide characters for both APIs, and the line break of the wide text must
      // survive in it.
      EXPECT_EQ(seen.text, wideApi ? L"Wide text\nsecond line" : L"Narrow text");
      EXPECT_EQ(seen.icon, c.icon) << "expected icon " << uiauto::iconName(c.icon) << ", came "
                                   << uiauto::iconName(seen.icon);
      EXPECT_EQ(seen.buttons, c.buttons) << "expected " << buttonList(c.buttons) << ", came "
                                         << buttonList(seen.buttons);
      EXPECT_EQ(seen.pressed, c.answer);
      EXPECT_EQ(seen.step, 0);
      EXPECT_FALSE(seen.unanswered);
    }
  }
}

// Steps are taken in the order in which they were queued, and Seen::step holds the zero-based
// number of the step used. The captions are given once narrow and once wide, so both overloads of
// caption() are covered.
TEST(UiAutoMessageBox, ConsecutiveBoxesTakeConsecutiveSteps) {
  uiauto::Session s;
  s.expectMessageBox().caption("First").answer(IDYES);
  s.expectMessageBox().caption(L"Second").answer(IDNO);
  const int first = MessageBoxA(nullptr, "1", "First", MB_YESNO);
  const int second = MessageBoxA(nullptr, "2", "Second", MB_YESNO);
  EXPECT_TRUE(s.finish());
  EXPECT_EQ(first, IDYES);
  EXPECT_EQ(second, IDNO);
  ASSERT_EQ(s.seen().size(), 2u);
  EXPECT_EQ(s.seen()[0].step, 0);
  EXPECT_EQ(s.seen()[1].step, 1);
}

TEST(UiAutoMessageBox, JapaneseTextsRoundTripThroughTheCodePage) {
  // Whatever the ANSI code page, what is representable in it comes back as it was given.
  const std::wstring text = L"\u30c7\u30fc\u30bf";  // "データ"
  const std::string narrow = uiauto::ansi(text);
  // Characters the code page lacks are replaced in the conversion, so the text that comes back
  // differs and the test is skipped.
  if (uiauto::wide(narrow) != text) GTEST_SKIP() << "the ANSI code page cannot hold Japanese text";
  uiauto::Session s;
  s.expectMessageBox().caption(narrow).answer(IDOK);
  MessageBoxA(nullptr, narrow.c_str(), narrow.c_str(), MB_OK);
  EXPECT_TRUE(s.finish());
  ASSERT_EQ(s.seen().size(), 1u);
  EXPECT_EQ(s.seen()[0].text, text);
}

// ---- Dialogs --------------------------------------------------------------------------------------------------

TEST(UiAutoDialog, ActionsRunAfterInitialisationAndAreReadBack) {
  uiauto::ParentWindow parent;
  for (DWORD style : {DWORD{0}, DWORD{WS_VISIBLE}}) {
    SCOPED_TRACE(style ? "template with WS_VISIBLE" : "template without WS_VISIBLE");
    DialogState state;
    uiauto::Session s;
    s.expectDialog()
        .caption("Automation test")
        .hasControl(kName)
        .setText(kName, "Payroll")
        .select(kChoice, L"Gamma")
        .select(kList, "Beta")
        .check(kFlag)
        .read()
        .check(kFlag, false)
        .check(kFlag, true)
        .call([](HWND hwnd) { SetFocus(GetDlgItem(hwnd, kName)); })
        .pressF1()
        .read()
        .click(IDOK);
    // By now the script has read the controls twice: once after the first check, and once after
    // the flag was cleared, set again and F1 pressed.
    const INT_PTR result = runTestDialog(parent.hwnd(), state, style);
    EXPECT_TRUE(s.finish()) << joined(s.failures());
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(state.name, L"Payroll");
    EXPECT_EQ(state.choice, L"Gamma");
    // The strings and the first selection set in WM_INITDIALOG add nothing to this count, so the 1
    // comes from the script's select() alone.
    EXPECT_EQ(state.choiceChanges, 1) << "a scripted selection notifies the dialog once, as a user's does";
    EXPECT_EQ(state.listChanges, 1);
    EXPECT_EQ(state.flag, BST_CHECKED);
    EXPECT_EQ(state.helpCount, 1) << "F1 reaches the dialog procedure as WM_HELP";
    EXPECT_EQ(state.helpControl, kName) << "WM_HELP names the focused control";

    ASSERT_EQ(s.seen().size(), 1u);
    const uiauto::Seen& seen = s.seen()[0];
    EXPECT_EQ(seen.kind, Kind::Dialog);
    EXPECT_EQ(seen.owner, parent.hwnd());
    EXPECT_EQ(seen.caption, L"Automation test");
    EXPECT_EQ(seen.icon, Icon::None);
    // The disabled button is listed like the others, while the check box, though also of the
    // button class, is not.
    EXPECT_EQ(seen.buttons, (std::vector<int>{kNested, kDisabled, IDOK, IDCANCEL}));
    EXPECT_EQ(seen.pressed, IDOK);
    // The first snapshot shows what WM_INITDIALOG left: the script started after it.
    EXPECT_EQ(seen.controls.text(kName), L"initial");
    EXPECT_EQ(seen.controls.text(kChoice), L"Alpha");
    ASSERT_NE(seen.controls.find(kDisabled), nullptr);
    EXPECT_FALSE(seen.controls.find(kDisabled)->enabled);
    EXPECT_TRUE(seen.controls.find(IDOK)->enabled);
    EXPECT_EQ(seen.controls.find(kFlag)->check, BST_UNCHECKED);
    EXPECT_EQ(seen.controls.find(IDOK)->check, -1) << "a push button has no check state";

    ASSERT_EQ(seen.reads.size(), 2u);
    EXPECT_EQ(seen.reads[0].text(kName), L"Payroll");
    EXPECT_EQ(seen.reads[0].text(kChoice), L"Gamma");
    EXPECT_EQ(seen.reads[0].text(kList), L"Beta");
    EXPECT_EQ(seen.reads[0].find(kFlag)->check, BST_CHECKED);
    EXPECT_EQ(seen.reads[1].find(kFlag)->check, BST_CHECKED);
  }
}

// The text set by the callback must be what the OK handler reads, which shows that callbacks take
// their turn in the script's order and act on the live dialog.
TEST(UiAutoDialog, CallbackGetsTheDialogWindow) {
  DialogState state;
  HWND inCallback = nullptr;
  uiauto::Session s;
  s.expectDialog()
      .call([&](HWND hwnd) {
        inCallback = hwnd;
        SetDlgItemTextW(hwnd, kName, L"from callback");
      })
      .click(IDOK);
  runTestDialog(nullptr, state);
  EXPECT_TRUE(s.finish()) << joined(s.failures());
  ASSERT_EQ(s.seen().size(), 1u);
  EXPECT_EQ(inCallback, s.seen()[0].hwnd);
  EXPECT_EQ(state.name, L"from callback");
}

TEST(UiAutoDialog, NestedMessageBoxTakesTheNextStep) {
  for (int answer : {IDYES, IDNO}) {
    SCOPED_TRACE(testing::Message() << "nested answer " << uiauto::buttonName(answer));
    DialogState state;
    uiauto::Session s;
    // The click on kNested leads into a blocking message box, so step 1 has to be taken while two
    // actions of step 0 are still waiting. If those ran too early or were dropped, the name or the
    // result would be wrong.
    s.expectDialog().click(kNested).setText(kName, "after").click(IDOK);
    s.expectMessageBox().caption("Nested").answer(answer);
    const INT_PTR result = runTestDialog(nullptr, state);
    EXPECT_TRUE(s.finish()) << joined(s.failures());
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(state.nestedAnswer, answer);
    EXPECT_EQ(state.name, L"after") << "the dialog's remaining actions run once the nested box is answered";
    ASSERT_EQ(s.seen().size(), 2u);
    EXPECT_EQ(s.seen()[1].kind, Kind::MessageBox);
    EXPECT_EQ(s.seen()[1].owner, s.seen()[0].hwnd) << "the nested box is owned by the dialog";
    EXPECT_EQ(s.seen()[1].icon, Icon::Question);
  }
}

TEST(UiAutoDialog, ParentWindowAndScreenshot) {
  uiauto::ParentWindow parent(true);
  ASSERT_NE(parent.hwnd(), nullptr);
  EXPECT_TRUE(IsWindowVisible(parent.hwnd()));
  wchar_t dir[MAX_PATH] = {};
  ASSERT_NE(GetTempPathW(MAX_PATH, dir), 0u);
  const std::wstring path = std::wstring(dir) + L"uiauto_test_shot.bmp";
  // A picture left by an earlier run must not pass for the one taken here.
  DeleteFileW(path.c_str());
  bool saved = false;
  RECT rect = {};
  POINT inEdit = {};  // screen points whose colour is known: the edit's empty right end, the dialog's face
  POINT onFace = {};
  DialogState state;
  uiauto::Session s;
  s.expectDialog()
      .setText(kName, "Shot")
      .call([&](HWND hwnd) {
        GetWindowRect(hwnd, &rect);
        RECT edit;
        GetWindowRect(GetDlgItem(hwnd, kName), &edit);
        // Six pixels in from the right edge and halfway down: the short text "Shot" does not reach
        // this far, so the point shows the edit's background.
        inEdit = {edit.right - 6, (edit.top + edit.bottom) / 2};
        RECT client;
        GetClientRect(hwnd, &client);
        // Three pixels in from the bottom right corner. The Cancel button ends at 190 by 114 in a
        // dialog of 200 by 120 units, so no control covers this point.
        onFace = {client.right - 3, client.bottom - 3};
        ClientToScreen(hwnd, &onFace);
        saved = uiauto::saveScreenshot(hwnd, path);
      })
      .click(IDOK);
  runTestDialog(parent.hwnd(), state);
  EXPECT_TRUE(s.finish()) << joined(s.failures());
  ASSERT_TRUE(saved) << "saveScreenshot failed with error " << GetLastError();

  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  std::vector<unsigned char> bytes(GetFileSize(file, nullptr));
  DWORD got = 0;
  ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  CloseHandle(file);
  DeleteFileW(path.c_str());
  // 54 bytes are the 14 of the file header and the 40 of the BITMAPINFOHEADER; the pixels follow
  // directly.
  ASSERT_GE(bytes.size(), 54u);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  BITMAPINFOHEADER info;
  // Copied and not cast, because offset 14 is not aligned for the structure.
  memcpy(&info, &bytes[14], sizeof info);
  EXPECT_EQ(info.biWidth, rect.right - rect.left);
  EXPECT_EQ(info.biHeight, rect.bottom - rect.top);
  EXPECT_EQ(info.biBitCount, 24);
  // Bitmap rows are padded to a multiple of 4 bytes: a width of 201 pixels needs 603 bytes and
  // takes 604.
  const std::size_t stride = (static_cast<std::size_t>(info.biWidth) * 3 + 3) & ~std::size_t{3};
  ASSERT_EQ(bytes.size(), 54 + stride * static_cast<std::size_t>(info.biHeight));
  // The pixels are the painted dialog's: white in the edit control, the face colour on the dialog.
  auto pixel = [&](POINT p) {
    // The lowest screen line, rect.bottom - 1, is row 0 of the file.
    const std::size_t row = static_cast<std::size_t>(rect.bottom - 1 - p.y);  // bottom-up rows
    const std::size_t at = 54 + row * stride + static_cast<std::size_t>(p.x - rect.left) * 3;
    // The file stores blue, green, red, while RGB() takes red first.
    return RGB(bytes[at + 2], bytes[at + 1], bytes[at]);
  };
  EXPECT_EQ(pixel(inEdit), GetSysColor(COLOR_WINDOW)) << "inside the edit control";
  EXPECT_EQ(pixel(onFace), GetSysColor(COLOR_BTNFACE)) << "on the dialog's face";
}

TEST(UiAutoDialog, DialogThatIsNeverActivatedIsDrivenThroughItsScript) {
  // Shown without activation, as Wine shows some dialogs a test opens: the step runs all the same.
  DialogState state;
  // If WM_INITDIALOG let the system set the focus, the dialog would be activated and the test
  // would lose its point.
  state.noInitialFocus = true;
  HWND activeDuringStep = nullptr;
  HWND stepWindow = nullptr;
  uiauto::Session s;
  s.expectDialog()
      .caption(L"Automation test")
      .call([&](HWND hwnd) {
        stepWindow = hwnd;
        // Asked inside the step, since the dialog is already destroyed when runModelessDialog
        // returns.
        activeDuringStep = GetActiveWindow();
      })
      .setText(kName, L"unactivated")
      .click(IDOK);
  EXPECT_TRUE(runModelessDialog(state, SW_SHOWNOACTIVATE, 10000)) << "the dialog was never answered";
  EXPECT_TRUE(s.finish()) << joined(s.failures());
  EXPECT_EQ(state.name, L"unactivated");
  ASSERT_EQ(s.seen().size(), 1u);
  EXPECT_FALSE(s.seen()[0].activated) << "the system activated a dialog shown with SW_SHOWNOACTIVATE";
  EXPECT_NE(activeDuringStep, stepWindow) << "the step should have run on a dialog that is not active";
}

// Compares a dialog the system activates with one it does not. In both, F1 must reach an active
// dialog, yet Seen::activated has to tell the two apart, so it must not count an activation made
// by the Session for F1.
TEST(UiAutoDialog, ActivationIsRecordedAndF1ActivatesTheDialogFirst) {
  struct Case {
    const char* name;
    bool modal;
    bool activated;
  };
  for (const Case& c : {Case{"modal, activated by the system", true, true},
                        Case{"shown without activation", false, false}}) {
    SCOPED_TRACE(c.name);
    DialogState state;
    // The modeless case must not gain activation through its initial focus either.
    state.noInitialFocus = !c.modal;
    HWND activeAfterHelp = nullptr;
    HWND stepWindow = nullptr;
    uiauto::Session s;
    s.expectDialog()
        .pressF1()
        .call([&](HWND hwnd) {
          stepWindow = hwnd;
          activeAfterHelp = GetActiveWindow();
        })
        .click(IDOK);
    if (c.modal) {
      EXPECT_EQ(runTestDialog(nullptr, state), IDOK);
    } else {
      EXPECT_TRUE(runModelessDialog(state, SW_SHOWNOACTIVATE, 10000)) << "the dialog was never answered";
    }
    EXPECT_TRUE(s.finish()) << joined(s.failures());
    EXPECT_EQ(state.helpCount, 1);
    EXPECT_EQ(activeAfterHelp, stepWindow) << "F1 goes to an active dialog";
    ASSERT_EQ(s.seen().size(), 1u);
    EXPECT_EQ(s.seen()[0].activated, c.activated) << "the Session's own activation is not the system's";
  }
}

// ---- What goes wrong is reported, and nothing hangs ----------------------------------------------------------

class UiAutoFailure : public testing::Test {
 protected:
  uiauto::Options quiet() {
    uiauto::Options o;
    o.waitMs = 300;
    o.reportToTest = false;
    return o;
  }
  // How long the code under test took, to show the bounded wait held.
  template <typename F>
  DWORD timed(F f) {
    const DWORD start = GetTickCount();
    f();
    return GetTickCount() - start;
  }
  // The Session counts only the time its thread waits in a message loop, so on a loaded machine the wall clock runs
  // well past the 300 ms (or 1000 ms) it is given: the bound is many times that, and a Session that never ends the
  // wait still fails here rather than at the program's deadline.
  static constexpr DWORD kBound = 20000;
};

TEST_F(UiAutoFailure, UnansweredMessageBoxIsClosedWithTheCautiousButton) {
  struct Case {
    UINT type;
    int closedWith;
  };
  for (const Case& c : {Case{MB_YESNOCANCEL, IDCANCEL}, Case{MB_YESNO, IDNO}, Case{MB_OK, IDOK},
                        Case{MB_ABORTRETRYIGNORE, IDABORT}}) {
    SCOPED_TRACE(testing::Message() << "type 0x" << std::hex << c.type);
    uiauto::Session s(quiet());
    int result = 0;
    const DWORD took = timed([&] { result = MessageBoxA(nullptr, "Nobody answers", "Lonely", c.type); });
    EXPECT_LT(took, kBound) << "ms: the Session's bounded wait did not close the window in time";
    EXPECT_EQ(result, c.closedWith);
    EXPECT_FALSE(s.finish());
    ASSERT_EQ(s.failures().size(), 1u) << joined(s.failures());
    EXPECT_TRUE(mentions(s.failures(), "unexpected message box \"Lonely\" text \"Nobody answers\""))
        << joined(s.failures());
    ASSERT_EQ(s.seen().size(), 1u);
    EXPECT_TRUE(s.seen()[0].unanswered);
    EXPECT_EQ(s.seen()[0].pressed, c.closedWith);
    EXPECT_EQ(s.seen()[0].step, -1);
  }
}

TEST_F(UiAutoFailure, UnansweredBoxIsReportedThroughTheTest) {
  // The macro passes if the block yields exactly one non-fatal failure containing the text. The
  // Session lives inside the block, so what it reports on destruction is caught as well.
  EXPECT_NONFATAL_FAILURE(
      {
        uiauto::Options o;
        o.waitMs = 200;
        uiauto::Session s(o);
        MessageBoxA(nullptr, "Reported", "Gtest", MB_OK);
      },
      "unexpected message box \"Gtest\"");
}

// finish() succeeds here because the script was fulfilled by then. The Session goes on watching
// until it is destroyed, so the second box is still closed, and it is reported at the end.
TEST_F(UiAutoFailure, WindowAfterFinishIsReportedWhenTheSessionEnds) {
  EXPECT_NONFATAL_FAILURE(
      {
        uiauto::Options o;
        o.waitMs = 200;
        uiauto::Session s(o);
        s.expectMessageBox().answer(IDOK);
        MessageBoxA(nullptr, "scripted", "First", MB_OK);
        EXPECT_TRUE(s.finish());
        MessageBoxA(nullptr, "too late", "Late", MB_OK);
      },
      "unexpected message box \"Late\"");
}

// Covers both ways to learn of an unused step: from finish(), which returns false and names step
// 1, the second one queued, and from the destructor when finish() is not called at all.
TEST_F(UiAutoFailure, StepWhoseWindowNeverCameIsReported) {
  {
    uiauto::Session s(quiet());
    s.expectMessageBox().answer(IDOK);
    s.expectDialog().click(IDOK);
    MessageBoxA(nullptr, "only one", "One", MB_OK);
    EXPECT_FALSE(s.finish());
    ASSERT_EQ(s.failures().size(), 1u) << joined(s.failures());
    EXPECT_TRUE(mentions(s.failures(), "step 1: the expected dialog never appeared")) << joined(s.failures());
  }
  EXPECT_NONFATAL_FAILURE(
      {
        uiauto::Session s;
        s.expectMessageBox().answer(IDYES);
      },
      "the expected message box never appeared");
}

TEST_F(UiAutoFailure, StepWhoseWindowNeverComesFailsInSecondsWithTheWindowsAndAPicture) {
  // A dialog that is made but never shown, while the thread waits in its message loop for the user.
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"uiauto-output";
  SetEnvironmentVariableW(L"KEL_TEST_OUTPUT_DIR", folder.c_str());
  uiauto::Options o = quiet();
  o.appearMs = 1000;
  DialogState state;
  state.noInitialFocus = true;
  bool ended = false;
  DWORD took = 0;
  std::vector<std::string> failures;
  const int stepLine = __LINE__ + 3;
  {
    uiauto::Session s(o);
    s.expectDialog().click(IDOK);
    took = timed([&] { ended = runModelessDialog(state, SW_HIDE, 2 * kBound, true); });
    EXPECT_FALSE(s.finish());
    failures = s.failures();
  }
  SetEnvironmentVariableW(L"KEL_TEST_OUTPUT_DIR", nullptr);
  EXPECT_TRUE(ended) << "the Session did not close the dialog that never came";
  EXPECT_LT(took, kBound) << "ms: the Session's bounded wait did not close the window in time";
  ASSERT_EQ(failures.size(), 1u) << joined(failures);
  const std::string& message = failures[0];
  const std::string file = __FILE__;
  for (const std::string& part :
       {"step 0 (" + file + ":" + std::to_string(stepLine) + "): the expected dialog did not come within 1000 ms",
        std::string("#32770 \"Automation test\" (not shown, inactive)"), std::string("screenshot ")}) {
    EXPECT_NE(message.find(part), std::string::npos) << "expected \"" << part << "\" in: " << message;
  }
  const std::size_t at = message.find("screenshot ");
  ASSERT_NE(at, std::string::npos);
  const std::wstring picture = uiauto::wide(message.substr(at + 11));
  EXPECT_EQ(picture.rfind(folder, 0), 0u) << "the picture is not in KEL_TEST_OUTPUT_DIR: " << message;
  HANDLE handle = CreateFileW(picture.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE) << "no picture at " << uiauto::utf8(picture);
  unsigned char signature[8] = {};
  DWORD got = 0;
  ReadFile(handle, signature, sizeof signature, &got, nullptr);
  CloseHandle(handle);
  DeleteFileW(picture.c_str());
  RemoveDirectoryW(folder.c_str());
  const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_EQ(got, 8u);
  EXPECT_EQ(0, memcmp(signature, png, sizeof png)) << "the picture is not a PNG file";
}

TEST_F(UiAutoFailure, WindowNotMatchingItsStepIsClosed) {
  struct Case {
    const char* name;
    bool dialogStep;
    const char* caption;
    int control;
    const char* expected;
  };
  for (const Case& c : {Case{"kind", true, nullptr, 0, "expected a dialog, came message box"},
                        Case{"caption", false, "Other", 0, "expected caption \"Other\", came message box"},
                        Case{"control", false, nullptr, 4242, "expected a control with id 4242"}}) {
    SCOPED_TRACE(c.name);
    uiauto::Session s(quiet());
    uiauto::Step& step = c.dialogStep ? s.expectDialog() : s.expectMessageBox();
    if (c.caption) step.caption(c.caption);
    if (c.control) step.hasControl(c.control);
    step.click(IDYES);
    int result = 0;
    const DWORD took = timed([&] { result = MessageBoxA(nullptr, "Which?", "Box", MB_YESNO); });
    EXPECT_LT(took, kBound) << "ms: the Session's bounded wait did not close the window in time";
    EXPECT_EQ(result, IDNO) << "a window that is not the expected one is closed, not answered";
    EXPECT_FALSE(s.finish());
    EXPECT_TRUE(mentions(s.failures(), c.expected)) << joined(s.failures());
  }
}

TEST_F(UiAutoFailure, DialogLeftOpenByItsScriptIsClosed) {
  DialogState state;
  uiauto::Session s(quiet());
  s.expectDialog().setText(kName, "no OK");
  INT_PTR result = 0;
  const DWORD took = timed([&] { result = runTestDialog(nullptr, state); });
  EXPECT_LT(took, kBound) << "ms: the Session's bounded wait did not close the window in time";
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_FALSE(s.finish());
  EXPECT_TRUE(mentions(s.failures(), "still open 300 ms after its last action")) << joined(s.failures());
  ASSERT_EQ(s.seen().size(), 1u);
  EXPECT_TRUE(s.seen()[0].unanswered);
}

TEST_F(UiAutoFailure, DialogThatRefusesCancelIsEndedAnyway) {
  DialogState state;
  state.ignoreCancel = true;
  uiauto::Session s(quiet());
  INT_PTR result = 0;
  const DWORD took = timed([&] { result = runTestDialog(nullptr, state); });
  EXPECT_LT(took, kBound) << "ms: the Session's bounded wait did not close the window in time";
  EXPECT_EQ(result, IDCANCEL) << "EndDialog after Cancel did nothing";
  EXPECT_FALSE(s.finish());
  EXPECT_TRUE(mentions(s.failures(), "unexpected dialog \"Automation test\"")) << joined(s.failures());
}

TEST_F(UiAutoFailure, BadActionsAreReportedAndTheRestStillRuns) {
  struct Case {
    const char* name;
    // A plain function pointer, which the lambdas below convert to because they capture nothing.
    void (*script)(uiauto::Step&);
    const char* expected;
  };
  const Case cases[] = {
      {"disabled", [](uiauto::Step& st) { st.click(kDisabled); }, "control 105 is disabled"},
      {"missing", [](uiauto::Step& st) { st.setText(999, "x"); }, "no control with id 999"},
      {"no item", [](uiauto::Step& st) { st.select(kChoice, "Delta"); }, "no item \"Delta\" in control 102"},
      {"not a list", [](uiauto::Step& st) { st.select(kName, "Alpha"); }, "control 101 is neither a combo box nor a list box"},
      {"throwing callback", [](uiauto::Step& st) { st.call([](HWND) { throw std::runtime_error("boom"); }); },
       "the callback threw: boom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialogState state;
    uiauto::Session s(quiet());
    uiauto::Step& step = s.expectDialog();
    // The bad action is queued first, so it is action 0 in the message, and the good ones after it
    // show that the script carries on.
    c.script(step);
    step.setText(kName, "went on").click(IDOK);
    const INT_PTR result = runTestDialog(nullptr, state);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(state.name, L"went on");
    EXPECT_FALSE(s.finish());
    // Exactly one failure: the bad action must not cause further ones in the actions that follow.
    ASSERT_EQ(s.failures().size(), 1u) << joined(s.failures());
    EXPECT_TRUE(mentions(s.failures(), std::string("action 0: ") + c.expected)) << joined(s.failures());
  }
}

TEST_F(UiAutoFailure, ActionsAfterTheDialogClosedAreReported) {
  DialogState state;
  uiauto::Session s(quiet());
  // Cancel closes the dialog as action 0, so setText, action 1 of the 2, has no window left to
  // work on.
  s.expectDialog().click(IDCANCEL).setText(kName, "too late");
  EXPECT_EQ(runTestDialog(nullptr, state), IDCANCEL);
  EXPECT_FALSE(s.finish());
  EXPECT_TRUE(mentions(s.failures(), "the dialog closed before action 1 of 2")) << joined(s.failures());
}

TEST_F(UiAutoFailure, UnansweredNestedBoxDoesNotHangItsDialog) {
  DialogState state;
  uiauto::Session s(quiet());
  s.expectDialog().click(kNested).click(IDOK);
  INT_PTR result = 0;
  const DWORD took = timed([&] { result = runTestDialog(nullptr, state); });
  EXPECT_LT(took, kBound) << "ms: the Session's bounded wait did not close the window in time";
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(state.nestedAnswer, IDNO);
  EXPECT_FALSE(s.finish());
  EXPECT_TRUE(mentions(s.failures(), "unexpected message box \"Nested\"")) << joined(s.failures());
}

// A failure can be read from failures() before finish() is called. Once it is cleared, finish()
// succeeds, and this test passes if the destructor reports nothing either, as reportToTest keeps
// its default here.
TEST_F(UiAutoFailure, ClearedFailuresAreNotReported) {
  uiauto::Options o;
  o.waitMs = 200;
  uiauto::Session s(o);
  MessageBoxA(nullptr, "cleared", "Cleared", MB_OK);
  EXPECT_EQ(s.failures().size(), 1u);
  s.clearFailures();
  EXPECT_TRUE(s.finish());
}

}  // namespace
