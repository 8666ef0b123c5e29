// The window hooks, the thread timer that takes windows up, the script runner and the watchdog behind
// uiauto::Session.
#include "testsupport/uiauto/uiauto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <sstream>

#include "testsupport/uiauto/failure_report.h"

namespace uiauto {
namespace {

// How often the thread timer looks at the thread's windows while the thread waits in a message loop.
constexpr UINT kPollMs = 20;
// A longer gap between two looks means the thread was busy outside a message loop: it counts this much only.
constexpr unsigned long long kBusyCountsMs = 250;
// Pause between the escalating ways of closing a window that did not go at the first.
constexpr unsigned kEscalateMs = 200;
// Message boxes keep their text in this static and their icon in a static with SS_ICON.
constexpr int kMessageTextId = 0xFFFF;

// The session of this thread: the hook and timer procedures have no other way to reach it.
thread_local Session* current = nullptr;

// Every Session of the process, for pendingSteps() on another thread.
std::mutex& registryLock() {
  // A function-local static is built on first use, so the lock exists no matter which thread or
  // static initialiser asks for it first. The list of Sessions below is built the same way and is
  // used with this lock held.
  static std::mutex lock;
  return lock;
}
std::vector<Session*>& registry() {
  static std::vector<Session*> sessions;
  return sessions;
}

// The buffer starts zeroed, so a failed call gives an empty name. A class name longer than 63
// characters is cut, which does no harm to the comparisons with short names made here.
std::wstring classOf(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  return name;
}

// The buffer has room for the terminator, which is then cut off: for "Setup" the length is 5, the
// buffer 6 and the result 5 characters again. A window without text gives an empty string.
std::wstring textOf(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(hwnd, &text[0], length + 1);
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return text;
}

bool isDialogWindow(HWND hwnd) { return classOf(hwnd) == L"#32770"; }

// Windows class names ignore case, so "BUTTON" and "Button" must compare equal.
bool sameClass(const std::wstring& a, const wchar_t* b) { return lstrcmpiW(a.c_str(), b) == 0; }

// A negative index is what a list without a selection reports (LB_ERR, -1), and it gives an empty
// string. The message ids are parameters, and the length message is asked first because the text
// message has no way to be told the buffer's size.
std::wstring listItem(HWND list, LRESULT index, UINT lenMsg, UINT textMsg) {
  if (index < 0) return std::wstring();
  const LRESULT length = SendMessageW(list, lenMsg, static_cast<WPARAM>(index), 0);
  if (length < 0) return std::wstring();
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const LRESULT got = SendMessageW(list, textMsg, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&text[0]));
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return text;
}

Control describeControl(HWND child) {
  Control c;
  c.id = GetDlgCtrlID(child);
  c.className = classOf(child);
  c.enabled = IsWindowEnabled(child) != FALSE;
  c.visible = IsWindowVisible(child) != FALSE;
  // A list box's window text is not its selection, so the selected item is fetched by message
  // instead.
  if (sameClass(c.className, L"ListBox")) {
    c.text = listItem(child, SendMessageW(child, LB_GETCURSEL, 0, 0), LB_GETTEXTLEN, LB_GETTEXT);
  } else {
    c.text = textOf(child);
  }
  if (sameClass(c.className, L"Button")) {
    // The button types are numbers within the masked bits, not separate flags, so they must be
    // compared whole after masking. Push buttons and group boxes share the class "Button" but have
    // no check state, and keep -1.
    const LONG type = GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK;
    if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE ||
        type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
      c.check = static_cast<int>(SendMessageW(child, BM_GETCHECK, 0, 0));
    }
  }
  return c;
}

BOOL CALLBACK collectChild(HWND child, LPARAM param) {
  reinterpret_cast<std::vector<HWND>*>(param)->push_back(child);
  return TRUE;
}

// EnumChildWindows also goes down into children of children, so controls inside a nested child
// dialog are part of the result.
std::vector<HWND> childrenOf(HWND hwnd) {
  std::vector<HWND> children;
  EnumChildWindows(hwnd, collectChild, reinterpret_cast<LPARAM>(&children));
  return children;
}

Snapshot snapshotOf(HWND hwnd) {
  Snapshot s;
  for (HWND child : childrenOf(hwnd)) s.controls.push_back(describeControl(child));
  return s;
}

