// The bed of the dialog tests: a simulated engine with chosen databases, the recording installer, a
// registered driver, ConfigDSN of kelsetup.dll, string texts and screenshots.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "recording_installer.h"
#include "simengine/logic/store_format.h"
#include "simengine/testing/simengine_fixture.h"
#include "testsupport/uiauto/uiauto.h"

namespace dlgtest {

constexpr const char* kDriver = "Kel Dialog Test Driver";

// The simulated engine answering with exactly these databases (besides its system database), registered as the
// Client installation, and a driver entry the installer accepts.
class DialogBed {
 public:
  explicit DialogBed(const std::vector<std::string>& databases);
  bool ready() const;
  std::string why() const;

  // Replaces the engine's store with these databases; `damaged` writes a file the engine refuses.
  bool seed(const std::vector<std::string>& databases, bool damaged = false);
  // Every stored database (the system one excluded), as the engine keeps them.
  std::vector<kelsim::DatabaseEntry> stored() const;
  std::string folder(const std::string& name);  // a new empty folder, ANSI path

  kelsim::testing::SimulatedEngine& engine() { return *engine_; }

 private:
  std::unique_ptr<kelsim::testing::SimulatedEngine> engine_;
  kel::recinst::ScopedDriver driver_;
};

// ConfigDSN of kelsetup.dll, loaded by name as the installer does.
BOOL ConfigDsn(HWND parent, WORD request, const std::vector<std::string>& attributes);

// A string of kelsetup.dll in the process's language.
std::wstring Text(UINT id);
// wsprintf of a string of kelsetup.dll with one text argument.
std::wstring Format(UINT id, const std::string& argument);

// The items of a combo box or list box, in list order.
std::vector<std::wstring> Items(HWND dialog, int id);

// Saves the window as <shot folder>\<name>.png when KEL_SHOT_DIR names a folder.
void Screenshot(HWND window, const std::string& name);

// The value the recording installer was last asked to write for the key of the section, if any.
std::optional<std::string> Written(const std::string& section, const std::string& key);

}  // namespace dlgtest
