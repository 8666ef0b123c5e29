// In-process UI automation for tests: records and answers the dialogs and message boxes the code under test opens.
//
// Usage, on the thread that runs the code under test:
//
//   uiauto::Session s;                                     // installs a WH_CBT hook on this thread
//   s.expectMessageBox().answer(IDYES);                    // first window that appears
//   s.expectDialog().caption("Setup").setText(101, "Payroll").read().click(IDOK);
//   ... code under test (MessageBox, DialogBox...) ...
//   s.finish();                                            // reports unused steps and every failure
//   EXPECT_EQ(s.seen()[0].icon, uiauto::Icon::Question);
//
// Every window of the dialog class ("#32770": dialogs and message boxes) that this thread creates takes the next
// step of the script once its WM_INITDIALOG has returned and it is shown, whether or not it is ever activated
// (Wine does not always activate a dialog a test opens). Windows are noticed when they are created and taken up
// by a timer of the thread, so actions start once the modal loop is idle. Actions run in order and synchronously:
// a click that opens a nested dialog or box returns only when that one has been answered by the following step,
// so nested windows simply take the next steps.
//
// No test hangs: a window with no step left, of the wrong kind, failing its step's identification, or still
// open a bounded time after its last action, is recorded as a failure and closed (a dialog with Cancel, a
// message box with Cancel, No, Abort or OK, whichever it has first; then EndDialog, then DestroyWindow). A step
// whose window has not come after Options::appearMs of waiting in a message loop fails with the windows the
// thread shows and a screenshot of the display, and every dialog still open is closed. Time the thread spends
// busy outside a message loop counts only briefly, so slow code under test is not mistaken for a missing
// window; a thread that never waits again is the test deadline's to report (testsupport/deadline).
// finish() (also run by the destructor) reports every failure with ADD_FAILURE at the step's declaration (or
// at the Session's), unless Options::reportToTest is false; then failures() holds them for the test to check.
//
// A dialog's resource id cannot be seen from its window: a step recognises its dialog by caption() or
// hasControl(). Under Wine, windows should be unmanaged (HKCU\Software\Wine\X11 Driver, Managed=N) when
// no window manager runs: otherwise every window that closes waits two seconds for one.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace uiauto {

// Text conversions through the ANSI code page (the code under test is narrow-character) and to UTF-8 (messages).
std::wstring wide(const std::string& ansi);
std::string ansi(const std::wstring& text);
std::string utf8(const std::wstring& text);

enum class Kind { MessageBox, Dialog };
enum class Icon { None, Information, Warning, Error, Question, Other };

const char* kindName(Kind kind);
const char* iconName(Icon icon);
// "OK", "Cancel", "Yes"... for the standard command ids, else the number.
std::string buttonName(int id);

// One child control as it was at one moment.
struct Control {
  int id = 0;
  std::wstring className;
  std::wstring text;      // window text; for a list box the selected item's text
  bool enabled = false;
  bool visible = false;
  int check = -1;         // BST_UNCHECKED/BST_CHECKED/BST_INDETERMINATE for check boxes and radio buttons, else -1
};

struct Snapshot {
  std::vector<Control> controls;  // every descendant, in window order
  // The first control with this id, or null.
  const Control* find(int id) const;
  // Text of the control with this id; fails the calling test when there is none.
  std::wstring text(int id) const;
};

// What the test saw of one window.
struct Seen {
  Kind kind = Kind::Dialog;
  HWND hwnd = nullptr;          // identity only: the window is gone by the time a test looks
  HWND owner = nullptr;         // GetWindow(GW_OWNER)
  std::wstring caption;
  std::wstring text;            // message box: the text (static 0xFFFF); dialog: empty
  Icon icon = Icon::None;       // message box icon; Icon::None for dialogs
  std::vector<int> buttons;     // ids of the visible push buttons, in window order
  Snapshot controls;            // at the start of its step (after WM_INITDIALOG)
  std::vector<Snapshot> reads;  // one per read() action, in order
  int step = -1;                // index of the script step that answered it; -1 when none did
  int pressed = 0;              // id of the last button the script or the watchdog pressed, 0 if none
  bool unanswered = false;      // closed by the watchdog
  bool activated = false;       // the system activated it at some time (the Session's own activation not counted)
};

struct Options {
  unsigned waitMs = 1500;       // how long a window may stay open without script before it is failed and closed
  unsigned appearMs = 10000;    // how long a step's window may take to come while the thread waits for it
  bool reportToTest = true;     // report failures through ADD_FAILURE (else only failures())
};

// What the Sessions of the process are waiting for, one line each ("" when none is): safe from any thread, for
// a watchdog that reports a test which stopped answering.
std::string pendingSteps();

class Session;

// One step of the script: how to recognise the window and what to do with it.
class Step {
 public:
  // Identification: a window not matching fails the step and is closed.
  Step& caption(const std::wstring& text);
  Step& caption(const std::string& text);
  Step& hasControl(int id);

