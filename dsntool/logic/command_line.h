// The tool's command line: verbs, their options and attributes, and one usage error that names what is wrong.
#pragma once

#include <string>
#include <vector>

#include "dsntool/logic/attribute_args.h"

namespace kelodbc {

enum class Verb {
    Help,
    Version,
    Register,
    Unregister,
    Drivers,
    Add,
    Configure,
    Set,
    Remove,
    Rename,
    Unset,
    Test,
    List,
    Show,
    Run
};
enum class Format { Text, Json, Tsv };
enum class Scope { Any, User, System };

struct Invocation {
    Verb verb = Verb::Help;
    Scope scope = Scope::Any;  // --user / --system; requests that need one take user for Any
    bool gui = false;
    bool force = false;
    bool keepUnknownKeys = false;  // add, configure, set: keys the setup library does not read are stored as given
    bool checkOnly = false;        // run --check: every line checked, none run
    Format format = Format::Text;
    std::string setupPath;          // register --setup; empty: the default
    std::string driverPath;         // register --driver; empty: the default
    std::string driverFilter;       // list --driver
    std::string name;               // the data source of remove, show, rename, unset and test
    std::string newName;            // rename's new name
    std::vector<std::string> keys;  // unset's keys
    std::string requestFile;        // run's file of requests; "-" for standard input
    std::vector<Attribute> attributes;
};

struct ParsedCommandLine {
    bool ok = false;
    Invocation invocation;
    std::string error;  // a usage error: what is missing or wrong
};

// Whether the verb changes a data source through the setup library (the verbs run takes).
bool ChangesDataSource(Verb verb);

// args excludes the program name; narrow text in codePage.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args, const kel::CodePage& codePage);

}  // namespace kelodbc
