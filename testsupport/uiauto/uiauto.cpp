// The CBT hook, the script runner and the watchdog behind uiauto::Session.
#include "testsupport/uiauto/uiauto.h"

#include <gtest/gtest.h>

#include <sstream>

namespace uiauto {
namespace {

// Timer ids on the watched window; chosen far from the small ids dialog procedures use for their own timers.
constexpr UINT_PTR kStartTimer = 0x7A110001;
constexpr UINT_PTR kWatchTimer = 0x7A110002;
// Pause between the escalating ways of closing a window that did not go at the first.
constexpr UINT kEscalateMs = 200;
// Message boxes keep their text in this static and their icon in a static with SS_ICON.
constexpr int kMessageTextId = 0xFFFF;

// The session of this thread: the hook and timer procedures have no other way to reach it.
thread_local Session* current = nullptr;

std::wstring classOf(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  return name;
}

std::wstring textOf(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(hwnd, &text[0], length + 1);
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return text;
}

bool isDialogWindow(HWND hwnd) { return classOf(hwnd) == L"#32770"; }

bool sameClass(const std::wstring& a, const wchar_t* b) { return lstrcmpiW(a.c_str(), b) == 0; }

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
  if (sameClass(c.className, L"ListBox")) {
    c.text = listItem(child, SendMessageW(child, LB_GETCURSEL, 0, 0), LB_GETTEXTLEN, LB_GETTEXT);
  } else {
    c.text = textOf(child);
  }
  if (sameClass(c.className, L"Button")) {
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
  for (int id : {IDCANCEL, IDNO, IDABORT, IDOK}) {
    if (GetDlgItem(hwnd, id)) return id;
  }
  return seen.buttons.empty() ? IDCANCEL : seen.buttons.front();
}

void sendCommand(HWND hwnd, int id, int notification, HWND control) {
  SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(id, notification), reinterpret_cast<LPARAM>(control));
}

}  // namespace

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