  // Actions, applied in order.
  Step& setText(int id, const std::wstring& text);
  Step& setText(int id, const std::string& text);
  Step& select(int id, const std::wstring& item);   // combo box or list box: the item with exactly this text
  Step& select(int id, const std::string& item);
  Step& check(int id, bool on = true);              // clicks a check box or radio button when its state differs
  Step& click(int id);                              // a button of a dialog (must exist and be enabled)
  Step& answer(int id) { return click(id); }        // the button of a message box
  Step& pressF1();                                  // WM_HELP from the focused control, as the F1 key gives;
                                                    // the window is activated first when it is not active
  Step& read();                                     // appends a snapshot of the controls to Seen::reads
  Step& call(std::function<void(HWND)> action);     // anything custom; the window is valid during the call

 private:
  friend class Session;
  enum class Op { SetText, Select, Check, Click, Help, Read, Call };
  struct Action {
    Op op;
    int id = 0;
    std::wstring text;
    bool on = false;
    std::function<void(HWND)> fn;
  };
  Step(Kind kind, const char* file, int line) : kind_(kind), file_(file), line_(line) {}
  Kind kind_;
  const char* file_;
  int line_;
  bool hasCaption_ = false;
  std::wstring caption_;
  std::vector<int> required_;
  std::vector<Action> actions_;
};

class Session {
 public:
  // Failures that belong to no step (a window nobody expected) are reported at the Session's declaration.
  explicit Session(Options options = Options(), const char* file = __builtin_FILE(), int line = __builtin_LINE());
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Step& expectMessageBox(const char* file = __builtin_FILE(), int line = __builtin_LINE());
  Step& expectDialog(const char* file = __builtin_FILE(), int line = __builtin_LINE());

  // Every window taken up so far (given a step, or failed), in that order.
  const std::deque<Seen>& seen() const { return seen_; }

  // Records a failure for each step no window took, reports what is not reported yet; true when all is well.
  bool finish();

  // Failures recorded so far (each a full sentence), reported or not.
  const std::vector<std::string>& failures() const { return failures_; }
  void clearFailures();

 private:
  struct Failure {
    const char* file;  // null: at the Session's declaration
    int line;
    std::string message;
  };
  struct Tracked {
    std::size_t order = 0;     // of creation
    std::size_t index = 0;     // into seen_, once started
    bool activated = false;    // before it was started
    int stage = 0;             // watchdog escalation stage
    bool scripted = false;
    bool initialized = false;  // WM_INITDIALOG has returned (or the window existed before the Session)
    bool started = false;      // taken up: given a step, or failed as unexpected
    bool shown = false;        // visible when it was taken up
    bool armed = false;        // the watchdog looks at it again once the clock reaches deadline
    unsigned long long deadline = 0;
  };

  static LRESULT CALLBACK cbtProc(int code, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK returnProc(int code, WPARAM wParam, LPARAM lParam);
  static void CALLBACK timerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);

  void onCreate(HWND hwnd, bool initialized);
  void onActivate(HWND hwnd);
  void onDestroy(HWND hwnd);
  void onPoll();
  void onStart(HWND hwnd);
  void onWatchdog(HWND hwnd);
  void onStall();
  Seen& record(HWND hwnd, Tracked& tracked);
  void runStep(HWND hwnd, Seen& seen, Step& step);
  bool runAction(HWND hwnd, Seen& seen, const Step::Action& action, std::string& error);
  void closeUnanswered(HWND hwnd, Seen& seen, int stage);
  void arm(HWND hwnd, unsigned ms);
  void progress();
  void noteWaiting();
  void fail(const char* file, int line, const std::string& message);
  Seen* seenOf(HWND hwnd);

  friend std::string pendingSteps();

  Options options_;
  HHOOK cbtHook_ = nullptr;
  HHOOK returnHook_ = nullptr;
  UINT_PTR timer_ = 0;
  DWORD thread_ = 0;
  std::deque<Step> steps_;
  std::size_t nextStep_ = 0;
  std::deque<Seen> seen_;  // a deque: nested windows append while an outer one's record is in use
  std::map<HWND, Tracked> live_;
  std::size_t created_ = 0;
  std::vector<std::string> failures_;
  std::vector<Failure> unreported_;  // file null: reported at the Session's declaration
  const char* file_;
  int line_;
  // The clock of waiting: milliseconds the thread spent in message loops, a busy stretch counted only briefly.
  unsigned long long clock_ = 0;
  unsigned long long lastPoll_ = 0;
  unsigned long long stepDeadline_ = 0;
  bool activating_ = false;
  // What the step being waited for is, for pendingSteps() on other threads.
  std::atomic<int> waitStep_{-1};
  std::atomic<const char*> waitFile_{nullptr};
  std::atomic<int> waitLine_{0};
};

}  // namespace uiauto
