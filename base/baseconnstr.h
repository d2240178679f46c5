// BaseConnectString: the settings of one connection attempt, read from an
// SQLDriverConnect connection string and from the data source's entry in
// odbc.ini, and the completed connection string written back.
//
// Guarantees:
// - Keys compare without case; the first occurrence of a key is the one that
//   counts, whether it came from the string or from the data source (the
//   string's pairs always come first, so they win over the data source's).
// - A malformed string fails with 08001 and a message that names the fault
//   and its character offset. The message never repeats any of the text:
//   connection strings carry passwords.
// - compose() gives a string that parses back into the same pairs.
//
// Completion modes of SQLDriverConnect. This driver has no dialog, and none
// of its settings is required (each has a default), so nothing is ever
// asked for:
// - SQL_DRIVER_NOPROMPT connects with what the string and the data source
//   give.
// - SQL_DRIVER_COMPLETE and SQL_DRIVER_COMPLETE_REQUIRED do the same: the
//   string already holds all that is required, which is when those modes
//   connect without asking.
// - SQL_DRIVER_PROMPT would show a dialog seeded with the settings; without
//   one it connects as SQL_DRIVER_COMPLETE does.
// Under every mode a string that names neither a data source (DSN) nor a
// driver (DRIVER) fails with IM007, since no dialog can supply one; any
// other mode value fails with HY110 (checkCompletion).
//
// FILEDSN and SAVEFILE belong to the driver manager: it reads a file data
// source into the string before the driver sees it, and writes the completed
// string into the SAVEFILE file after a successful connection. Both pairs
// stay in getPairs() when the driver manager passes them on; compose()
// leaves SAVEFILE out, so that a completed string used again does not
// rewrite the file.
#pragma once

#include "utobject.h"

#include <sql.h>
#include <sqlext.h>

#include <string>
#include <utility>
#include <vector>

// Which key names the connection: whichever of DSN and DRIVER comes first
// (a later one is ignored, as for every key given twice).
enum BaseConnectSource : U8 {
    BASE_CONNECT_NONE,
    BASE_CONNECT_DSN,
    BASE_CONNECT_DRIVER,
};

class BaseConnectString {
public:
    // Parses "KEY=value;KEY2={va;l}}ue};...": a value in braces may hold ';',
    // '=' and '{', and "}}" in it stands for '}'; blanks around keys, around
    // unbraced values and around a braced value are dropped; empty pairs are
    // skipped. Malformed text (a key without '=', an empty key, an
    // unterminated brace, a braced value followed by anything but ';' or the
    // end) fails with 08001; the pairs read before the fault are kept.
    UtStatus parse(const std::string& text);

    // Adds the data source's settings from odbc.ini below the pairs already
    // there; keys already present keep their value. An unknown data source
    // fails with IM002.
    UtStatus mergeDataSource(const std::string& dsn);

    // The value of a key (case-insensitive); null if absent.
    const char* find(const char* key) const;
    const std::vector<std::pair<std::string, std::string>>& getPairs() const { return Pairs; }

    BaseConnectSource getSource() const;
    bool hasDataSourceOrDriver() const { return getSource() != BASE_CONNECT_NONE; }
    // The DSN value when DSN names the connection, else null: the data
    // source whose settings mergeDataSource should add.
    const char* getDataSourceName() const;

    // What the connection may do under SQLDriverConnect's completion mode,
    // as described at the top: HY110 for an unknown mode, IM007 when
    // neither a data source nor a driver is named.
    UtStatus checkCompletion(SQLUSMALLINT completion) const;

    // The completed connection string: every pair as KEY=value, separated by
    // ';', DSN or DRIVER (whichever names the connection) first. A value is
    // put in braces, with '}' doubled, when it holds ';', '{', '}', '=' or
    // leading or trailing blanks. Running out of memory throws bad_alloc,
    // which the API call around it turns into HY001.
    std::string compose() const;

private:
    // Adds the pair unless the key is there already.
    void add(std::string key, std::string value);
    // The index of the pair with that key, or Pairs.size().
    size_t indexOf(const char* key) const;

    std::vector<std::pair<std::string, std::string>> Pairs;
};
