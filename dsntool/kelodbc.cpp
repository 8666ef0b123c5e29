// kelodbc: the driver's command-line data source tool: registers the driver, adds, configures, renames, removes,
// tests, lists and shows data sources through the ODBC installer, and prints why a request failed.
#include <windows.h>

#include <string>
#include <vector>

#include "dsntool/connection_check.h"
#include "dsntool/console_text.h"
#include "dsntool/drivers.h"
#include "dsntool/logic/command_line.h"
#include "dsntool/logic/exit_codes.h"
#include "dsntool/logic/unicode_args.h"
#include "dsntool/posted_errors.h"
#include "dsntool/request_file.h"
#include "dsntool/requests.h"
#include "kel_version.h"
#include "platform/code_page.h"

namespace {

using namespace kelodbc;

std::string Usage() {
    return std::string(
               "Usage: kelodbc COMMAND [OPTIONS] [KEY=VALUE ...]\n"
               "\n"
               "Data sources of the driver \"Kel ODBC Engine Interface\":\n"
               "  add DSN=NAME DBQ=DATABASE [KEY=VALUE ...] [--system] [--gui] [--force] [--keep-unknown-keys]\n"
               "                add a data source (a user one unless --system); --force replaces one that exists\n"
               "  configure DSN=NAME KEY=VALUE ... [--user|--system] [--gui] [--keep-unknown-keys]\n"
               "                change the keys given, leave the others as they are\n"
               "  set DSN=NAME KEY=VALUE ... [--user|--system] [--keep-unknown-keys]\n"
               "                configure the data source if it exists, else add it (DBQ=DATABASE needed then)\n"
               "  unset NAME KEY ... [--user|--system]\n"
               "                clear keys (Description, OpenMode, TranslationDLL, TranslationOption,\n"
               "                ReplicationSystem, KxTranslate): the setup library keeps each, empty\n"
               "  rename OLD NEW [--user|--system]\n"
               "                the data source under a new name with every key; refused when a key would be lost\n"
               "                (a new name in other letter case alone goes through the name OLD~rename);\n"
               "                a rename killed half way is finished by the next kelodbc command\n"
               "  remove NAME [--user|--system]          (or remove DSN=NAME)\n"
               "                also an orphan: a data source of this driver whose driver entry is gone\n"
               "  test NAME [--user|--system]\n"
               "                connect through the ODBC Driver Manager as the setup dialog's Test button does\n"
               "  run [--check] FILE\n"
               "                the requests of FILE (- for standard input; UTF-8, or text of the ANSI code page),\n"
               "                one a line as typed after kelodbc (add, configure, set, unset, rename, remove, test;\n"
               "                # starts a comment). Every line is checked first: if any is refused, none runs and\n"
               "                each is printed as \"line N: ok\" or \"line N: refused: why\" (exit 1). Then prints\n"
               "                \"line N: exit K: ...\" for each and exits 1 if any request failed. --check only checks\n"
               "  list [--user|--system] [--driver NAME] [--format text|json|tsv]\n"
               "                every data source: name, scope (the installer's list it is in), driver and state\n"
               "                (installed, or orphan when its driver entry is gone)\n"
               "  show NAME [--user|--system] [--format text|json|tsv]\n"
               "                one data source and every key stored for it\n"
               "\n"
               "The driver entry:\n"
               "  register [--setup PATH] [--driver PATH]\n"
               "                register the driver; prints the entry and its usage count\n"
               "                Setup: PATH, or kelsetup.dll beside this program; it must exist\n"
               "                Driver: PATH, or the driver library kelodbc.dll in the bin folder of the Kel engine\n"
               "                installation found through its install information (InstallDir of\n"
               "                SOFTWARE\\Morvex\\Kel\\InstallInfo\\Client, then Workgroup, then Server; HKLM before HKCU),\n"
               "                or the bare name kelodbc.dll when no installation is recorded. Here that is:\n"
               "                  ") +
           DefaultDriverPathHere() +
           "\n"
           "                A warning says when no file is there yet.\n"
           "  unregister    lower the usage count; the entry goes when it reaches 0 (says which happened)\n"
           "  drivers [--format text|json|tsv]\n"
           "                every installed ODBC driver with its usage count, driver and setup libraries\n"
           "  --version     the version of kelodbc\n"
           "  --help        this text\n"
           "\n"
           "Attributes: one KEY=VALUE an argument; a value may hold ';'. Several in one argument only with braced\n"
           "values, as in an ODBC connection string: \"DSN={Payroll};DBQ={DEMODATA};Description={a;b}\".\n"
           "Keys the setup library reads: DSN, Description, DBQ, OpenMode (0, -1, 1, -4), TranslationDLL,\n"
           "TranslationOption, ReplicationSystem, KxTranslate (Auto or empty). Another key is refused, with the\n"
           "nearest it reads (\"OpenMod: did you mean OpenMode?\"), unless --keep-unknown-keys stores it as given;\n"
           "Driver is refused (the setup library ignores it). A request the setup library would store otherwise\n"
           "than asked is refused before it is made, with the rule: a value longer than 512 bytes, a key longer\n"
           "than 17 bytes, a key given twice, an OpenMode or KxTranslate it does not know, a value holding ;KEY=\n"
           "for a key it reads, a name with a blank at either end, a control character or \\. After each change\n"
           "the data source is read back: success is reported only when it is stored as asked.\n"
           "Arguments are read as Unicode and a request is made through SQLConfigDataSourceW: a value the ANSI code\n"
           "page cannot hold is warned about (the key and the character), and the setup library refuses it.\n"
           "\n"
           "kelodbc is 32-bit, as the driver is: on 64-bit Windows it works on the 32-bit ODBC lists, those of\n"
           "%WINDIR%\\SysWOW64\\odbcad32.exe.\n"
           "\n"
           "Exit status:\n"
           "  0  done\n"
           "  1  the request failed or was refused: the reasons are printed (run: a line refused, or any failed)\n"
           "  2  usage error (also: a --setup file that does not exist, a request file that cannot be read)\n"
           "  3  no such data source (configure, remove, rename, unset, test, show), or the driver is not\n"
           "     registered (unregister)\n"
           "  4  add: the data source exists already (give --force to replace it); rename: the new name exists\n"
           "  5  --gui: the dialog was cancelled; nothing was changed\n";
}

// Whether the command reads the data sources only: it goes on when a rename left in force could not be finished.
bool ReadsOnly(Verb verb) { return verb == Verb::List || verb == Verb::Show || verb == Verb::Test; }

// Whether the command neither reads nor changes data sources, and so leaves a rename left in force as it is.
bool LeavesDataSources(Verb verb) {
    return verb == Verb::Help || verb == Verb::Version || verb == Verb::Register || verb == Verb::Drivers;
}

int Dispatch(const Invocation& given, const NarrowedInvocation& narrowed) {
    const Invocation& invocation = narrowed.invocation;
    switch (invocation.verb) {
        case Verb::Help:
            WriteOut(Usage());
            return kExitOk;
        case Verb::Version:
            WriteOut(std::string("kelodbc ") + KEL_VERSION_STRING + "\n");
            return kExitOk;
        case Verb::Register:
            // The driver entry keeps its paths in the code page; the warning above names what does not fit.
            if (!narrowed.unheld.empty()) {
                Complain("nothing registered");
                return kExitUsage;
            }
            return RegisterDriver(invocation);
        case Verb::Unregister:
            return UnregisterDriver();
        case Verb::Drivers:
            return PrintDrivers(invocation);
        case Verb::List:
            return PrintList(given);
        case Verb::Show:
            return PrintShow(given);
        case Verb::Add:
        case Verb::Configure:
        case Verb::Set:
        case Verb::Remove:
            return RunRequest(given);
        case Verb::Rename:
            return RunRename(given);
        case Verb::Unset:
            return RunUnset(given);
        case Verb::Test:
            return RunConnectionTest(given);
        case Verb::Run:
            return RunRequestFile(given.requestFile, given.checkOnly, Dispatch);
    }
    return kExitUsage;
}

}  // namespace

