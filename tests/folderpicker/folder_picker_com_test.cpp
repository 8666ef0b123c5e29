// The folder picker opened from the Add data file location dialog shows the browser in a single-threaded
// apartment and leaves the COM state of the thread that called ConfigDSN as it found it.
#include <windows.h>

#include <objbase.h>
#include <odbcinst.h>

#include <gtest/gtest.h>

#include "cfg.h"
#include "dialog_bed.h"
#include "testsupport/uiauto/window_tools.h"

namespace {

// What CoInitializeEx as a multithreaded apartment answers, undone again: S_OK when the thread has no COM,
// RPC_E_CHANGED_MODE in a single-threaded apartment, S_FALSE in a multithreaded one.
HRESULT ProbeApartment() {
  const HRESULT probe = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (SUCCEEDED(probe)) CoUninitialize();
  return probe;
}

TEST(FolderPickerCom, BrowserRunsInAnApartmentAndTheCallersComIsKept) {
  dlgtest::DialogBed bed({"DEMO"});
  ASSERT_TRUE(bed.ready()) << bed.why();
  struct Case {
    const char* what;
    DWORD callerInit;  // ~0u: the caller has no COM
    HRESULT inBrowser;
    HRESULT after;
  };
  const Case cases[] = {
      {"caller without COM", ~0u, RPC_E_CHANGED_MODE, S_OK},
      {"caller in a single-threaded apartment", COINIT_APARTMENTTHREADED, RPC_E_CHANGED_MODE, RPC_E_CHANGED_MODE},
      {"caller in a multithreaded apartment", COINIT_MULTITHREADED, S_FALSE, S_FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool callerHasCom = c.callerInit != ~0u;
    if (callerHasCom) {
      ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, c.callerInit)));
    }
    HRESULT inBrowser = E_UNEXPECTED;
    uiauto::ParentWindow parent;
    uiauto::Session s;
    s.expectDialog().hasControl(IDC_DATABASE_LIST).click(IDC_CREATE_DATABASE).click(IDCANCEL);
    s.expectDialog().hasControl(IDC_NEW_DATABASE_NAME).click(IDC_ADD_DATA_FILE_LOCATION).click(IDCANCEL);
    s.expectDialog().hasControl(IDC_LOCATION_PATH).click(IDC_LOCATION_BROWSE).click(IDCANCEL);
    s.expectDialog().call([&](HWND browser) {
      inBrowser = ProbeApartment();
      PostMessageA(browser, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    dlgtest::ConfigDsn(parent.hwnd(), ODBC_ADD_DSN, {});
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(c.inBrowser, inBrowser) << "the apartment while the browser is open";
    EXPECT_EQ(c.after, ProbeApartment()) << "the caller's COM after the picker";
    if (callerHasCom) CoUninitialize();
    EXPECT_EQ(S_OK, ProbeApartment()) << "the caller's own initialisation was the only one left";
  }
}

}  // namespace
