// Shell runs SQL statements and dot-commands on one session and writes
// their results, timings and diagnostics. Input comes from the terminal
// (interactive: a failure is reported and the shell goes on), or from
// scripts, -c text and piped input (batch: the first failure stops the run).
#pragma once

#include "odbcsession.h"
#include "resultprinter.h"

#include <istream>
#include <ostream>
#include <string>

struct ShellOptions {
    OutputMode Mode = OutputMode::Table;
    bool Timer = false;
    bool ShowProgress = false;  // the output is a terminal
};

class Shell {
public:
    Shell(OdbcSession& session, const ShellOptions& options, std::ostream& out, std::ostream& err);

    // Each answers false when a statement or command failed.
    bool runText(const std::string& text);
    bool runFile(const std::string& path);
    bool runStream(std::istream& in, bool interactive);

    bool isQuitRequested() const { return QuitRequested; }

private:
    bool runUnit(const std::string& unit);
    bool runStatement(const std::string& sql);
    bool runCommand(const std::string& command);

    void showTables();
    void showSchema(const std::string& table);
    void showPlan(const std::string& sql);
    void showHelp();
    bool setMode(const std::string& mode);
    bool setTimer(const std::string& value);

    void reportError(const OdbcError& error);
    void reportWarnings(const std::vector<OdbcDiagnostic>& warnings);

    OdbcSession& Session;
    ShellOptions Options;
    std::ostream& Out;
    std::ostream& Err;
    bool Interactive = false;
    bool QuitRequested = false;
};