// The arguments as Unicode, so that text the ANSI code page cannot hold reaches the wide entry point as it was typed.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(WideToUtf8(argv[i]));
    // UTF-8 read byte by byte finds '=', ';', '{' and '}' where they are: no byte of a longer character is ASCII.
    const ParsedCommandLine parsed = ParseCommandLine(args, kel::SingleByteCodePage(CP_UTF8));
    if (!parsed.ok) {
        ComplainUtf8(parsed.error);
        WriteErr(args.empty() ? "\n" + Usage()
                              : std::string("Run \"kelodbc --help\" for the commands and their options.\n"));
        return kExitUsage;
    }
    const NarrowedInvocation narrowed = NarrowInvocation(parsed.invocation, kel::EncodeInProcessCodePage);
    for (const auto& warning : UnheldWarnings(narrowed, GetACP())) WarnUtf8(warning);
    if (!RecordPostedErrors()) Warn("cannot record what the setup library posts: failure reasons may be missing");
    // Every command that sees the data sources sees them whole: a rename a killed kelodbc left half made is finished
    // first.
    const Verb verb = parsed.invocation.verb;
    if (!LeavesDataSources(verb) && !FinishInterruptedRename() && !ReadsOnly(verb)) return kExitFailed;
    return Dispatch(parsed.invocation, narrowed);
}
