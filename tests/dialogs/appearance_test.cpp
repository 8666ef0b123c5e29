// How the dialogs and message boxes look, in the language the process runs in: every text fits the room its
// control gives it, measured in the control's own font on the control's device context; no two controls overlap;
// the default button is marked; a scroll bar shows only where there is something to scroll.
//
// The room each kind of control gives its text, in pixels of its client area:
// - static text: a label no taller than one line of its font must hold the text on that line (a word-wrapping
//   label moves what does not fit to a line nobody sees). A taller one, like a message box's text, must hold the
//   wrapped text in its height, and every run of text between spaces on its width: the text wraps only at spaces,
//   so a wider run is cut inside, wherever that falls.
// - check box and radio button: the width less the box (SM_CXMENUCHECK) and the gap of half an average character
//   that the button control leaves between box and text.
// - push button: the width less the raised edge (SM_CXEDGE) and the focus rectangle's pixel on each side.
// - group box: the width less an average character on each side, where the frame runs beside the caption.
// - drop-down list: every item on the face's item rectangle, less one pixel on each side; the closed face shows
//   whichever item is chosen.
// Accelerator prefixes are removed first ("&&" stays as one "&"), except in statics that show them (SS_NOPREFIX).
#include <windows.h>

#include <odbcinst.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cfg.h"
#include "dialog_bed.h"
#include "testsupport/uiauto/window_tools.h"

namespace {

using kel::recinst::ScopedDataSource;
using kel::recinst::SectionPath;
using kel::recinst::SetRegistryValue;

std::wstring WithoutPrefixes(const std::wstring& text) {
  std::wstring shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'&' && i + 1 < text.size()) ++i;
    shown += text[i];
  }
  return shown;
}

std::wstring WindowText(HWND control) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(control, &text[0], static_cast<int>(text.size()))));
  return text;
}

