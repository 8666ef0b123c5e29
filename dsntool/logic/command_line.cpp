// Command-line parsing: a verb first (or --help / --version), then the options that verb takes, in any order.
#include "dsntool/logic/command_line.h"

#include <set>

namespace kelodbc {
namespace {

// Parses the arguments into an Invocation, guided by a table with one row a verb that says which
// flags, attributes and names it takes. ParseCommandLine looks for a help word, then for
// --version, then picks the row by the first argument and walks the rest once, sorting each into
// option, attribute or name. Checks that need the whole line, such as repeated or required keys,
// come after that walk. The first problem ends the parse through Fail, which returns a fresh
// result holding only the message.
struct VerbRow {
    const char* name;
    Verb verb;
    std::set<std::string> options;  // the flags this verb takes
    bool takesAttributes;
    bool takesName;
};

const std::vector<VerbRow>& Verbs() {
    static const std::vector<VerbRow> rows = {
        {"add", Verb::Add, {"--user", "--system", "--gui", "--force", "--keep-unknown-keys"}, true, false},
        {"configure", Verb::Configure, {"--user", "--system", "--gui", "--keep-unknown-keys"}, true, false},
        {"set", Verb::Set, {"--user", "--system", "--keep-unknown-keys"}, true, false},
        {"remove", Verb::Remove, {"--user", "--system"}, true, true},
        {"rename", Verb::Rename, {"--user", "--system"}, false, true},
        {"unset", Verb::Unset, {"--user", "--system"}, false, true},
        {"test", Verb::Test, {"--user", "--system"}, false, true},
        {"run", Verb::Run, {"--check"}, false, true},
        {"list", Verb::List, {"--user", "--system", "--driver", "--format"}, false, false},
        {"show", Verb::Show, {"--user", "--system", "--format"}, true, true},
        {"register", Verb::Register, {"--setup", "--driver"}, false, false},
        {"unregister", Verb::Unregister, {}, false, false},
        {"drivers", Verb::Drivers, {"--format"}, false, false},
    };
    return rows;
}

// A new option that takes a value must be listed here as well as in its verb's row, or
// "--name=value" is refused.
bool TakesValue(const std::string& option) {
    return option == "--setup" || option == "--driver" || option == "--format";
}

ParsedCommandLine Fail(std::string error) {
    ParsedCommandLine parsed;
    // ok is left at its initial value, which has to be false for callers to see the failure.
    parsed.error = std::move(error);
    return parsed;
}

bool IsHelp(const std::string& a) { return a == "--help" || a == "-h" || a == "/?" || a == "help"; }

}  // namespace

bool ChangesDataSource(Verb verb) {
    return verb == Verb::Add || verb == Verb::Configure || verb == Verb::Set || verb == Verb::Remove ||
           verb == Verb::Rename || verb == Verb::Unset || verb == Verb::Test;
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args, const kel::CodePage& codePage) {
    ParsedCommandLine parsed;
    Invocation& inv = parsed.invocation;
    for (const auto& a : args) {
        if (IsHelp(a)) {
            parsed.ok = true;
            return parsed;
        }
    }
    if (args.empty()) return Fail("no command given");
    if (args[0] == "--version") {
        if (args.size() > 1) return Fail("--version takes nothing after it");
        inv.verb = Verb::Version;
        parsed.ok = true;
        return parsed;
    }
    const VerbRow* row = nullptr;
    for (const auto& r : Verbs()) {
        if (args[0] == r.name) row = &r;
    }
    if (row == nullptr) {
        if (args[0].rfind("-", 0) == 0) return Fail("the command comes first: \"" + args[0] + "\" is not a command");
        return Fail("unknown command \"" + args[0] + "\"");
    }
    inv.verb = row->verb;
    const std::string verb = row->name;

    std::set<std::string> seenOptions;
    std::vector<std::string> names;
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string a = args[i];
        if (a.rfind("--", 0) == 0) {
            std::string value;
            bool hasValue = false;
            const std::size_t equals = a.find('=');
            if (equals != std::string::npos) {
                value = a.substr(equals + 1);
                a = a.substr(0, equals);
                hasValue = true;
            }
            if (row->options.count(a) == 0) return Fail(verb + " does not take the option " + a);
            if (!seenOptions.insert(a).second) return Fail(a + " is given twice");
            if (TakesValue(a)) {
                if (!hasValue) {
                    if (i + 1 >= args.size()) return Fail(a + " needs a value");
                    value = args[++i];
                }
                if (value.empty()) return Fail(a + " needs a value");
            } else if (hasValue) {
                return Fail(a + " takes no value");
            }
            if (a == "--user" || a == "--system") {
                if (inv.scope != Scope::Any) return Fail("--user and --system exclude each other");
                inv.scope = a == "--user" ? Scope::User : Scope::System;
            } else if (a == "--gui") {
                inv.gui = true;
            } else if (a == "--force") {
                inv.force = true;
            } else if (a == "--keep-unknown-keys") {
                inv.keepUnknownKeys = true;
            } else if (a == "--check") {
                inv.checkOnly = true;
            } else if (a == "--format") {
                if (value == "text") inv.format = Format::Text;
                else if (value == "json") inv.format = Format::Json;
                else if (value == "tsv") inv.format = Format::Tsv;
                else return Fail("--format takes text, json or tsv, not \"" + value + "\"");
            } else if (a == "--setup") {
                inv.setupPath = value;
            } else if (a == "--driver") {
                if (inv.verb == Verb::List) inv.driverFilter = value;
                else inv.driverPath = value;
            }
            continue;
        }
        if (a.find('=') != std::string::npos && row->takesAttributes) {
            std::string error;
            if (!ReadAttributeArgument(a, codePage, inv.attributes, error)) return Fail(error);
            continue;
        }
        if (row->takesName && a.find('=') == std::string::npos &&
            (a.rfind("-", 0) != 0 || (inv.verb == Verb::Run && a == "-"))) {
            names.push_back(a);
            continue;
        }
        if (a.rfind("-", 0) == 0) return Fail(verb + " does not take the option " + a);
        return Fail(verb + " takes no argument \"" + a + "\"");
    }