bool isPushButton(HWND child) {
  if (!sameClass(classOf(child), L"Button")) return false;
  const LONG type = GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK;
  return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

// A message box is a dialog holding only its text static, an optional icon static and standard buttons.
bool looksLikeMessageBox(HWND hwnd) {
  HWND textStatic = GetDlgItem(hwnd, kMessageTextId);
  if (!textStatic || !sameClass(classOf(textStatic), L"Static")) return false;
  for (HWND child : childrenOf(hwnd)) {
    const std::wstring cls = classOf(child);
    if (sameClass(cls, L"Static")) continue;
    const int id = GetDlgCtrlID(child);
    // One control that is neither a static nor a push button with a standard id makes the window a
    // plain dialog: an edit field does, and so does a push button with id 101.
    if (!isPushButton(child) || id < IDOK || id > IDHELP) return false;
  }
  return true;
}

Icon iconOf(HWND hwnd) {
  for (HWND child : childrenOf(hwnd)) {
    if (!sameClass(classOf(child), L"Static") || !IsWindowVisible(child)) continue;
    if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) continue;
    const HICON icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
    if (!icon) return Icon::None;
    // System icons are shared: LoadIcon hands back the very handle the message box was given.
    if (icon == LoadIconA(nullptr, IDI_ASTERISK)) return Icon::Information;
    if (icon == LoadIconA(nullptr, IDI_HAND)) return Icon::Error;
    if (icon == LoadIconA(nullptr, IDI_QUESTION)) return Icon::Question;
    if (icon == LoadIconA(nullptr, IDI_EXCLAMATION)) return Icon::Warning;
    return Icon::Other;
  }
  return Icon::None;
}

// The kind is settled first, because the text and icon are read for message boxes alone. The
// controls are copied now, before the step's actions can change them.
void describeWindow(HWND hwnd, Seen& seen) {
  seen.owner = GetWindow(hwnd, GW_OWNER);
  seen.caption = textOf(hwnd);
  seen.kind = looksLikeMessageBox(hwnd) ? Kind::MessageBox : Kind::Dialog;
  seen.text.clear();
  seen.icon = Icon::None;
  if (seen.kind == Kind::MessageBox) {
    seen.text = textOf(GetDlgItem(hwnd, kMessageTextId));
    seen.icon = iconOf(hwnd);
  }
  seen.buttons.clear();
  for (HWND child : childrenOf(hwnd)) {
    if (isPushButton(child) && IsWindowVisible(child)) seen.buttons.push_back(GetDlgCtrlID(child));
  }
  seen.controls = snapshotOf(hwnd);
}

std::string describe(const Seen& seen) {
  std::ostringstream out;
  out << kindName(seen.kind) << " \"" << utf8(seen.caption) << "\"";
  if (seen.kind == Kind::MessageBox) out << " text \"" << utf8(seen.text) << "\" icon " << iconName(seen.icon);
  out << " buttons [";
  for (std::size_t i = 0; i < seen.buttons.size(); ++i) out << (i ? " " : "") << buttonName(seen.buttons[i]);
  out << "]";
  return out.str();
}

std::string where(const char* file, int line) {
  std::ostringstream out;
  out << file << ":" << line;
  return out.str();
}

// The button the watchdog presses to get rid of a window: Cancel for a dialog (as the Esc key gives, so that
// nothing is accepted by mistake), the most cautious button a message box has.
int cautiousButton(HWND hwnd, const Seen& seen) {
  if (seen.kind == Kind::Dialog) return IDCANCEL;
  // The first id present wins: a Yes/No box has no Cancel and gets No, an Abort/Retry/Ignore box
  // gets Abort.
  for (int id : {IDCANCEL, IDNO, IDABORT, IDOK}) {
    if (GetDlgItem(hwnd, id)) return id;
  }
  return seen.buttons.empty() ? IDCANCEL : seen.buttons.front();
}

// SendMessage returns only when the window has handled the command. If the handler opens a modal
// window, this call stays on the stack until that window is closed, and the timer serves the
// nested window meanwhile.
void sendCommand(HWND hwnd, int id, int notification, HWND control) {
  SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(id, notification), reinterpret_cast<LPARAM>(control));
}

}  // namespace

