/*
 * Cuts input into units and runs each as a SQL statement or a dot-command. Text, files and the
 * terminal all go through runStream, whose splitter yields the units, and then runUnit, which
 * picks runCommand or runStatement and turns an OdbcError into a printed report and false. A .read
 * command enters runStream again through runFile, so streams nest, while Options and QuitRequested
 * are shared by all levels: a .mode in a script stays in force after it, and a .quit there ends
 * the outer streams as well.
 */
#include "shell.h"

#include "lineinput.h"
#include "progressindicator.h"
#include "statementsplitter.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <sstream>

namespace {

const char* const HELP_TEXT =
    "SQL statements end with \";\" and may span several lines.\n"
    ".tables              list the tables\n"
    ".schema [TABLE]      columns and indexes of one table or of every table\n"
    ".plan SQL            the optimized plan of a statement, without running it\n"
    ".mode table|csv|tsv  how result sets are written\n"
    ".timer on|off        show the time each statement takes\n"
    ".read FILE           run the statements of a file\n"
    ".help                this text\n"
    ".quit                leave the shell\n";

// Splits a dot-command into its name and the rest of the line.
std::pair<std::string, std::string> splitCommand(const std::string& command) {
    size_t space = command.find_first_of(" \t");
    if (space == std::string::npos)
        return {command, ""};
    size_t rest = command.find_first_not_of(" \t", space);
    std::string argument = rest == std::string::npos ? "" : command.substr(rest);
    // A closing ";" is not part of the argument: ".plan SELECT 1;" yields "SELECT 1".
    while (!argument.empty() && (argument.back() == ';' || argument.back() == ' '))
        argument.pop_back();
    return {command.substr(0, space), argument};
}

// Only the types whose declaration carries a length or a precision show it.
bool isSized(SQLSMALLINT dataType) {
    switch (dataType) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_WCHAR: case SQL_WVARCHAR:
    case SQL_BINARY: case SQL_VARBINARY: case SQL_NUMERIC: case SQL_DECIMAL:
        return true;
    default:
        return false;
    }
}

std::string describeType(const OdbcColumnInfo& column) {
    std::ostringstream type;
    type << column.TypeName;
    // A DECIMAL of size 10 and scale 2 becomes DECIMAL(10,2); with scale 0 or none it is
    // DECIMAL(10). An INTEGER gets no parentheses whatever its size.
    if (isSized(column.DataType) && column.Size > 0) {
        type << '(' << column.Size;
        if (column.Scale && *column.Scale > 0)
            type << ',' << *column.Scale;
        type << ')';
    }
    return type.str();
}

std::string joinNames(const std::vector<std::string>& names) {
    std::string joined;
    for (const auto& name : names)
        joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

std::string describeRowCount(SQLLEN count) {
    return count == 1 ? "1 row" : std::to_string(count) + " rows";
}

}  // namespace

Shell::Shell(OdbcSession& session, const ShellOptions& options, std::ostream& out, std::ostream& err)
    : Session(session), Options(options), Out(out), Err(err) {}

bool Shell::runText(const std::string& text) {
    std::istringstream in(text);
    return runStream(in, false);
}

bool Shell::runFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        Err << "Error: cannot open " << path << "\n";
        return false;
    }
    return runStream(in, false);
}

bool Shell::runStream(std::istream& in, bool interactive) {
    bool wasInteractive = Interactive;
    Interactive = interactive;
    LineInput input(in, interactive);
    StatementSplitter splitter;
    bool ok = true;
    // Answers whether reading should go on. Only a failure in batch mode clears ok, so .quit stops
    // the stream without making it count as failed.
    auto runUnits = [&](const std::vector<std::string>& units) {
        for (const auto& unit : units) {
            input.remember(unit);
            // At the terminal a failure has been reported and the user goes on.
            if (!runUnit(unit) && !interactive) {
                ok = false;
                return false;
            }
            // Also set when a file run by .read contained .quit; whatever follows in this stream
            // is then not run.
            if (QuitRequested)
                return false;
        }
        return true;
    };
    bool goOn = true;
    while (goOn) {
        auto line = input.readLine(splitter.isPending() ? "   ...> " : "flatsql> ");
        if (!line)
            break;
        goOn = runUnits(splitter.addLine(*line));
    }
    // Text left without a closing ";" is still run at the end of the input, but not after a
    // failure or .quit has stopped the loop.
    if (goOn)
        if (auto rest = splitter.takeRest())
            runUnits({*rest});
    if (interactive)
        Out << "\n";
    Interactive = wasInteractive;
    return ok;
}

bool Shell::runUnit(const std::string& unit) {
    try {
        return StatementSplitter::isDotCommand(unit) ? runCommand(unit) : runStatement(unit);
    } catch (const OdbcError& error) {
        reportError(error);
        return false;
    }
}

