// kelodbc: the driver's command-line data source tool: registers the driver, adds, configures, removes,
// lists and shows data sources through the ODBC installer, and prints the installer's errors.
#include <windows.h>

#include <odbcinst.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kDriverDescription[] = "Kel ODBC Engine Interface";
constexpr char kSetupLibrary[] = "kelsetup.dll";

const char kUsage[] =
    "Usage: kelodbc COMMAND [OPTIONS] [KEY=value ...]\n"
    "\n"
    "Commands:\n"
    "  register [--setup PATH]   register the driver \"Kel ODBC Engine Interface\" in odbcinst.ini;\n"
    "                            its Setup library is kelsetup.dll beside this program unless PATH is given\n"
    "  unregister                remove the driver's registration\n"
    "  add KEY=value ...         add a data source (DSN=name and DBQ=database are required)\n"
    "  configure KEY=value ...   change a data source; only the keys given change\n"
    "  remove DSN=name           remove a data source\n"
    "  list                      list the data sources of this driver and others\n"
    "  show NAME                 print the stored keys of one data source\n"
    "\n"
    "Options:\n"
    "  --system   work on system data sources (default: user data sources)\n"
    "  --gui      show the DSN setup dialog instead of working silently\n"
    "  --help     this text\n"
    "\n"
    "Attributes may also be given as one string separated by semicolons, e.g.\n"
    "  kelodbc add \"DSN=Payroll;DBQ=DEMODATA;Description=Pay data\"\n"
    "\n"
    "Exit status: 0 on success, 1 when the request failed, 2 on a usage error.\n";

void PrintInstallerErrors() {
    for (WORD i = 1; i <= 8; ++i) {
        DWORD code = 0;
        char message[SQL_MAX_MESSAGE_LENGTH + 1] = "";
        WORD length = 0;
        const RETCODE rc = SQLInstallerError(i, &code, message, sizeof message, &length);
        if (rc == SQL_NO_DATA || (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)) break;
        std::fprintf(stderr, "installer error %lu: %s\n", static_cast<unsigned long>(code), message);
    }
}

std::string ProgramFolder() {
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p(path);
    const auto slash = p.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

// KEY=value arguments, or ';'-separated ones, as a double-NUL-terminated attribute list.
std::string AttributeList(const std::vector<std::string>& args) {
    std::string list;
    for (const auto& arg : args) {
        std::size_t start = 0;
        while (start <= arg.size()) {
            std::size_t end = arg.find(';', start);
            if (end == std::string::npos) end = arg.size();
            if (end > start) {
                list.append(arg, start, end - start);
                list.push_back('\0');
            }
            start = end + 1;
        }
    }
    list.push_back('\0');
    return list;
}

int Register(const std::string& setupPath) {
    std::string driverEntry = std::string(kDriverDescription) + '\0' + "Driver=" + kSetupLibrary + '\0' + "Setup=" +
                       kSetupLibrary + '\0' + '\0';
    char installed[MAX_PATH] = "";
    WORD length = 0;
    DWORD usage = 0;
    const std::string folder = setupPath.substr(0, setupPath.find_last_of("\\/"));
    if (!SQLInstallDriverEx(driverEntry.c_str(), folder.c_str(), installed, sizeof installed, &length, ODBC_INSTALL_COMPLETE,
                            &usage)) {
        PrintInstallerErrors();
        return 1;
    }
    // Some installers put the system folder in front of the file names whatever folder was given; the driver's
    // entry is set to where the setup library really is.
    const std::string key = std::string("SOFTWARE\\ODBC\\ODBCINST.INI\\") + kDriverDescription;
    for (const char* value : {"Setup", "Driver"}) {
        if (RegSetKeyValueA(HKEY_LOCAL_MACHINE, key.c_str(), value, REG_SZ, setupPath.c_str(),
                            static_cast<DWORD>(setupPath.size() + 1)) != ERROR_SUCCESS) {
            std::fprintf(stderr, "kelodbc: cannot write the driver's %s entry\n", value);
            return 1;
        }
    }
    std::printf("registered \"%s\" with Setup=%s\n", kDriverDescription, setupPath.c_str());
    return 0;
}

int Unregister() {
    DWORD usage = 0;
    if (!SQLRemoveDriver(kDriverDescription, FALSE, &usage)) {
        PrintInstallerErrors();
        return 1;
    }
    std::printf("unregistered \"%s\"\n", kDriverDescription);
    return 0;
}

// The key names of one section, read with the null-key form.
std::vector<std::string> KeysOf(const char* section, const char* file) {
    std::vector<char> buffer(32 * 1024, '\0');
    const int n = SQLGetPrivateProfileString(section, nullptr, "", buffer.data(), static_cast<int>(buffer.size()),
                                             file);
    std::vector<std::string> keys;
    for (const char* k = buffer.data(); n > 0 && *k != '\0'; k += std::strlen(k) + 1) keys.emplace_back(k);
    return keys;
}

// Both lists, user and system, read where the installer keeps them: some installers' profile functions
// see only one of the two.
int List() {
    const struct {
        HKEY hive;
        const char* name;
    } lists[] = {{HKEY_CURRENT_USER, "user"}, {HKEY_LOCAL_MACHINE, "system"}};
    for (const auto& list : lists) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(list.hive, "Software\\ODBC\\ODBC.INI\\ODBC Data Sources", 0, KEY_READ, &key) !=
            ERROR_SUCCESS) {
            continue;
        }
        for (DWORD i = 0;; ++i) {
            char dsn[256] = "";
            char driver[512] = "";
            DWORD dsnLength = sizeof dsn;
            DWORD driverLength = sizeof driver - 1;
            DWORD type = 0;
            if (RegEnumValueA(key, i, dsn, &dsnLength, nullptr, &type, reinterpret_cast<BYTE*>(driver),
                              &driverLength) != ERROR_SUCCESS) {
                break;
            }
            if (type == REG_SZ) std::printf("%-6s  %-32s  %s\n", list.name, dsn, driver);
        }
        RegCloseKey(key);
    }
    return 0;
}