const Control* Snapshot::find(int id) const {
  for (const Control& c : controls) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

std::wstring Snapshot::text(int id) const {
  const Control* c = find(id);
  if (!c) {
    ADD_FAILURE() << "no control with id " << id << " in the snapshot";
    return std::wstring();
  }
  return c->text;
}

Step& Step::caption(const std::wstring& text) {
  hasCaption_ = true;
  caption_ = text;
  return *this;
}
Step& Step::caption(const std::string& text) { return caption(wide(text)); }
Step& Step::hasControl(int id) {
  required_.push_back(id);
  return *this;
}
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

Session::Session(Options options, const char* file, int line) : options_(options), file_(file), line_(line) {
  if (current) {
    ADD_FAILURE() << "a uiauto::Session is already active on this thread";
    return;
  }
  hook_ = SetWindowsHookExW(WH_CBT, hookProc, nullptr, GetCurrentThreadId());
  if (!hook_) {
    ADD_FAILURE() << "SetWindowsHookEx(WH_CBT) failed with error " << GetLastError();
    return;
  }
  current = this;
}

Session::~Session() {
  if (hook_) {
    UnhookWindowsHookEx(hook_);
    current = nullptr;
  }
  for (const auto& entry : live_) {
    KillTimer(entry.first, kStartTimer);
    KillTimer(entry.first, kWatchTimer);
  }
  finish();
}

Step& Session::expectMessageBox(const char* file, int line) {
  steps_.push_back(Step(Kind::MessageBox, file, line));
  return steps_.back();
}

Step& Session::expectDialog(const char* file, int line) {
  steps_.push_back(Step(Kind::Dialog, file, line));
  return steps_.back();
}

bool Session::finish() {
  for (; nextStep_ < steps_.size(); ++nextStep_) {
    const Step& step = steps_[nextStep_];
    std::ostringstream out;
    out << "step " << nextStep_ << ": the expected " << kindName(step.kind_) << " never appeared";
    fail(step.file_, step.line_, out.str());
  }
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

Seen* Session::seenOf(HWND hwnd) {
  auto it = live_.find(hwnd);
  return it == live_.end() ? nullptr : &seen_[it->second.index];
}

LRESULT CALLBACK Session::hookProc(int code, WPARAM wParam, LPARAM lParam) {
  if (current && code >= 0) {
    try {
      HWND hwnd = reinterpret_cast<HWND>(wParam);
      if (code == HCBT_ACTIVATE) current->onActivate(hwnd);
      if (code == HCBT_DESTROYWND) current->onDestroy(hwnd);
    } catch (...) {
      try {
      current->fail(nullptr, 0, "out of memory while recording a window");
    } catch (...) {
    }
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

void CALLBACK Session::timerProc(HWND hwnd, UINT, UINT_PTR id, DWORD) {
  KillTimer(hwnd, id);
  if (!current) return;
  try {
    if (id == kStartTimer) current->onStart(hwnd);
    if (id == kWatchTimer) current->onWatchdog(hwnd);
  } catch (...) {
    try {
      current->fail(nullptr, 0, "out of memory while answering a window");
    } catch (...) {
    }
  }
}

void Session::onActivate(HWND hwnd) {
  if (live_.count(hwnd) || !isDialogWindow(hwnd)) return;
  // Activation comes inside the window manager's own call: only note the window here and act from a timer.
  seen_.emplace_back();
  seen_.back().hwnd = hwnd;
  seen_.back().owner = GetWindow(hwnd, GW_OWNER);
  seen_.back().caption = textOf(hwnd);
  live_[hwnd] = Tracked{seen_.size() - 1};
  SetTimer(hwnd, kStartTimer, 0, timerProc);
}

void Session::onDestroy(HWND hwnd) { live_.erase(hwnd); }

void Session::onStart(HWND hwnd) {
  Seen* seen = seenOf(hwnd);
  if (!seen) return;
  describeWindow(hwnd, *seen);
  if (nextStep_ >= steps_.size()) {
    fail(nullptr, 0, "unexpected " + describe(*seen) + " (no script step left)");
    seen->unanswered = true;
    SetTimer(hwnd, kWatchTimer, options_.waitMs, timerProc);
    return;
  }
  const std::size_t index = nextStep_++;
  Step& step = steps_[index];
  seen->step = static_cast<int>(index);
  live_[hwnd].scripted = true;
  runStep(hwnd, *seen, step);
  if (!seen->unanswered && IsWindow(hwnd) && IsWindowVisible(hwnd)) SetTimer(hwnd, kWatchTimer, options_.waitMs, timerProc);
}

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
    if (!IsWindow(hwnd) || !IsWindowVisible(hwnd)) {
      fail(step.file_, step.line_,
           prefix + "the " + kindName(seen.kind) + " closed before action " + std::to_string(i) + " of " +
               std::to_string(step.actions_.size()) + "; " + describe(seen));
      return;
    }
    std::string error;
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
    // F1 ends up as WM_HELP sent to the focused control, which passes it up to the dialog.
    HWND focus = GetFocus();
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
      if (index < 0) {
        error = "no item \"" + utf8(action.text) + "\" in control " + std::to_string(action.id);
        return false;
      }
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
      if (static_cast<WPARAM>(SendMessageW(control, BM_GETCHECK, 0, 0)) == wanted) return true;
      SendMessageW(control, BM_CLICK, 0, 0);
      // A button that does not toggle itself is set directly, as its dialog procedure would.
      if (static_cast<WPARAM>(SendMessageW(control, BM_GETCHECK, 0, 0)) != wanted) {
        SendMessageW(control, BM_SETCHECK, wanted, 0);
      }
      return true;
    }
    case Op::Click:
      seen.pressed = action.id;
      sendCommand(hwnd, action.id, BN_CLICKED, control);
      return true;
    default:
      return true;
  }
}

void Session::onWatchdog(HWND hwnd) {
  auto it = live_.find(hwnd);
  if (it == live_.end() || !IsWindowVisible(hwnd)) return;
  Seen& seen = seen_[it->second.index];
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
  // Armed only now: a window the command opened is answered (or closed) before this one is looked at again.
  if (IsWindow(hwnd) && IsWindowVisible(hwnd)) SetTimer(hwnd, kWatchTimer, kEscalateMs, timerProc);
}

}  // namespace uiauto