bool Shell::runStatement(const std::string& sql) {
    auto start = std::chrono::steady_clock::now();
    // A new printer for each statement picks up the current mode and starts with no rows counted
    // or held.
    ResultPrinter printer(Out, Options.Mode);
    OdbcResult result;
    {
        // Rows of the streaming modes show the progress themselves.
        ProgressIndicator progress(stderr, Options.ShowProgress && Options.Mode == OutputMode::Table);
        // Leaving this block joins the progress thread and erases its line before finish writes
        // the table. The same happens when execute throws; a table's held rows are then dropped
        // unprinted, while CSV or TSV rows already written stay.
        result = Session.execute(sql, printer);
    }
    size_t rows = printer.finish();
    reportWarnings(result.Warnings);
    if (result.HasResultSet) {
        // In CSV and TSV a count line would read as one more record, so only a table gets it.
        if (Options.Mode == OutputMode::Table)
            Out << "(" << describeRowCount(static_cast<SQLLEN>(rows)) << ")\n";
    } else if (result.RowCount >= 0) {
        // Reached only for a count of 0 or more; the default of -1 prints nothing.
        Out << describeRowCount(result.RowCount) << " changed\n";
    }
    if (Options.Timer) {
        // Covers fetching and also the formatting and writing of a table, since finish has already
        // run.
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        Out << "Time: " << std::fixed << std::setprecision(3) << elapsed.count() << " s\n";
        Out.unsetf(std::ios::floatfield);
    }
    Out.flush();
    return true;
}

bool Shell::runCommand(const std::string& command) {
    auto [name, argument] = splitCommand(command);
    if (name == ".tables") {
        showTables();
    } else if (name == ".schema") {
        showSchema(argument);
    } else if (name == ".plan" && !argument.empty()) {
        showPlan(argument);
    } else if (name == ".mode") {
        return setMode(argument);
    } else if (name == ".timer") {
        return setTimer(argument);
    } else if (name == ".read" && !argument.empty()) {
        // The file runs in batch mode, so its first failure makes this command fail. At the
        // terminal the shell then goes on; in a script the outer run stops too.
        return runFile(argument);
    } else if (name == ".help") {
        showHelp();
    } else if (name == ".quit" || name == ".exit") {
        QuitRequested = true;
    } else {
        // A .plan or .read without an argument ends up here as well, because its condition above
        // also asks for one.
        Err << "Error: unknown command or missing argument: " << command << " (.help lists the commands)\n";
        return false;
    }
    return true;
}

void Shell::showTables() {
    for (const auto& table : Session.getTableNames())
        Out << table << "\n";
}

void Shell::showSchema(const std::string& table) {
    std::vector<std::string> tables = table.empty() ? Session.getTableNames() : std::vector<std::string>{table};
    for (const auto& name : tables) {
        auto columns = Session.getColumns(name);
        if (columns.empty()) {
            Err << "Error: no table " << name << "\n";
            continue;
        }
        Out << "CREATE TABLE " << name << " (\n";
        for (size_t i = 0; i < columns.size(); ++i)
            Out << "  " << columns[i].Name << " " << describeType(columns[i])
                << (columns[i].Nullable ? "" : " NOT NULL") << (i + 1 < columns.size() ? ",\n" : "\n");
        Out << ");\n";
        for (const auto& index : Session.getIndexes(name))
            Out << "CREATE " << (index.Unique ? "UNIQUE " : "") << "INDEX " << index.Name << " ON " << name << " ("
                << joinNames(index.Columns) << ");\n";
    }
}

void Shell::showPlan(const std::string& sql) {
    std::string plan = Session.getPlan(sql);
    Out << plan;
    // Ends the plan's last line when the driver's text does not, so that later output starts on a
    // line of its own; an empty plan writes nothing.
    if (!plan.empty() && plan.back() != '\n')
        Out << "\n";
}

void Shell::showHelp() { Out << HELP_TEXT; }

// Changes the shell's own copy of the options, so it takes effect with the next statement and
// leaves the caller's options untouched.
bool Shell::setMode(const std::string& mode) {
    if (mode == "table")
        Options.Mode = OutputMode::Table;
    else if (mode == "csv")
        Options.Mode = OutputMode::Csv;
    else if (mode == "tsv")
        Options.Mode = OutputMode::Tsv;
    else {
        Err << "Error: .mode takes table, csv or tsv\n";
        return false;
    }
    return true;
}

bool Shell::setTimer(const std::string& value) {
    // Anything else, an empty argument included, is refused and leaves the timer as it was.
    if (value != "on" && value != "off") {
        Err << "Error: .timer takes on or off\n";
        return false;
    }
    Options.Timer = value == "on";
    return true;
}

void Shell::reportError(const OdbcError& error) {
    for (const auto& diagnostic : error.getDiagnostics())
        Err << "Error: SQLSTATE " << diagnostic.State << " (native " << diagnostic.Native << "): " << diagnostic.Message
            << "\n";
}

void Shell::reportWarnings(const std::vector<OdbcDiagnostic>& warnings) {
    for (const auto& warning : warnings)
        Err << "Warning: SQLSTATE " << warning.State << " (native " << warning.Native << "): " << warning.Message
            << "\n";
}