// The first call measures, the second converts. The length is passed explicitly, so no terminator
// is counted and embedded nulls survive. Empty input returns early because the API treats a length
// of 0 as an error.
std::wstring wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
  return out;
}

static std::string narrow(const std::wstring& text, UINT codePage) {
  if (text.empty()) return std::string();
  const int n =
      WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

std::string ansi(const std::wstring& text) { return narrow(text, CP_ACP); }
std::string utf8(const std::wstring& text) { return narrow(text, CP_UTF8); }

const char* kindName(Kind kind) { return kind == Kind::MessageBox ? "message box" : "dialog"; }

const char* iconName(Icon icon) {
  switch (icon) {
    case Icon::None: return "none";
    case Icon::Information: return "information";
    case Icon::Warning: return "warning";
    case Icon::Error: return "error";
    case Icon::Question: return "question";
    case Icon::Other: return "other";
  }
  // Reached only by a value outside the enumeration. The switch has no default, which lets a
  // compiler warn when a new Icon is not handled.
  return "?";
}

std::string buttonName(int id) {
  switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    case IDCLOSE: return "Close";
    case IDHELP: return "Help";
    case IDTRYAGAIN: return "TryAgain";
    case IDCONTINUE: return "Continue";
  }
  return std::to_string(id);
}