int Show(const std::string& dsn) {
    const auto keys = KeysOf(dsn.c_str(), "odbc.ini");
    if (keys.empty()) {
        std::fprintf(stderr, "kelodbc: no data source named \"%s\"\n", dsn.c_str());
        return 1;
    }
    std::printf("[%s]\n", dsn.c_str());
    for (const auto& key : keys) {
        char value[1024] = "";
        SQLGetPrivateProfileString(dsn.c_str(), key.c_str(), "", value, sizeof value, "odbc.ini");
        std::printf("%s=%s\n", key.c_str(), value);
    }
    return 0;
}

// A plain top-level window, so that the setup library shows its dialogs owned by something.
class ParentWindow {
public:
    ParentWindow() {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "KelOdbcParent";
        RegisterClassA(&wc);
        hwnd_ = CreateWindowA("KelOdbcParent", "kelodbc", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 640, 480,
                              nullptr, nullptr, wc.hInstance, nullptr);
    }
    ~ParentWindow() {
        if (hwnd_ != nullptr) DestroyWindow(hwnd_);
    }
    ParentWindow(const ParentWindow&) = delete;
    ParentWindow& operator=(const ParentWindow&) = delete;
    HWND get() const { return hwnd_; }

private:
    HWND hwnd_ = nullptr;
};

int Configure(WORD request, bool gui, const std::vector<std::string>& args) {
    const std::string attributes = AttributeList(args);
    ParentWindow parent;
    if (gui && parent.get() == nullptr) {
        std::fprintf(stderr, "kelodbc: cannot create a window for the dialog\n");
        return 1;
    }
    if (!SQLConfigDataSource(gui ? parent.get() : nullptr, request, kDriverDescription, attributes.c_str())) {
        std::fprintf(stderr, "kelodbc: the request failed\n");
        PrintInstallerErrors();
        return 1;
    }
    std::printf("done\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    bool system = false;
    bool gui = false;
    std::string setupPath = ProgramFolder() + kSetupLibrary;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h" || a == "/?") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--system") {
            system = true;
        } else if (a == "--gui") {
            gui = true;
        } else if (a == "--setup" && i + 1 < argc) {
            setupPath = argv[++i];
        } else {
            args.push_back(a);
        }
    }
    if (args.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string command = args.front();
    args.erase(args.begin());
    SQLSetConfigMode(system ? ODBC_SYSTEM_DSN : ODBC_USER_DSN);

    if (command == "register") return Register(setupPath);
    if (command == "unregister") return Unregister();
    if (command == "list") return List();
    if (command == "show" && args.size() == 1) return Show(args[0]);
    if (command == "add") return Configure(system ? ODBC_ADD_SYS_DSN : ODBC_ADD_DSN, gui, args);
    if (command == "configure") return Configure(system ? ODBC_CONFIG_SYS_DSN : ODBC_CONFIG_DSN, gui, args);
    if (command == "remove") return Configure(system ? ODBC_REMOVE_SYS_DSN : ODBC_REMOVE_DSN, false, args);
    std::fprintf(stderr, "kelodbc: unknown command \"%s\"\n\n%s", command.c_str(), kUsage);
    return 2;
}
