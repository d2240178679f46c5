// The dBASE format driver's diagnostics: one message per fault of a table,
// memo or index file, or of a value that the file cannot hold. Each failure
// pushes exactly one diagnostic naming the file (or the column) at fault.
#pragma once

#include "basediag.h"

enum DbaseMessage : U16 {
    DBASEMSG_NOT_A_TABLE = 4300,           // not a dBASE table (version byte)
    DBASEMSG_TRUNCATED_HEADER = 4301,      // the header ends early
    DBASEMSG_BAD_HEADER_LENGTHS = 4302,    // header, field or record lengths do not add up
    DBASEMSG_BAD_FIELD = 4303,             // a field descriptor is invalid (name, type or width)
    DBASEMSG_RECORD_OUT_OF_RANGE = 4304,   // a record number beyond the table's records
    DBASEMSG_RECORD_LOCKED = 4305,         // another user holds the record's lock
    DBASEMSG_READ_ONLY = 4306,             // the table was opened read only
    DBASEMSG_MEMO_MISSING = 4307,          // the table has memo fields but no memo file
    DBASEMSG_BAD_MEMO_FILE = 4308,         // the memo file's header is invalid
    DBASEMSG_BAD_MEMO_POINTER = 4309,      // a memo pointer lies past the memo file
    DBASEMSG_BAD_INDEX_FILE = 4310,        // an index file's header is invalid
    DBASEMSG_BAD_INDEX_NODE = 4311,        // an index node is invalid
    DBASEMSG_BAD_KEY_EXPRESSION = 4312,    // an index key expression the driver cannot evaluate
    DBASEMSG_INDEX_MISSING = 4313,         // an index file named by the .inf file does not exist
    DBASEMSG_DUPLICATE_KEY = 4314,         // a key that a unique index already holds
    DBASEMSG_UNKNOWN_CODE_PAGE = 4315,     // a code page the system cannot convert
    DBASEMSG_NOT_REPRESENTABLE = 4316,     // text the table's code page cannot hold
    DBASEMSG_VALUE_TOO_LONG = 4317,        // a value wider than its field
    DBASEMSG_FIELD_NOT_UPDATABLE = 4318,   // a field of a type the driver does not write
    DBASEMSG_BAD_TABLE_DEFINITION = 4319,  // a table definition the format cannot hold
    DBASEMSG_FILE_LOCK = 4320,             // the table's file lock cannot be taken
    DBASEMSG_FILE_REMOVE = 4321,           // a file of a dropped table cannot be removed
    DBASEMSG_INDEX_OUT_OF_STEP = 4322,     // an index entry that does not match its table
    DBASEMSG_INF_TOO_LONG = 4323,          // a .inf file longer than the driver reads or writes
    // CREATE INDEX and DROP INDEX.
    DBASEMSG_BAD_INDEX_NAME = 4330,        // an index name that is not a plain file name
    DBASEMSG_INDEX_EXISTS = 4331,          // an index of that name exists
    DBASEMSG_INDEX_NOT_FOUND = 4332,       // the table has no index of that name
    DBASEMSG_KEY_COLUMN_TYPE = 4333,       // a column whose type no key can hold
    DBASEMSG_DESCENDING_KEY = 4334,        // a warning: a DESC column is stored ascending
    // ALTER TABLE.
    DBASEMSG_FILE_MOVE = 4340,             // a file of a table cannot be given its new name
    DBASEMSG_OLD_TABLE_KEPT = 4341,        // (warning) an altered table's old files remain
    // The commit journal.
    DBASEMSG_JOURNAL_WRITE = 4350,         // the journal cannot be written or synced
    DBASEMSG_JOURNAL_UNDO = 4351,          // an unfinished commit cannot be undone
    DBASEMSG_JOURNAL_FOREIGN_FILE = 4352,  // the journal names a file outside the table's directory
    DBASEMSG_FILE_SYNC = 4353,             // a table file cannot be synced to disk
};

// Pushes message (an HY000 error) with the file or column it concerns and,
// when given, a detail appended: "<message>: <subject> (<detail>)", under
// the SQLSTATE of stateIndex. Returns UTFAILURE.
UtStatus dbaseFail(U16 message, const char* subject, const char* detail = nullptr,
                   U16 stateIndex = BASE_STATE_GENERAL_ERROR);
