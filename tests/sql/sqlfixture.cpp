// sqlfixture: creates dBASE tables in a directory from a short text
// description, through the driver's own table-creation call and its
// cursors, so that SQL scripts and the samples have tables before the
// engine can create and fill them itself.
//
//   sqlfixture <directory> [<description file>]    (standard input without a file)
//
// A description holds records separated by blank lines; "#" lines are
// comments. A record is
//   fixture <table> <field> ...             then rows  v1|v2|...  (NULL for a null value)
//   fixture <table> <field> ... generate <n>
// where among the fields ndx=<name>:<expression> gives the table an index
// <name>.ndx over the key expression (no blanks in it), listed in the
// table's .inf file in the order written and kept as the rows go in; a
// field is <name>:<type><width>[.<decimals>], the types C, N, F, D,
// L, M (the width may be left out for D, L and M). Values are given as
// text: dates YYYY-MM-DD, logicals T or F. A table with a memo field is
// written as version 0x83, any other as 0x03, both in code page 1252.
//
// Generated rows are numbered i = 1..n; the value of field k (from 0) is
//   N, F  the integer part (i * (2k + 1)) mod 10^(width - decimals - 1)
//         and as decimals the last digits of i (i mod 10^decimals)
//   C     "r<i>" cut to the width
//   D     2000-01-01 plus (i * (k + 1)) mod 10000 days
//   L     T when i + k is odd, otherwise F
//   M     "memo <i>"
// so that a script can compute what a query over them returns.
#include "baseenv.h"
#include "dbaseconn.h"
#include "dbasefile.h"
#include "dbaseinf.h"
#include "dbasekeyexpr.h"
#include "dbasendx.h"
#include "flatcurs.h"
#include "flatdatavalue.h"
#include "uterror.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

BaseConnection* baseCreateConnection(BaseEnv* env) { return new DbaseConnection(env); }

namespace {

struct FixtureIndex {
    std::string Name;
    std::string Expression;
};

struct FixtureTable {
    std::string Name;
    std::vector<FixtureIndex> Indexes;
    DbaseTableDefinition Definition;
    bool Generated = false;
    unsigned long RowCount = 0;
    std::vector<std::string> Rows;
    int Line = 0;
};

bool fail(int line, const std::string& what) {
    std::cerr << "sqlfixture: line " << line << ": " << what << "\n";
    return false;
}

std::string lastDiagnostic() {
    UtErrorList* list = UtErrorKeeper::getErrorList();
    const UtError* error = list ? list->getLast() : nullptr;
    return error ? error->getText() : "no diagnostic";
}

// <name>:<type><width>[.<decimals>]
bool parseField(const std::string& word, DbaseFieldDefinition* field) {
    const size_t colon = word.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= word.size())
        return false;
    field->Name = word.substr(0, colon);
    field->Type = char(std::toupper(static_cast<unsigned char>(word[colon + 1])));
    if (!std::strchr("CNFDLM", field->Type))
        return false;
    const std::string size = word.substr(colon + 2);
    if (size.empty()) {
        field->Length = field->Type == 'D' ? 8 : field->Type == 'L' ? 1 : field->Type == 'M' ? 10 : 0;
        return field->Length != 0;
    }
    char* end = nullptr;
    const unsigned long width = std::strtoul(size.c_str(), &end, 10);
    unsigned long decimals = 0;
    if (*end == '.')
        decimals = std::strtoul(end + 1, &end, 10);
    if (*end || width == 0 || width > 254 || decimals >= width)
        return false;
    field->Length = U16(width);
    field->Decimals = U8(decimals);
    return true;
}

bool parseHeader(const std::string& line, int lineNumber, FixtureTable* table) {
    std::istringstream words(line);
    std::string word;
    words >> word >> table->Name;
    if (table->Name.empty())
        return fail(lineNumber, "a fixture names its table");
    table->Line = lineNumber;
    while (words >> word) {
        if (word == "generate") {
            if (!(words >> table->RowCount) || (words >> word))
                return fail(lineNumber, "generate takes the number of rows, last");
            table->Generated = true;
            break;
        }
        if (word.compare(0, 4, "ndx=") == 0) {
            const size_t colon = word.find(':');
            if (colon == std::string::npos || colon == 4 || colon + 1 == word.size())
                return fail(lineNumber, "not an index ndx=<name>:<expression>: " + word);
            table->Indexes.push_back({word.substr(4, colon - 4), word.substr(colon + 1)});
            continue;
        }
        DbaseFieldDefinition field;
        if (!parseField(word, &field))
            return fail(lineNumber, "not a field <name>:<type><width>[.<decimals>]: " + word);
        table->Definition.Fields.push_back(field);
    }
    if (table->Definition.Fields.empty())
        return fail(lineNumber, "a fixture has at least one field");
    bool memo = false;
    for (const DbaseFieldDefinition& field : table->Definition.Fields)
        memo = memo || field.Type == 'M';
    table->Definition.Version = memo ? 0x83 : 0x03;
    table->Definition.LanguageDriver = 0x03;  // code page 1252
    return true;
}