    const Attribute* dsn = FindAttribute(inv.attributes, "DSN");
    if (inv.verb == Verb::Run) {
        if (names.size() != 1) return Fail("run takes one file of requests, or - for standard input (run FILE)");
        inv.requestFile = names[0];
    } else if (inv.verb == Verb::Rename) {
        if (names.size() != 2) return Fail("rename takes the old and the new name (rename OLD NEW)");
        inv.name = names[0];
        inv.newName = names[1];
    } else if (inv.verb == Verb::Unset) {
        if (names.size() < 2) return Fail("unset takes a data source name and the keys to clear (unset NAME KEY...)");
        inv.name = names[0];
        inv.keys.assign(names.begin() + 1, names.end());
    } else if (row->takesName) {
        // remove and show name one data source: NAME or DSN=NAME, and nothing else.
        if (names.size() + (dsn != nullptr ? 1 : 0) > 1) return Fail(verb + " takes one data source name");
        if (inv.attributes.size() > (dsn != nullptr ? 1u : 0u)) {
            return Fail(verb + " takes only a data source name, not " + inv.attributes.back().key + "=");
        }
        inv.name = !names.empty() ? names[0] : dsn != nullptr ? dsn->value : std::string();
        if (inv.name.empty()) return Fail(verb + " needs the name of a data source (" + verb + " NAME)");
        inv.attributes.clear();
    } else if (inv.verb == Verb::Add || inv.verb == Verb::Configure || inv.verb == Verb::Set) {
        if (dsn == nullptr || dsn->value.empty()) return Fail(verb + " needs DSN=NAME");
        if (inv.verb == Verb::Add && !inv.gui) {
            const Attribute* dbq = FindAttribute(inv.attributes, "DBQ");
            if (dbq == nullptr || dbq->value.empty()) return Fail("add needs DBQ=DATABASE (or --gui to choose it)");
        }
        if (inv.verb != Verb::Add && !inv.gui && inv.attributes.size() == 1) {
            return Fail(verb + " needs at least one KEY=VALUE to change besides DSN (or --gui)");
        }
    }
    parsed.ok = true;
    return parsed;
}

}  // namespace kelodbc