// The pointer leads into the controls vector and is good only while the snapshot lives unchanged.
// When several controls share an id, as statics often do, the first in window order is returned.
const Control* Snapshot::find(int id) const {
  for (const Control& c : controls) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

// A missing control is a non-fatal test failure: the caller goes on with an empty string.
std::wstring Snapshot::text(int id) const {
  const Control* c = find(id);
  if (!c) {
    ADD_FAILURE() << "no control with id " << id << " in the snapshot";
    return std::wstring();
  }
  return c->text;
}

Step& Step::caption(const std::wstring& text) {
  // A flag of its own, so that an empty caption can be demanded too and differs from no demand at
  // all.
  hasCaption_ = true;
  caption_ = text;
  return *this;
}
Step& Step::caption(const std::string& text) { return caption(wide(text)); }
Step& Step::hasControl(int id) {
  required_.push_back(id);
  return *this;
}
// This and the other action methods just queue an entry; runStep() carries them out in the order
// they were added once the window has come. The braces fill op, id, text, on and fn in that order.
Step& Step::setText(int id, const std::wstring& text) {
  actions_.push_back({Op::SetText, id, text, false, nullptr});
  return *this;
}
Step& Step::setText(int id, const std::string& text) { return setText(id, wide(text)); }
Step& Step::select(int id, const std::wstring& item) {
  actions_.push_back({Op::Select, id, item, false, nullptr});
  return *this;
}
Step& Step::select(int id, const std::string& item) { return select(id, wide(item)); }
Step& Step::check(int id, bool on) {
  actions_.push_back({Op::Check, id, std::wstring(), on, nullptr});
  return *this;
}
Step& Step::click(int id) {
  actions_.push_back({Op::Click, id, std::wstring(), false, nullptr});
  return *this;
}
Step& Step::pressF1() {
  actions_.push_back({Op::Help, 0, std::wstring(), false, nullptr});
  return *this;
}
Step& Step::read() {
  actions_.push_back({Op::Read, 0, std::wstring(), false, nullptr});
  return *this;
}
Step& Step::call(std::function<void(HWND)> action) {
  actions_.push_back({Op::Call, 0, std::wstring(), false, std::move(action)});
  return *this;
}

Session::Session(Options options, const char* file, int line)
    : options_(options), thread_(GetCurrentThreadId()), file_(file), line_(line) {
  // A second Session on the thread installs nothing and does not become current. Its destructor
  // sees that and leaves the hooks, timer and registry entry of the first one alone.
  if (current) {
    ADD_FAILURE() << "a uiauto::Session is already active on this thread";
    return;
  }
  // Tied to this thread and with no module handle, as the procedure lives in this process. It
  // reports windows being created, activated and destroyed.
  cbtHook_ = SetWindowsHookExW(WH_CBT, cbtProc, nullptr, thread_);
  // This hook runs after a window procedure has returned, which is how the Session learns that
  // WM_INITDIALOG is done and the controls are filled in.
  returnHook_ = SetWindowsHookExW(WH_CALLWNDPROCRET, returnProc, nullptr, thread_);
  // With no window given, the timer's messages go to the thread's queue and any message loop that
  // dispatches them calls timerProc, the loop of a modal dialog or message box included.
  timer_ = SetTimer(nullptr, 0, kPollMs, timerProc);
  if (!cbtHook_ || !returnHook_ || !timer_) {
    ADD_FAILURE() << "the window hooks or the thread timer could not be set up: error " << GetLastError();
    // Undoes whichever part succeeded. The Session stays inactive, and steps declared on it are
    // later reported as never having appeared.
    if (cbtHook_) UnhookWindowsHookEx(cbtHook_);
    if (returnHook_) UnhookWindowsHookEx(returnHook_);
    if (timer_) KillTimer(nullptr, timer_);
    cbtHook_ = returnHook_ = nullptr;
    timer_ = 0;
    return;
  }
  current = this;
  lastPoll_ = GetTickCount64();
  // The waiting clock starts at 0, so the first deadline is simply appearMs.
  stepDeadline_ = options_.appearMs;
  std::lock_guard<std::mutex> lock(registryLock());
  registry().push_back(this);
}

// The Session leaves the registry under the lock before anything else, so another thread in
// pendingSteps() cannot read it while it is being destroyed. The hooks go before current is
// cleared, and finish() runs last to report what is left.
Session::~Session() {
  if (current == this) {
    {
      std::lock_guard<std::mutex> lock(registryLock());
      auto& sessions = registry();
      sessions.erase(std::remove(sessions.begin(), sessions.end(), this), sessions.end());
    }
    UnhookWindowsHookEx(cbtHook_);
    UnhookWindowsHookEx(returnHook_);
    KillTimer(nullptr, timer_);
    current = nullptr;
  }
  finish();
}

Step& Session::expectMessageBox(const char* file, int line) {
  // steps_ is a deque, so the reference handed out for chaining stays valid when further steps are
  // appended.
  steps_.push_back(Step(Kind::MessageBox, file, line));
  noteWaiting();
  return steps_.back();
}

Step& Session::expectDialog(const char* file, int line) {
  steps_.push_back(Step(Kind::Dialog, file, line));
  noteWaiting();
  return steps_.back();
}

bool Session::finish() {
  // Each step no window took is reported at its own declaration. Advancing nextStep_ makes a
  // second finish(), such as the destructor's, skip them.
  for (; nextStep_ < steps_.size(); ++nextStep_) {
    const Step& step = steps_[nextStep_];
    std::ostringstream out;
    out << "step " << nextStep_ << ": the expected " << kindName(step.kind_) << " never appeared";
    fail(step.file_, step.line_, out.str());
  }
  noteWaiting();
  // The result covers what was recorded since the last report, not the whole history: a second
  // call with nothing new returns true, while failures_ keeps the earlier messages.
  const bool ok = unreported_.empty();
  if (options_.reportToTest) {
    for (const Failure& f : unreported_) {
      ADD_FAILURE_AT(f.file ? f.file : file_, f.file ? f.line : line_) << f.message;
    }
  }
  unreported_.clear();
  return ok;
}

void Session::clearFailures() {
  failures_.clear();
  unreported_.clear();
}

void Session::fail(const char* file, int line, const std::string& message) {
  // Called from the hook and timer procedures too, where nothing may be thrown.
  try {
    failures_.push_back(message);
    unreported_.push_back({file, line, message});
  } catch (...) {
  }
}

// Null for a window that is not tracked or has not been taken up yet, since index means nothing
// before record() has set it.
Seen* Session::seenOf(HWND hwnd) {
  auto it = live_.find(hwnd);
  return it == live_.end() || !it->second.started ? nullptr : &seen_[it->second.index];
}

// The index is taken before the append, so it points at the new entry. The entry outlives the
// window, which onDestroy() removes from live_ alone.
Seen& Session::record(HWND hwnd, Tracked& tracked) {
  tracked.started = true;
  tracked.index = seen_.size();
  seen_.emplace_back();
  Seen& seen = seen_.back();
  seen.hwnd = hwnd;
  seen.activated = tracked.activated;
  describeWindow(hwnd, seen);
  return seen;
}

// Publishes the awaited step for other threads and must follow each change of steps_ or nextStep_.
// A step number of -1 means nothing is awaited.
void Session::noteWaiting() {
  const bool waiting = nextStep_ < steps_.size();
  waitFile_ = waiting ? steps_[nextStep_].file_ : nullptr;
  waitLine_ = waiting ? steps_[nextStep_].line_ : 0;
  waitStep_ = waiting ? static_cast<int>(nextStep_) : -1;
}

// Gives the next step a fresh appearMs, measured on the waiting clock rather than on real time.
void Session::progress() { stepDeadline_ = clock_ + options_.appearMs; }

void Session::arm(HWND hwnd, unsigned ms) {
  auto it = live_.find(hwnd);
  if (it == live_.end()) return;
  it->second.armed = true;
  it->second.deadline = clock_ + ms;
}

LRESULT CALLBACK Session::cbtProc(int code, WPARAM wParam, LPARAM lParam) {
  // A negative code must be passed on untouched. Exceptions are caught here because they must not
  // travel through the system's frames that called the hook.
  if (current && code >= 0) {
    try {
      HWND hwnd = reinterpret_cast<HWND>(wParam);
      if (code == HCBT_CREATEWND) {
        const CREATESTRUCTW* create = reinterpret_cast<CBT_CREATEWNDW*>(lParam)->lpcs;
        // Child dialogs, such as pages embedded in another dialog, take no step; they appear among
        // the controls of their parent. The new window still has WM_INITDIALOG ahead of it, hence
        // false.
        if (!(create->style & WS_CHILD) && isDialogWindow(hwnd)) current->onCreate(hwnd, false);
      }
      if (code == HCBT_ACTIVATE) current->onActivate(hwnd);
      if (code == HCBT_DESTROYWND) current->onDestroy(hwnd);
    } catch (...) {
      current->fail(nullptr, 0, "out of memory while recording a window");
    }
  }
  // The result is passed on as it comes, since a non-zero value from a CBT hook would prevent the
  // window from being created, activated or destroyed.
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK Session::returnProc(int code, WPARAM wParam, LPARAM lParam) {
  if (current && code >= 0) {
    const CWPRETSTRUCT* sent = reinterpret_cast<CWPRETSTRUCT*>(lParam);
    if (sent->message == WM_INITDIALOG) {
      auto it = current->live_.find(sent->hwnd);
      if (it != current->live_.end()) it->second.initialized = true;
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

void CALLBACK Session::timerProc(HWND, UINT, UINT_PTR, DWORD) {
  // KillTimer does not remove timer messages already in the queue, so one may still arrive after
  // the Session has ended.
  if (!current) return;
  try {
    current->onPoll();
  } catch (...) {
    current->fail(nullptr, 0, "out of memory while answering a window");
  }
}

void Session::onCreate(HWND hwnd, bool initialized) {
  if (live_.count(hwnd)) return;
  Tracked tracked;
  tracked.order = created_++;
  tracked.initialized = initialized;
  live_[hwnd] = tracked;
}

void Session::onActivate(HWND hwnd) {
  // A dialog that existed before the Session is taken up when it is activated.
  if (!live_.count(hwnd)) {
    if (!isDialogWindow(hwnd) || (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)) return;
    // The window was there before the hooks, so its WM_INITDIALOG will not be seen; true lets
    // onPoll() take it up.
    onCreate(hwnd, true);
  }
  // Set while pressF1() activates the window itself, so that Seen::activated tells of the system's
  // activations alone.
  if (activating_) return;
  Tracked& tracked = live_[hwnd];
  tracked.activated = true;
  if (tracked.started) seen_[tracked.index].activated = true;
}

void Session::onDestroy(HWND hwnd) {
  // Closing a tracked window counts as progress, so time spent on it is not charged to the next
  // step. Other windows erase nothing and leave the deadline alone.
  if (live_.erase(hwnd)) progress();
}

void Session::onPoll() {
  const unsigned long long now = GetTickCount64();
  // A normal gap of 20 ms adds 20, while a gap of 5000 ms spent computing adds just 250. Both
  // deadlines use this clock, so slow code does not run them out.
  clock_ += std::min(now - lastPoll_, kBusyCountsMs);
  lastPoll_ = now;

  // Windows whose step can start, in the order they were made. A step may open nested windows, which this
  // procedure takes up from the nested modal loop: every window is looked up again before it is used.
  std::vector<std::pair<std::size_t, HWND>> ready;
  std::vector<HWND> due;
  // Handles are collected first and acted on afterwards, because steps open and close windows and
  // so change live_ during the loops below.
  for (const auto& entry : live_) {
    const Tracked& t = entry.second;
    if (!t.started && t.initialized && IsWindowVisible(entry.first)) ready.emplace_back(t.order, entry.first);
    if (t.armed && clock_ >= t.deadline) due.push_back(entry.first);
  }
  std::sort(ready.begin(), ready.end());
  for (const auto& candidate : ready) {
    auto it = live_.find(candidate.second);
    if (it == live_.end() || it->second.started) continue;
    it->second.shown = true;
    record(candidate.second, it->second);
    onStart(candidate.second);
  }
  for (HWND hwnd : due) {
    auto it = live_.find(hwnd);
    // A nested poll may have handled this window or armed it again with a later deadline since the
    // list was made, so the condition is tested afresh.
    if (it == live_.end() || !it->second.armed || clock_ < it->second.deadline) continue;
    // Disarmed before acting, so that a poll from a nested message loop does not start the same
    // escalation twice.
    it->second.armed = false;
    onWatchdog(hwnd);
  }
  if (nextStep_ < steps_.size() && clock_ >= stepDeadline_) onStall();
}

void Session::onStart(HWND hwnd) {
  Seen* seen = seenOf(hwnd);
  if (!seen) return;
  progress();
  if (nextStep_ >= steps_.size()) {
    // The window is marked unanswered at once, so when the watchdog comes waitMs later it closes
    // the window without recording a second failure.
    fail(nullptr, 0, "unexpected " + describe(*seen) + " (no script step left)");
    seen->unanswered = true;
    arm(hwnd, options_.waitMs);
    return;
  }
  // The step is used up before its actions run: a click in step 0 may open a nested window, and
  // the poll inside that window's loop must find step 1.
  const std::size_t index = nextStep_++;
  noteWaiting();
  Step& step = steps_[index];
  seen->step = static_cast<int>(index);
  live_[hwnd].scripted = true;
  runStep(hwnd, *seen, step);
  // The step's own nested windows are answered by now; the deadline of the next step starts here.
  progress();
  // A window that closed needs no watch, and one closed for a mismatch has been armed by
  // closeUnanswered() already.
  if (!seen->unanswered && IsWindow(hwnd) && IsWindowVisible(hwnd)) arm(hwnd, options_.waitMs);
}

void Session::onStall() {
  const std::size_t index = nextStep_;
  const Step& step = steps_[index];
  std::vector<HWND> open;
  for (const auto& entry : live_) open.push_back(entry.first);
  std::ostringstream out;
  out << "step " << index << " (" << where(step.file_, step.line_) << "): the expected " << kindName(step.kind_)
      << " did not come within " << options_.appearMs << " ms of waiting; " << describeThreadWindows(thread_, open)
      << "; " << failureScreenshot("step" + std::to_string(index));
  fail(step.file_, step.line_, out.str());
  // The script cannot go on in order: what is still open is closed, and later windows are unexpected.
  nextStep_ = steps_.size();
  noteWaiting();
  // Works from the copied handles, because closing one window may destroy others. A window not
  // taken up so far is recorded first, so that it shows in seen().
  for (HWND hwnd : open) {
    auto it = live_.find(hwnd);
    if (it == live_.end()) continue;
    Seen& seen = it->second.started ? seen_[it->second.index] : record(hwnd, it->second);
    seen.unanswered = true;
    closeUnanswered(hwnd, seen, it->second.stage);
  }
}

// Kind, caption and required controls are tested in that order and the first mismatch is reported.
// The step is used up either way, so the next window gets the following step.
void Session::runStep(HWND hwnd, Seen& seen, Step& step) {
  const std::string prefix = "step " + std::to_string(seen.step) + " (" + where(step.file_, step.line_) + "): ";
  std::string mismatch;
  if (seen.kind != step.kind_) {
    mismatch = std::string("expected a ") + kindName(step.kind_);
  } else if (step.hasCaption_ && seen.caption != step.caption_) {
    mismatch = "expected caption \"" + utf8(step.caption_) + "\"";
  } else {
    for (int id : step.required_) {
      if (!seen.controls.find(id)) {
        mismatch = "expected a control with id " + std::to_string(id);
        break;
      }
    }
  }
  if (!mismatch.empty()) {
    fail(step.file_, step.line_, prefix + mismatch + ", came " + describe(seen));
    seen.unanswered = true;
    closeUnanswered(hwnd, seen, 0);
    return;
  }
  for (std::size_t i = 0; i < step.actions_.size(); ++i) {
    // Tested before each action because the previous one may have closed the window. With
    // click(IDOK).read(), a dialog ended by the click is hidden, and the read fails as action 1 of
    // 2.
    if (!IsWindow(hwnd) || !IsWindowVisible(hwnd)) {
      fail(step.file_, step.line_,
           prefix + "the " + kindName(seen.kind) + " closed before action " + std::to_string(i) + " of " +
               std::to_string(step.actions_.size()) + "; " + describe(seen));
      return;
    }
    std::string error;
    // A failed action is recorded and the remaining ones still run, so a later click can close the
    // window normally.
    if (!runAction(hwnd, seen, step.actions_[i], error)) {
      fail(step.file_, step.line_, prefix + "action " + std::to_string(i) + ": " + error + "; " + describe(seen));
    }
  }
}

bool Session::runAction(HWND hwnd, Seen& seen, const Step::Action& action, std::string& error) {
  using Op = Step::Op;
  if (action.op == Op::Read) {
    seen.reads.push_back(snapshotOf(hwnd));
    return true;
  }
  if (action.op == Op::Call) {
    // Caught here rather than in timerProc, so the failure names its step and action and the rest
    // of the step goes on.
    try {
      action.fn(hwnd);
    } catch (const std::exception& e) {
      error = std::string("the callback threw: ") + e.what();
      return false;
    } catch (...) {
      error = "the callback threw";
      return false;
    }
    return true;
  }
  if (action.op == Op::Help) {
    // The key goes to the focused control, which only an active window has.
    if (GetActiveWindow() != hwnd) {
      activating_ = true;
      SetActiveWindow(hwnd);
      activating_ = false;
    }
    // F1 ends up as WM_HELP sent to the focused control, which passes it up to the dialog.
    HWND focus = GetFocus();
    // When the focus is missing or lies in another window, the dialog itself gets the help
    // request, with control id 0.
    HWND target = focus && IsChild(hwnd, focus) ? focus : hwnd;
    HELPINFO info = {};
    info.cbSize = sizeof info;
    info.iContextType = HELPINFO_WINDOW;
    info.iCtrlId = target == hwnd ? 0 : GetDlgCtrlID(target);
    info.hItemHandle = target;
    info.dwContextId = GetWindowContextHelpId(target);
    GetCursorPos(&info.MousePos);
    SendMessageW(target, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
    return true;
  }
  HWND control = GetDlgItem(hwnd, action.id);
  if (!control) {
    error = "no control with id " + std::to_string(action.id);
    return false;
  }
  // A user could not operate a disabled control, so the script may not either; setting text is
  // exempt.
  if (!IsWindowEnabled(control) && action.op != Op::SetText) {
    error = "control " + std::to_string(action.id) + " is disabled";
    return false;
  }
  switch (action.op) {
    case Op::SetText:
      SetWindowTextW(control, action.text.c_str());
      return true;
    case Op::Select: {
      const std::wstring cls = classOf(control);
      const bool combo = sameClass(cls, L"ComboBox");
      if (!combo && !sameClass(cls, L"ListBox")) {
        error = "control " + std::to_string(action.id) + " is neither a combo box nor a list box";
        return false;
      }
      const LRESULT index = SendMessageW(control, combo ? CB_FINDSTRINGEXACT : LB_FINDSTRINGEXACT,
                                         static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(action.text.c_str()));
      // The search starts at -1, which covers the whole list, and gives a negative result when
      // nothing matches. The selection is then left as it was.
      if (index < 0) {
        error = "no item \"" + utf8(action.text) + "\" in control " + std::to_string(action.id);
        return false;
      }
      // Setting the selection by message sends no notification, so the dialog would not learn of
      // the change without the commands below.
      SendMessageW(control, combo ? CB_SETCURSEL : LB_SETCURSEL, static_cast<WPARAM>(index), 0);
      // A user's choice notifies the dialog; a list box does so only when it asks to be notified.
      if (combo) {
        sendCommand(hwnd, action.id, CBN_SELCHANGE, control);
      } else if (GetWindowLongW(control, GWL_STYLE) & LBS_NOTIFY) {
        sendCommand(hwnd, action.id, LBN_SELCHANGE, control);
      }
      return true;
    }
    case Op::Check: {
      const WPARAM wanted = action.on ? BST_CHECKED : BST_UNCHECKED;
      // Clicking a box already in the wanted state would toggle it away from that state.
      if (static_cast<WPARAM>(SendMessageW(control, BM_GETCHECK, 0, 0)) == wanted) return true;
      SendMessageW(control, BM_CLICK, 0, 0);
      // A button that does not toggle itself is set directly, as its dialog procedure would.
      if (static_cast<WPARAM>(SendMessageW(control, BM_GETCHECK, 0, 0)) != wanted) {
        SendMessageW(control, BM_SETCHECK, wanted, 0);
      }
      return true;
    }
    case Op::Click:
      // Noted before the command is sent, because the command may close the window or run nested
      // windows before it returns.
      seen.pressed = action.id;
      sendCommand(hwnd, action.id, BN_CLICKED, control);
      return true;
    default:
      return true;
  }
}

void Session::onWatchdog(HWND hwnd) {
  auto it = live_.find(hwnd);
  if (it == live_.end() || !it->second.started) return;
  // A window that was shown and has been hidden is on its way out (EndDialog); one never shown still needs closing.
  if (it->second.shown && !IsWindowVisible(hwnd)) return;
  Seen& seen = seen_[it->second.index];
  // Recorded once, at the first stage, for a window whose step ran without closing it. Later
  // stages and windows already failed go straight to closing.
  if (it->second.stage == 0 && it->second.scripted && !seen.unanswered) {
    fail(nullptr, 0,
         "step " + std::to_string(seen.step) + ": " + describe(seen) + " still open " +
             std::to_string(options_.waitMs) + " ms after its last action");
    seen.unanswered = true;
  }
  closeUnanswered(hwnd, seen, it->second.stage);
}

void Session::closeUnanswered(HWND hwnd, Seen& seen, int stage) {
  // Each way of closing gets a moment to work before the next, harder one.
  auto found = live_.find(hwnd);
  // Stored before the command goes out, so a watchdog call from a nested loop continues with the
  // next stage. For a window that resists, the stages are the cautious button, EndDialog 200 ms
  // later on the waiting clock, and DestroyWindow after another 200 ms.
  if (found != live_.end()) found->second.stage = stage + 1;
  if (stage == 0) {
    const int id = cautiousButton(hwnd, seen);
    seen.pressed = id;
    sendCommand(hwnd, id, BN_CLICKED, GetDlgItem(hwnd, id));
  } else if (stage == 1) {
    EndDialog(hwnd, IDCANCEL);
  } else {
    DestroyWindow(hwnd);
    return;
  }
  // Armed only now: a window the command opened is answered (or closed) before this one is looked at again. A
  // window that was never shown is followed until it is gone; one that was shown, until it is hidden.
  found = live_.find(hwnd);
  // Looked up again because the command may have destroyed the window and erased its entry, which
  // leaves the earlier iterator unusable.
  if (found == live_.end() || !IsWindow(hwnd)) return;
  if (IsWindowVisible(hwnd) || !found->second.shown) arm(hwnd, kEscalateMs);
}

std::string pendingSteps() {
  // The lock keeps the listed Sessions alive while they are read. Their wait fields are atomics,
  // since the owning threads update them without this lock.
  std::lock_guard<std::mutex> lock(registryLock());
  std::ostringstream out;
  int listed = 0;
  for (const Session* s : registry()) {
    const int step = s->waitStep_;
    if (step < 0) continue;
    const char* file = s->waitFile_;
    // The owning thread may finish its last step between the reads, leaving the file null; "?"
    // stands in for it then.
    out << (listed++ ? "; " : "") << "the Session of " << where(s->file_, s->line_) << " on thread " << s->thread_
        << " waits for step " << step << " (" << where(file ? file : "?", s->waitLine_) << ")";
  }
  return out.str();
}

}  // namespace uiauto