std::vector<std::string> splitRow(const std::string& row) {
    std::vector<std::string> values;
    size_t start = 0;
    for (size_t bar; (bar = row.find('|', start)) != std::string::npos; start = bar + 1)
        values.push_back(row.substr(start, bar - start));
    values.push_back(row.substr(start));
    return values;
}

unsigned long power10(unsigned int exponent) {
    unsigned long value = 1;
    while (exponent--)
        value *= 10;
    return value;
}

// The civil date days after 2000-01-01.
std::string dateAfter2000(long days) {
    // Counted from 0000-03-01, so that a leap day ends its year.
    const long z = days + 730425;
    const long era = z / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    const long day = doy - (153 * mp + 2) / 5 + 1;
    const long month = mp < 10 ? mp + 3 : mp - 9;
    const long year = yoe + era * 400 + (month <= 2);
    char text[64];
    std::snprintf(text, sizeof text, "%04ld-%02ld-%02ld", year, month, day);
    return text;
}

std::string generatedValue(const DbaseFieldDefinition& field, unsigned long i, unsigned int k) {
    switch (field.Type) {
    case 'N':
    case 'F': {
        const unsigned int integerDigits = field.Length - field.Decimals - 1;
        std::string text = std::to_string((i * (2 * k + 1)) % power10(integerDigits));
        if (field.Decimals) {
            char fraction[300];
            std::snprintf(fraction, sizeof fraction, ".%0*lu", int(field.Decimals), i % power10(field.Decimals));
            text += fraction;
        }
        return text;
    }
    case 'C':
        return ("r" + std::to_string(i)).substr(0, field.Length);
    case 'D':
        return dateAfter2000(long((i * (k + 1)) % 10000));
    case 'L':
        return (i + k) % 2 ? "T" : "F";
    default:
        return "memo " + std::to_string(i);
    }
}

// Stores values (null: "NULL") as the record being built; false with the
// driver's diagnostic when a field refuses its value.
bool setRecord(FlatCursor* cursor, const std::vector<std::string>& values, std::string* error) {
    for (size_t field = 0; field < values.size(); ++field) {
        FlatDataValue cell;
        if (values[field] != "NULL") {
            void* copy = std::malloc(values[field].size() + 1);
            std::memcpy(copy, values[field].data(), values[field].size());
            cell.setValueBuffer(copy, true);
            cell.setValueLength(U32(values[field].size()));
            cell.setFormat(INTERNAL_TYPE_STRING);
        }
        if (cursor->updateField(U16(field), &cell) != UTSUCCESS) {
            *error = "field " + std::to_string(field + 1) + " (" + values[field] + "): " + lastDiagnostic();
            cursor->abortRecordModification();
            return false;
        }
    }
    return true;
}

bool insertRow(FlatCursor* cursor, const std::vector<std::string>& values, std::string* error) {
    if (cursor->prepareForInsert() != UTSUCCESS) {
        *error = lastDiagnostic();
        return false;
    }
    if (!setRecord(cursor, values, error))
        return false;
    if (cursor->insertRecord() != UTSUCCESS) {
        *error = lastDiagnostic();
        return false;
    }
    return true;
}

