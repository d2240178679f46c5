// The message texts of the whole product, in ascending order of number.
#include "utresourcestring.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

struct MessageText {
    U16 number;
    const char* text;
};

constexpr MessageText MESSAGES[] = {
    {UTMSG_NO_MEMORY, "Out of memory"},
    {UTMSG_INTERNAL, "Internal error"},
    {UTMSG_CANCELLED, "Operation cancelled"},
    {UTMSG_UNTERMINATED_QUOTE, "Quoted text is not terminated"},
    {UTMSG_TOKEN_TOO_LONG, "Token is longer than its buffer"},
    {UTMSG_UNTERMINATED_BRACE, "Brace is not closed"},
    {UTMSG_BAD_VALUE_LIST, "Malformed key=value list"},
    {UTMSG_BAD_HEX_DIGIT, "Invalid hexadecimal digit"},
    {UTMSG_BAD_NUMBER, "Invalid number"},
    {UTMSG_NUMBER_OUT_OF_RANGE, "Number out of range"},
    {UTMSG_BUFFER_TOO_SMALL, "Buffer too small"},
    {UTMSG_UNBALANCED, "Unbalanced parentheses"},
    {UTMSG_UNTERMINATED_COMMENT, "Comment is not closed"},
    {UTMSG_PATH_NOT_FOUND, "Path does not exist"},
    {UTMSG_FILE_OPEN, "Cannot open file"},
    {UTMSG_FILE_READ, "Cannot read file"},
    {UTMSG_FILE_WRITE, "Cannot write file"},
    {UTMSG_FILE_SEEK, "Cannot position in file"},
    {UTMSG_FILE_CLOSE, "Cannot close file"},
    {UTMSG_PATH_TOO_LONG, "Path is too long"},
    {UTMSG_DIR_READ, "Cannot read directory"},
    {UTMSG_TMPFILE_CREATE, "Cannot create temporary file"},
    {UTMSG_TMPFILE_RANGE, "Temporary file access out of range"},
    {UTMSG_PATH_ACCESS, "Cannot examine path"},
    {UTMSG_CLOCK, "Cannot read the system clock"},
    {UTMSG_LOCK, "Cannot enter critical section"},
    {UTMSG_INDEX_RANGE, "Index out of range"},
    {UTMSG_DUPLICATE_KEY, "Duplicate key"},
    {UTMSG_KEY_NOT_FOUND, "Key not found"},
    {UTMSG_SORT_STATE, "Sort operation out of order"},
    {UTMSG_SORT_KEY, "Invalid sort key"},
    {UTMSG_SORT_RECORD, "Invalid sort record length"},
    {UTMSG_NO_CURRENT_ENTRY, "Iterator is not on an entry"},
    {UTMSG_REWRITE_PAST_END, "Rewrite reaches past the text it may change"},

    // Messages of the engine and the ODBC layer. Where the comment over a
    // group says what follows, the code that reports the message appends it
    // (a word, name, path or number) after ": ", further parts after ", ";
    // where several parts follow, the text lists them in order.

    // Statement parsing. 3803: the unexpected word, or the word that was
    // left incomplete, follows.
    {3800, "Syntax error: statement not supported, SELECT expected, or * used with GROUP BY"},
    {3803, "Syntax error: unexpected or missing word near"},
    {3804, "Clause given more than once"},
    // Storage: the database path, which follows.
    {3813, "Database path is not a directory"},
    // DDL: statements the table format does not offer, CREATE TABLE and
    // CREATE INDEX. 3825: the native type name follows; 3826: the limit;
    // 3827: the name.
    {3819, "CREATE TABLE is not supported for this table format"},
    {3820, "Table name expected after CREATE TABLE"},
    {3821, "\"(\" expected before the column definitions"},
    {3825, "No data type is defined for the native type"},
    {3826, "Too many columns, the maximum is"},
    {3827, "Directory or table name too long"},
    {3830, "Index column name expected"},
    {3833, "\"(\" expected before the index columns"},
    {3836, "CREATE INDEX is not allowed inside a transaction on this database"},
    {3839, "CREATE INDEX is not supported for this table format"},
    // Data modification: INSERT and UPDATE. 3853, 3854: the column name
    // follows.
    {3840, "INTO expected after INSERT"},
    {3841, "Table name expected after INSERT INTO"},
    {3842, "\",\" or \")\" expected in the INSERT column list"},
    {3843, "SELECT or VALUES expected, or unclosed parenthesis after the table name"},
    {3844, "\"(\" expected after VALUES"},
    {3845, "VALUES list is not closed by \")\""},
    {3846, "Number of values does not match the number of columns"},
    {3849, "Value does not match the data type of its column"},
    {3850, "Table name expected after UPDATE"},
    {3851, "SET expected, or unclosed parenthesis after the table name"},
    {3852, "Column name expected in SET"},
    {3853, "\"=\" expected after SET column"},
    {3854, "Unbalanced parentheses in the value for column"},
    {3855, "SET list does not pair each column with one value"},
    {3856, "Only a plain column can receive a value"},
    {3857, "SET value does not match the data type of its column"},
    // Statement parsing: clauses the statement does not allow.
    {3858, "FOR UPDATE OF column list is empty"},
    {3859, "GROUP BY or UNION is not allowed here"},
    // Data modification: DELETE.
    {3860, "FROM expected after DELETE"},
    {3861, "Table name expected after DELETE FROM"},
    // Statement parsing.
    {3862, "WHERE CURRENT OF is not allowed here"},
    // Execution: positioned operations.
    {3863, "WHERE CURRENT OF is not possible on the cursor's current row"},
    // Data modification.
    {3865, "Table is read-only"},
    // DDL: DROP TABLE, DROP INDEX and ALTER TABLE. 3891: the column, table
    // and index names follow; 3892: the column and table names; 3893: the
    // name of the rebuilt table; 3897: the table.
    {3870, "Table name expected after DROP TABLE"},
    {3871, "DROP TABLE is not supported for this table format"},
    {3882, "DROP INDEX is not supported for this table format"},
    {3890, "ADD or DROP expected after the table name of ALTER TABLE"},
    {3891, "Column used by an index cannot be dropped (column, table, index)"},
    {3892, "Column already exists in the table (column, table)"},
    {3893, "Rebuilt table could not be closed or renamed, its data is in table"},
    {3894, "The only column of a table cannot be dropped"},
    {3895, "Added column must allow NULL values"},
    {3896, "ALTER TABLE is not supported on this connection"},
    {3897, "A statement that rebuilds the table does not fit its buffer"},
    // Statement parsing: clauses, conditions, column and table names. 3903:
    // the column name or table qualifier follows.
    {3900, "Syntax error in the FROM list, a clause keyword or the select list"},
    {3901, "Condition must be a logical expression"},
    {3902, "Unknown clause keyword"},
    {3903, "Column or table not found"},
    {3905, "Clause is empty"},
    {3909, "Table name expected"},
    // Expressions. The word at fault follows where there is one: 3923: the
    // parameter marker; 3924: the operator, literal or argument; 3928: the
    // ORDER BY item; 3929: the column name.
    {3920, "Unknown function"},
    {3921, "Length or position argument out of range"},
    {3922, "\")\" expected"},
    {3923, "Data type of parameter cannot be determined"},
    {3924, "Operand data types do not match"},
    {3925, "Unknown operator"},
    {3926, "Function argument has the wrong data type"},
    {3927, "Wrong number of function arguments, or \")\" missing"},
    {3928, "ORDER BY column number out of range"},
    {3929, "Column name is ambiguous"},
    {3930, "Malformed expression"},
    {3931, "Operand or value expected"},
    {3932, "Malformed BETWEEN: AND or a bound is missing"},
    {3933, "IIF results must have the same data type"},
    {3934, "\"(\" expected after IN, ANY, ALL, EXISTS or an aggregate function"},
    {3935, "Expression has too many pending operators or is nested too deeply"},
    // Execution: aggregates and grouping.
    {3936, "Aggregate function not allowed here"},
    {3937, "Column numbers are not allowed in GROUP BY"},
    // Expressions: date and time values.
    {3938, "Minute out of range"},
    {3939, "Second out of range"},
    {3940, "Malformed date or time"},
    {3941, "Month out of range"},
    {3942, "Day out of range for the month"},
    {3943, "Hour out of range"},
    // Expressions: size and evaluation, and the length of a sort record
    // (3951).
    {3946, "Expression too large"},
    {3949, "Too many decimal places for the length"},
    {3951, "Sort record exceeds the maximum length"},
    {3952, "Character code out of range"},
    // Execution: grouping, outer joins, unions and sorting. 3980: the
    // column number follows.
    {3970, "GROUP BY item is empty"},
    {3971, "Expression may use only GROUP BY expressions, aggregates and constants"},
    {3975, "HAVING requires GROUP BY"},
    {3976, "COUNT(DISTINCT *) is not allowed"},
    {3977, "Rows of a grouped result cannot be changed"},
    {3978, "Outer join condition cannot contain an aggregate function"},
    {3979, "UNION branches have different numbers of columns"},
    {3980, "UNION column data types are not compatible, column"},
    {3981, "ORDER BY is allowed only after the last SELECT of a UNION"},
    {3982, "Column reference not allowed here"},
    {3983, "FOR UPDATE OF is allowed only after the last SELECT of a UNION"},
    {3991, "ORDER BY item is empty"},
    // Statement parsing: subqueries and closing clauses.
    {3995, "Subquery must return one column"},
    {3996, "Subquery returned more than one row"},
    {3997, "ORDER BY or FOR UPDATE OF not allowed here, or FOR UPDATE OF column not found"},
    // Parameters: in expressions, and as the ODBC layer receives them. 4002:
    // the parameter number follows.
    {4001, "Parameter marker not allowed where its data type cannot be derived"},
    {4002, "Parameter data type does not match its use in the statement, parameter"},
    // DDL: the table to create, whose path follows.
    {4010, "Table already exists"},
    // Execution: the cursor name follows.
    {4013, "Cursor name not found"},
    // Storage: table file names.
    {4017, "Table name has the wrong file extension"},
    // Execution.
    {4018, "Operation cancelled"},
    // DDL: the table to create, whose path follows.
    {4019, "Cannot create a table whose file is open"},
    // DDL: column definitions, CREATE INDEX and DROP INDEX. 4022 to 4029:
    // the column name follows, for 4025 and 4028 then the maximum; 4030: the
    // number of items read; 4035 to 4038: the table's path.
    {4022, "Unknown data type for column"},
    {4023, "\"(\" expected after the data type of column"},
    {4024, "Length must be greater than zero for column"},
    {4025, "Length exceeds the maximum (column, maximum)"},
    {4026, "\",\" or \")\" expected after the length of column"},
    {4027, "Scale must be a number for column"},
    {4028, "Scale exceeds the maximum (column, maximum)"},
    {4029, "\")\" expected after the type parameters of column"},
    {4030, "\",\" or \")\" expected in the column list after item"},
    {4031, "ON expected in CREATE INDEX"},
    {4032, "DROP INDEX needs a table and an index name, as table.index"},
    {4035, "Cannot drop a table that is open"},
    {4036, "Table not found"},
    {4037, "Cannot create an index on a table that is open"},
    {4038, "Cannot drop an index of a table that is open"},
    // DDL: NOT NULL, a warning; the column name follows.
    {4040, "NOT NULL is not supported and is ignored for column"},
    // Transactions: unique keys; the index follows.
    {4042, "Duplicate key in a unique index"},
    // DDL: the column name follows.
    {4043, "Column defined more than once"},
    // ODBC layer: parameter data.
    {4045, "Character data of a parameter contains a zero byte"},
    // Storage: indexes and table files. 4047: the index name follows;
    // 4049: the table name follows.
    {4047, "Index condition must be a logical expression"},
    {4049, "Table is still in use"},
    // Transactions: required values; the column name follows.
    {4050, "NULL value not allowed in column"},
    // DDL.
    {4051, "DEFAULT values are not supported on this database"},
    // Transactions: commit found a changed record no longer in the table.
    {4052, "A record changed in the transaction is no longer in the table"},
    // Transactions: the column name follows.
    {4053, "Column cannot be changed"},
    // Parts of a statement the engine cannot run yet; what is missing
    // follows.
    {4061, "Not supported yet"},
    // Nesting of subqueries, tables and expressions past what the engine
    // can compile and run.
    {4080, "Statement too complex"},
    // The dBASE format driver; the file or column at fault follows.
    {4300, "Not a dBASE table"},
    {4301, "Table header is truncated"},
    {4302, "Table header lengths do not add up"},
    {4303, "Invalid field descriptor"},
    {4304, "Record number out of range"},
    {4305, "Record is locked by another user"},
    {4306, "Table is read only"},
    {4307, "Memo file not found"},
    {4308, "Invalid memo file header"},
    {4309, "Memo pointer lies outside the memo file"},
    {4310, "Invalid index file header"},
    {4311, "Invalid index node"},
    {4312, "Index key expression not supported"},
    {4313, "Index file not found"},
    {4314, "Duplicate key in a unique index"},
    {4315, "Code page not supported"},
    {4316, "Text cannot be stored in the table's code page"},
    {4317, "Value is wider than its field"},
    {4318, "Field of this type cannot be written"},
    {4319, "Table definition not possible in this format"},
    {4320, "Cannot lock the table file"},
    {4321, "Cannot remove the file"},
    {4322, "Index does not match its table"},
    {4323, "The .inf file is longer than the driver reads"},
    {4330, "Index name must be letters, digits and \"_\""},
    {4331, "Index already exists"},
    {4332, "Index not found"},
    {4333, "Column of this type cannot be part of this index key"},
    {4334, "Index keys are ascending; DESC is stored as ascending for column"},
    // dBASE ALTER TABLE: the file, or the table holding the old files.
    {4340, "A file of the table cannot be given its new name"},
    {4341, "The table was altered, but its old files remain in table"},
    // dBASE commit journal: the file at fault follows.
    {4350, "Cannot write the table's commit journal"},
    {4351, "Cannot undo the unfinished commit of the table"},
    {4352, "Commit journal names a file outside the table's directory"},
    {4353, "Cannot sync the table file to disk"},
    // The text format driver; the file (with its line) or column at fault
    // follows.
    {4400, "Quoted field is not closed before the end of the file"},
    {4401, "Unexpected character after a closing quote"},
    {4402, "Record is longer than the driver reads"},
    {4403, "Encoding not supported (only UTF-8 and single-byte ASCII-based encodings)"},
    {4404, "Text cannot be converted in the table's encoding"},
    {4405, "Invalid column type file"},
    {4406, "Invalid text table option"},
    {4407, "Invalid line in the settings file"},
    {4415, "Table is read only"},
    {4416, "Record has another number of fields than the table has columns"},
    {4417, "Field is not a value of its column's type"},
    {4418, "Cannot lock the table file"},
    {4419, "Cannot write the table file"},
    {4420, "The table file was replaced by another user since it was read"},
    {4421, "Cannot remove the file"},
    {4422, "Table definition not possible in a text file"},
    {4423, "Text tables have no indexes"},
    {4424, "Value is longer than its column's declared width"},
    // ODBC layer: escape clauses.
    {6022, "ODBC escape clause or scalar function not supported"},
    // Escape scanning; the offset or name at fault follows.
    {6023, "Escape clause is not closed"},
    {6024, "Closing brace outside an escape clause"},
    {6025, "Unknown escape clause"},
    {6026, "Unknown scalar function in escape clause"},
    {6027, "Malformed escape clause"},
    {6028, "Date, time or timestamp literal not in ODBC format"},
    {6029, "Escaped function has no such argument"},
    {6030, "Escape expansion would change the number of parameter markers"},
    {6031, "Escape clauses nested too deeply"},
};

static_assert(std::is_sorted(std::begin(MESSAGES), std::end(MESSAGES),
                             [](const MessageText& a, const MessageText& b) {
                                 return a.number < b.number;
                             }),
              "message texts must stay in ascending order of number");

// A number without a text still reads as something useful.
void writeFallback(char* buffer, std::size_t size, U16 number)
{
    std::snprintf(buffer, size, "Message %u", unsigned(number));
}

}  // namespace

const char* UtResourceString::find(U16 number)
{
    auto it = std::lower_bound(std::begin(MESSAGES), std::end(MESSAGES), number,
                               [](const MessageText& m, U16 n) { return m.number < n; });
    return it != std::end(MESSAGES) && it->number == number ? it->text : nullptr;
}

UtResourceString::UtResourceString(U16 number) : Text(find(number)), Fallback()
{
    if (!Text)
        writeFallback(Fallback, sizeof Fallback, number);
}

const char* UtResourceString::lookup(U16 number)
{
    if (const char* text = find(number))
        return text;
    thread_local char fallback[24];
    writeFallback(fallback, sizeof fallback, number);
    return fallback;
}

U16 UtResourceString::getLength() const
{
    return static_cast<U16>(std::strlen(getString()));
}
