// flatsql: an interactive SQL shell and batch runner over any ODBC data
// source, which it reaches through the driver manager.
//   flatsql [-csv | -tsv] [-timer] [-readonly] [-c SQL]... TARGET [FILE...]
// TARGET is a connection string (it holds "="), a directory of tables
// (opened through the data source "flatdbase" with that directory as its
// database), or the name of a data source.
#include "odbcsession.h"
#include "shell.h"

#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

const char* const USAGE =
    "usage: flatsql [-csv | -tsv] [-timer] [-readonly] [-c SQL]... TARGET [FILE...]\n"
    "  TARGET   a data source name, a connection string (\"DSN=x;CodePage=1252\"),\n"
    "           or a directory of tables (opened through the data source flatdbase)\n"
    "  FILE     scripts to run in order; without -c or files, statements are\n"
    "           read from the terminal, or from standard input when it is not one\n"
    "  -c SQL   run SQL (statements and dot-commands) and exit\n"
    "  -csv, -tsv  write result sets as CSV or TSV instead of a table\n"
    "  -timer   show the time each statement takes\n"
    "  -readonly  open the connection read only: every change is refused\n";

// The data source through which a bare directory is opened.
const char* const DIRECTORY_DATA_SOURCE = "flatdbase";

struct Arguments {
    ShellOptions Options;
    bool ReadOnly = false;
    std::vector<std::string> Commands;
    std::string Target;
    std::vector<std::string> Files;
};

bool parseArguments(int argc, char** argv, Arguments& arguments) {
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "-csv")
            arguments.Options.Mode = OutputMode::Csv;
        else if (argument == "-tsv")
            arguments.Options.Mode = OutputMode::Tsv;
        else if (argument == "-timer")
            arguments.Options.Timer = true;
        else if (argument == "-readonly")
            arguments.ReadOnly = true;
        else if (argument == "-c" && i + 1 < argc)
            arguments.Commands.push_back(argv[++i]);
        else if (argument == "-h" || argument == "-help" || argument == "--help")
            return false;
        else if (argument.size() > 1 && argument[0] == '-')
            return false;
        else if (arguments.Target.empty())
            arguments.Target = argument;
        else
            arguments.Files.push_back(argument);
    }
    return !arguments.Target.empty();
}

// The connection string for a target; a directory goes inside braces so
// that no character of its name can add keys to the string.
std::string makeConnectionString(const std::string& target) {
    if (target.find('=') != std::string::npos)
        return target;
    std::error_code error;
    if (std::filesystem::is_directory(target, error)) {
        std::string directory = std::filesystem::absolute(target).lexically_normal().string();
        if (directory.find('}') != std::string::npos)
            throw std::invalid_argument("a directory whose name holds \"}\" cannot be opened by name: " + directory);
        return std::string("DSN=") + DIRECTORY_DATA_SOURCE + ";Database={" + directory + "}";
    }
    return "DSN=" + target;
}

// Column widths are counted in terminal cells of UTF-8 text whatever the
// user's locale says about the language.
void useUtf8Characters() {
    std::setlocale(LC_ALL, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
}

}  // namespace

int main(int argc, char** argv) {
    useUtf8Characters();
    Arguments arguments;
    if (!parseArguments(argc, argv, arguments)) {
        std::cerr << USAGE;
        return 2;
    }
    arguments.Options.ShowProgress = isatty(STDOUT_FILENO) && isatty(STDERR_FILENO);
    try {
        OdbcSession session;
        session.connect(makeConnectionString(arguments.Target));
        if (arguments.ReadOnly)
            session.setReadOnly();
        Shell shell(session, arguments.Options, std::cout, std::cerr);
        bool ok = true;
        for (const auto& command : arguments.Commands)
            if (ok && !shell.isQuitRequested())
                ok = shell.runText(command);
        for (const auto& file : arguments.Files)
            if (ok && !shell.isQuitRequested())
                ok = shell.runFile(file);
        if (arguments.Commands.empty() && arguments.Files.empty())
            ok = shell.runStream(std::cin, isatty(STDIN_FILENO));
        return ok ? 0 : 1;
    } catch (const OdbcError& error) {
        for (const auto& diagnostic : error.getDiagnostics())
            std::cerr << "Error: SQLSTATE " << diagnostic.State << " (native " << diagnostic.Native
                      << "): " << diagnostic.Message << "\n";
    } catch (const std::exception& error) {
        std::cerr << "Error: " << error.what() << "\n";
    }
    return 1;
}