bool fillTable(DbaseConnection* connection, const FixtureTable& table) {
    FlatCursor* opened = nullptr;
    const U8* none = reinterpret_cast<const U8*>("");
    if (connection->openCursor(&opened, none, none, reinterpret_cast<const U8*>(table.Name.c_str()),
                               nullptr, nullptr) != UTSUCCESS)
        return fail(table.Line, "cannot open " + table.Name + ": " + lastDiagnostic());
    std::unique_ptr<FlatCursor> cursor(opened);
    const size_t fields = table.Definition.Fields.size();
    std::vector<std::string> values(fields);
    std::string error;
    if (table.Generated) {
        for (unsigned long i = 1; i <= table.RowCount; ++i) {
            for (size_t k = 0; k < fields; ++k)
                values[k] = generatedValue(table.Definition.Fields[k], i, unsigned(k));
            if (!insertRow(cursor.get(), values, &error))
                return fail(table.Line, "row " + std::to_string(i) + ": " + error);
        }
        return true;
    }
    for (size_t row = 0; row < table.Rows.size(); ++row) {
        values = splitRow(table.Rows[row]);
        const int line = table.Line + 1 + int(row);
        if (values.size() != fields)
            return fail(line, std::to_string(values.size()) + " values for " + std::to_string(fields) + " fields");
        if (!insertRow(cursor.get(), values, &error))
            return fail(line, error);
    }
    return true;
}

// Empty indexes, named in the .inf file before any row goes in, so that the
// driver's cursor fills them as it inserts.
bool makeIndexes(const std::string& directory, const std::string& path, const FixtureTable& table) {
    if (table.Indexes.empty())
        return true;
    DbaseTableFile file;
    if (file.open(path.c_str(), true) != UTSUCCESS)
        return fail(table.Line, "cannot open " + path + ": " + lastDiagnostic());
    DbaseInfContents contents;
    for (const FixtureIndex& index : table.Indexes) {
        const std::string fileName = index.Name + ".ndx";
        const std::string ndx = directory + "/" + fileName;
        DbaseKeyExpr expr;
        if (expr.compile(index.Expression.c_str(), file.getFields(), ndx.c_str(), file.getFlavor()) !=
                UTSUCCESS ||
            DbaseNdxFile::create(ndx.c_str(), index.Expression.c_str(), expr.isNumeric(),
                                 expr.isNumeric() ? DBASE_NDX_NUMERIC_KEY : expr.getLength(),
                                 false) != UTSUCCESS)
            return fail(table.Line, "cannot make index " + index.Name + ": " + lastDiagnostic());
        contents.Indexes.push_back({fileName, false});
    }
    const std::string inf = directory + "/" + table.Name + ".inf";
    if (DbaseInfFile::write(inf.c_str(), contents) != UTSUCCESS)
        return fail(table.Line, "cannot write " + inf + ": " + lastDiagnostic());
    return true;
}

bool makeTable(DbaseConnection* connection, const std::string& directory, const FixtureTable& table) {
    if (table.Name.find('/') != std::string::npos)
        return fail(table.Line, "a table name is not a path: " + table.Name);
    const std::string path = directory + "/" + table.Name + ".dbf";
    if (DbaseTableFile::create(path.c_str(), table.Definition) != UTSUCCESS)
        return fail(table.Line, "cannot create " + path + ": " + lastDiagnostic());
    return makeIndexes(directory, path, table) && fillTable(connection, table);
}

bool readDescription(std::istream& in, std::vector<FixtureTable>* tables) {
    std::string line;
    int lineNumber = 0;
    FixtureTable* current = nullptr;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty()) {
            current = nullptr;
        } else if (line[0] == '#') {
            continue;
        } else if (!current) {
            if (line.compare(0, 8, "fixture ") != 0)
                return fail(lineNumber, "a record starts with \"fixture\"");
            current = &tables->emplace_back();
            if (!parseHeader(line, lineNumber, current))
                return false;
        } else if (current->Generated) {
            return fail(lineNumber, "a generated table takes no rows");
        } else {
            current->Rows.push_back(line);
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: sqlfixture <directory> [<description file>]\n";
        return 2;
    }
    std::vector<FixtureTable> tables;
    bool read;
    if (argc == 3) {
        std::ifstream file(argv[2]);
        if (!file) {
            std::cerr << "sqlfixture: cannot read " << argv[2] << "\n";
            return 1;
        }
        read = readDescription(file, &tables);
    } else {
        read = readDescription(std::cin, &tables);
    }
    if (!read)
        return 1;

    BaseEnv env;
    DbaseConnection connection(&env);
    if (connection.connectInit() != UTSUCCESS) {
        std::cerr << "sqlfixture: " << lastDiagnostic() << "\n";
        return 1;
    }
    connection.setCurrentCatalog(argv[1]);
    for (const FixtureTable& table : tables)
        if (!makeTable(&connection, argv[1], table))
            return 1;
    return 0;
}