// The control's own font selected into its own device context for the scope.
class ControlDc {
 public:
  explicit ControlDc(HWND control) : control_(control), dc_(GetDC(control)) {
    const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    old_ = SelectObject(dc_, font != nullptr ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
    GetTextMetricsW(dc_, &metrics_);
  }
  ~ControlDc() {
    SelectObject(dc_, old_);
    ReleaseDC(control_, dc_);
  }
  ControlDc(const ControlDc&) = delete;
  ControlDc& operator=(const ControlDc&) = delete;

  int width(const std::wstring& text) const {
    SIZE size = {};
    GetTextExtentPoint32W(dc_, text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
  }
  // The height of the text word-wrapped on this width, as a static draws it.
  int wrappedHeight(const std::wstring& text, int width, UINT flags) const {
    RECT r = {0, 0, width, 0};
    DrawTextW(dc_, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | flags);
    return r.bottom - r.top;
  }
  const TEXTMETRICW& metrics() const { return metrics_; }

 private:
  HWND control_;
  HDC dc_;
  HGDIOBJ old_ = nullptr;
  TEXTMETRICW metrics_ = {};
};

class FitChecker {
 public:
  explicit FitChecker(std::string dialog) : dialog_(std::move(dialog)) {}

  void check(HWND window) {
    window_ = window;
    EnumChildWindows(window, &FitChecker::Visit, reinterpret_cast<LPARAM>(this));
    EXPECT_GT(checked_, 0) << dialog_ << ": no text control was found";
    checkOverlaps();
  }

 private:
  static BOOL CALLBACK Visit(HWND control, LPARAM self) {
    reinterpret_cast<FitChecker*>(self)->visit(control);
    return TRUE;
  }

  void misfit(HWND control, const std::wstring& text, const std::string& what, int need, int room) {
    ADD_FAILURE() << dialog_ << ": control " << GetDlgCtrlID(control) << " \"" << uiauto::utf8(text) << "\" " << what
                  << " is " << need << " px, the room is " << room << " px";
  }

  void visit(HWND control) {
    if (!IsWindowVisible(control)) return;
    wchar_t className[32] = L"";
    GetClassNameW(control, className, 32);
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    const bool groupBox = lstrcmpiW(className, L"Button") == 0 && (style & BS_TYPEMASK) == BS_GROUPBOX;
    if (GetParent(control) == window_ && !groupBox) placed_.push_back(control);
    RECT client = {};
    GetClientRect(control, &client);
    if (lstrcmpiW(className, L"Static") == 0) {
      const LONG type = style & SS_TYPEMASK;
      if (type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT || type == SS_LEFTNOWORDWRAP || type == SS_SIMPLE)
        checkStatic(control, style, client);
    } else if (lstrcmpiW(className, L"Button") == 0) {
      checkButton(control, style & BS_TYPEMASK, client);
    } else if (lstrcmpiW(className, L"ComboBox") == 0 && (style & 3) == CBS_DROPDOWNLIST) {
      checkDropDownList(control);
    }
  }

  void checkStatic(HWND control, LONG style, const RECT& client) {
    const std::wstring raw = WindowText(control);
    if (raw.empty()) return;
    const bool noPrefix = (style & SS_NOPREFIX) != 0;
    const std::wstring text = noPrefix ? raw : WithoutPrefixes(raw);
    ControlDc dc(control);
    ++checked_;
    const int room = client.right - client.left;
    if (client.bottom - client.top < 2 * dc.metrics().tmHeight) {
      const int need = dc.width(text);
      if (need > room) misfit(control, raw, "width", need, room);
      return;
    }
    std::wstring run;
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (i == text.size() || text[i] == L' ' || text[i] == L'\n' || text[i] == L'\r' || text[i] == L'\t') {
        const int need = dc.width(run);
        if (need > room) misfit(control, run, "run without a space, wide", need, room);
        run.clear();
      } else {
        run += text[i];
      }
    }
    const int height = dc.wrappedHeight(text, room, noPrefix ? DT_NOPREFIX : 0);
    if (height > client.bottom - client.top) misfit(control, raw, "wrapped height", height, client.bottom - client.top);
  }

  void checkButton(HWND control, LONG type, const RECT& client) {
    const std::wstring raw = WindowText(control);
    if (raw.empty()) return;
    ControlDc dc(control);
    const int width = client.right - client.left;
    int room = 0;
    switch (type) {
      case BS_PUSHBUTTON:
      case BS_DEFPUSHBUTTON:
        room = width - 2 * (GetSystemMetrics(SM_CXEDGE) + 1);
        break;
      case BS_CHECKBOX:
      case BS_AUTOCHECKBOX:
      case BS_RADIOBUTTON:
      case BS_AUTORADIOBUTTON:
      case BS_3STATE:
      case BS_AUTO3STATE:
        room = width - GetSystemMetrics(SM_CXMENUCHECK) - dc.metrics().tmAveCharWidth / 2;
        break;
      case BS_GROUPBOX:
        room = width - 2 * dc.metrics().tmAveCharWidth;
        break;
      default:
        return;
    }
    ++checked_;
    const int need = dc.width(WithoutPrefixes(raw));
    if (need > room) misfit(control, raw, "width", need, room);
  }

  void checkDropDownList(HWND control) {
    COMBOBOXINFO info = {};
    info.cbSize = sizeof info;
    if (!GetComboBoxInfo(control, &info)) {
      ADD_FAILURE() << dialog_ << ": control " << GetDlgCtrlID(control) << " gives no combo box information";
      return;
    }
    const int room = info.rcItem.right - info.rcItem.left - 2;
    ControlDc dc(control);
    ++checked_;
    const LRESULT count = SendMessageW(control, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      std::wstring item(static_cast<std::size_t>(SendMessageW(control, CB_GETLBTEXTLEN, i, 0)) + 1, L'\0');
      item.resize(static_cast<std::size_t>(SendMessageW(control, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(&item[0]))));
      const int need = dc.width(item);
      if (need > room) misfit(control, item, "item width", need, room);
    }
  }

  // Controls side by side must not share pixels: a label running under its field is cut by it, or touches it.
  // Group boxes are left out, as they hold the controls they frame.
  void checkOverlaps() {
    for (std::size_t i = 0; i < placed_.size(); ++i) {
      for (std::size_t j = i + 1; j < placed_.size(); ++j) {
        RECT a = {};
        RECT b = {};
        RECT both = {};
        GetWindowRect(placed_[i], &a);
        GetWindowRect(placed_[j], &b);
        if (IntersectRect(&both, &a, &b)) {
          ADD_FAILURE() << dialog_ << ": control " << GetDlgCtrlID(placed_[i]) << " \""
                        << uiauto::utf8(WindowText(placed_[i])) << "\" overlaps control " << GetDlgCtrlID(placed_[j])
                        << " \"" << uiauto::utf8(WindowText(placed_[j])) << "\" by " << both.right - both.left
                        << " x " << both.bottom - both.top << " px";
        }
      }
    }
  }

  std::string dialog_;
  HWND window_ = nullptr;
  std::vector<HWND> placed_;
  int checked_ = 0;
};

void CheckFit(HWND window, const std::string& name) { FitChecker(name).check(window); }

// The default push button is the dialog's default id, drawn with the default button's heavier frame.
void CheckDefaultButton(HWND dialog, const std::string& name) {
  const LRESULT def = SendMessageW(dialog, DM_GETDEFID, 0, 0);
  ASSERT_EQ(DC_HASDEFID, HIWORD(def)) << name << ": no default button";
  EXPECT_EQ(IDOK, LOWORD(def)) << name;
  const LONG style = GetWindowLongW(GetDlgItem(dialog, LOWORD(def)), GWL_STYLE);
  EXPECT_EQ(BS_DEFPUSHBUTTON, style & BS_TYPEMASK) << name << ": the default button is drawn as a plain one";
}

// Each dialog is checked as it opens, and pictured for docs/dialogs.md.
void Inspect(HWND dialog, const std::string& name, const std::string& shot) {
  CheckFit(dialog, name);
  CheckDefaultButton(dialog, name);
  dlgtest::Screenshot(dialog, shot);
}

bool HorizontalBarShown(HWND dialog, int id) {
  SCROLLBARINFO info = {};
  info.cbSize = sizeof info;
  return GetScrollBarInfo(GetDlgItem(dialog, id), OBJID_HSCROLL, &info) &&
         (info.rgstate[0] & STATE_SYSTEM_INVISIBLE) == 0;
}

TEST(Appearance, DialogsFitTheirTextsAndControls) {
  dlgtest::DialogBed bed({"DEMO", "DEMODATA"});
  ASSERT_TRUE(bed.ready()) << bed.why();
  ScopedDataSource dsn("Payroll");
  const std::string section = SectionPath(kel::recinst::kOdbcIni, "Payroll");
  ASSERT_TRUE(SetRegistryValue(HKEY_CURRENT_USER, section, "DBQ", "DEMODATA"));
  ASSERT_TRUE(SetRegistryValue(HKEY_CURRENT_USER, section, "Description", "Payroll data"));
  ASSERT_TRUE(SetRegistryValue(HKEY_CURRENT_USER, section, "OpenMode", "0"));
  uiauto::ParentWindow parent;
  uiauto::Session s;
  s.expectDialog()
      .hasControl(IDC_DATABASE_LIST)
      .call([](HWND d) { Inspect(d, "DSN setup (108)", "setup_dialog"); })
      .click(IDC_ADVANCED)
      .click(IDC_CREATE_DATABASE)
      .click(IDCANCEL);
  s.expectDialog()
      .hasControl(IDC_OPEN_NORMAL)
      .call([](HWND d) { Inspect(d, "Advanced connection attributes (124)", "advanced_dialog"); })
      .click(IDCANCEL);
  // The locations list scrolls sideways only while an entry is wider than the list; the dictionary location
  // is one of its entries.
  std::vector<bool> scrollBar;
  const auto noteScrollBar = [&](HWND d) { scrollBar.push_back(HorizontalBarShown(d, IDC_DATA_FILE_LOCATIONS)); };
  s.expectDialog()
      .hasControl(IDC_NEW_DATABASE_NAME)
      .call([](HWND d) { Inspect(d, "Create database (113)", "create_dialog"); })
      .call(noteScrollBar)
      .setText(IDC_DICTIONARY_LOCATION, "C:\\Kel\\Data\\" + std::string(150, 'x'))
      .call(noteScrollBar)
      .setText(IDC_DICTIONARY_LOCATION, "C:\\Kel")
      .call(noteScrollBar)
      .setText(IDC_DICTIONARY_LOCATION, "")
      .call(noteScrollBar)
      .click(IDC_ADD_DATA_FILE_LOCATION)
      .click(IDCANCEL);
  s.expectDialog()
      .hasControl(IDC_LOCATION_PATH)
      .call([](HWND d) { Inspect(d, "Add data file location (135)", "add_dialog"); })
      .click(IDCANCEL);
  dlgtest::ConfigDsn(parent.hwnd(), ODBC_CONFIG_DSN, {"DSN=Payroll"});
  ASSERT_TRUE(s.finish());
  EXPECT_EQ(4u, s.seen().size());
  EXPECT_EQ((std::vector<bool>{false, true, false, false}), scrollBar)
      << "horizontal scroll bar of the locations list: empty, a long entry, a short entry, empty again";
}

// The library's message boxes: its texts with the captions and buttons it shows them with. The box lays itself
// out around the text; what the library decides is where the text may wrap.
struct Message {
  UINT text;
  UINT caption;  // 0: the system's default caption
  UINT flags;
  const char* argument;  // for the text's %s
};

const Message kMessages[] = {
    {IDS_ERR_DSN_NAME, IDS_DSN_NAME_CAPTION, MB_OK | MB_ICONINFORMATION, "1Payroll"},
    {IDS_OVERWRITE_QUESTION, 0, MB_YESNO | MB_ICONQUESTION, "Payroll"},
    {IDS_CREATE_DICTIONARY_QUESTION, IDS_DSN_SETUP_CAPTION, MB_YESNOCANCEL | MB_ICONQUESTION, nullptr},
    {IDS_ERR_NO_DESCRIPTION, IDS_DSN_SETUP_CAPTION, MB_OK | MB_ICONERROR, nullptr},
    {IDS_OPEN_MODE_RESET, IDS_DSN_SETUP_CAPTION, MB_OK | MB_ICONINFORMATION, nullptr},
    {IDS_ERR_LIST_DATABASES, IDS_DSN_SETUP_CAPTION, MB_OK | MB_ICONERROR, nullptr},
    {IDS_ERR_DATABASE_MISSING, IDS_DSN_SETUP_CAPTION, MB_OK | MB_ICONERROR, "Payroll"},
    {IDS_ERR_NAME_NOT_UNIQUE, IDS_DSN_SETUP_CAPTION, MB_OK | MB_ICONERROR, nullptr},
    {IDS_ERR_NO_DICTIONARY_PATH, IDS_DSN_SETUP_CAPTION, MB_OK | MB_ICONERROR, nullptr},
    {IDS_ERR_BOUND_SHARED_DICTIONARY, IDS_DSN_SETUP_CAPTION, MB_OK | MB_ICONWARNING, nullptr},
    {IDS_ERR_DICTIONARY_SHARED, IDS_DSN_SETUP_CAPTION, MB_OK | MB_ICONWARNING, nullptr},
    {IDS_DICTIONARY_EXISTS, IDS_DSN_SETUP_CAPTION, MB_OK | MB_ICONINFORMATION, nullptr},
    {IDS_ERR_CREATE_DATABASE, IDS_DSN_SETUP_CAPTION, MB_OK | MB_ICONERROR, nullptr},
    {IDS_ERR_DATABASE_INFO, IDS_DSN_SETUP_CAPTION, MB_OK | MB_ICONERROR, nullptr},
    {IDS_ERR_NO_ENGINE, IDS_DSN_SETUP_CAPTION, MB_OK | MB_ICONERROR, nullptr},
    {IDS_ERR_BROWSE, IDS_DSN_SETUP_CAPTION, MB_OK | MB_ICONINFORMATION, nullptr},
    {IDS_CONNECTED_WITH_INFO, IDS_TEST_CONNECTION_CAPTION, MB_OK | MB_ICONINFORMATION, nullptr},
    {IDS_CONNECTED, IDS_TEST_CONNECTION_CAPTION, MB_OK | MB_ICONINFORMATION, nullptr},
    {IDS_ERR_ENVIRONMENT, IDS_CONNECTION_ERRORS_CAPTION, MB_OK | MB_ICONERROR, nullptr},
    {IDS_OPEN_MODE_MISSING, IDS_DSN_SETUP_CAPTION, MB_OK | MB_ICONINFORMATION, nullptr},
    {IDS_REPLICATION_QUESTION, IDS_DSN_SETUP_CAPTION, MB_YESNO | MB_ICONQUESTION, nullptr},
    {IDS_ERR_LOCATIONS_TOO_LONG, IDS_DSN_SETUP_CAPTION, MB_OK | MB_ICONERROR, nullptr},
    {IDS_ERR_CONNECTION_STRING_TOO_LONG, IDS_TEST_CONNECTION_CAPTION, MB_OK | MB_ICONERROR, nullptr},
    {IDS_ERR_SAVE_FAILED, IDS_DSN_SETUP_CAPTION, MB_OK | MB_ICONERROR, "Payroll"},
    {IDS_ERR_VALUE_NOT_COPIED, IDS_DSN_SETUP_CAPTION, MB_OK | MB_ICONERROR, "Payroll"},
};

// The button that leaves each kind of box without a decision.
int Leave(UINT flags) {
  switch (flags & MB_TYPEMASK) {
    case MB_YESNO: return IDNO;
    case MB_YESNOCANCEL: return IDCANCEL;
    default: return IDOK;
  }
}

TEST(Appearance, MessageBoxesHoldTheirTexts) {
  uiauto::ParentWindow parent;
  for (const Message& m : kMessages) {
    const std::wstring text = m.argument != nullptr ? dlgtest::Format(m.text, m.argument) : dlgtest::Text(m.text);
    ASSERT_FALSE(text.empty()) << "no string " << m.text;
    const std::wstring caption = m.caption != 0 ? dlgtest::Text(m.caption) : std::wstring();
    const std::string name = "message box " + std::to_string(m.text);
    uiauto::Session s;
    s.expectMessageBox()
        .call([&](HWND box) {
          CheckFit(box, name);
          if (m.text == IDS_ERR_DATABASE_MISSING) dlgtest::Screenshot(box, "message_1016");
        })
        .answer(Leave(m.flags));
    MessageBoxW(parent.hwnd(), text.c_str(), m.caption != 0 ? caption.c_str() : nullptr, m.flags);
    EXPECT_TRUE(s.finish()) << name;
  }
}

}  // namespace
