// What every engine subsystem shares: the kinds of statement, the field
// numbers of the pseudo-columns, and the engine's message numbers (their
// texts are in the utility library's message table).
#pragma once

#include "utdefs.h"

// The kind of a prepared statement, as its leading words give it.
enum FlatStmtType : U16 {
    FLAT_STMT_NONE = 0,
    FLAT_STMT_SELECT = 1,
    FLAT_STMT_CREATE_TABLE = 51,
    FLAT_STMT_CREATE_INDEX = 52,
    FLAT_STMT_INSERT = 53,
    FLAT_STMT_UPDATE = 54,
    FLAT_STMT_DELETE = 55,
    FLAT_STMT_DROP_TABLE = 56,
    FLAT_STMT_DROP_INDEX = 57,
    FLAT_STMT_SPECIAL = 59,  // handed to the format driver's allocSpecialStmt
    FLAT_STMT_USE = 60,
    FLAT_STMT_ALTER_TABLE = 61,
};

// The pseudo-column ROWID, and the answer for a name that is no field.
inline constexpr U16 ROWID_FIELD_NUM = 65534;
inline constexpr U16 FLAT_NO_FIELD = 65535;

// Bytes of a table or index name read by a data-definition statement, with
// its NUL.
inline constexpr U32 FLAT_DDL_NAME_SIZE = 1025;

// Cost estimates of the planner.
using FlatCost = float;

// What the planner's last pass passes down the result-set tree and to the
// cursors of its leaves: whether an index lock must be held across a join.
struct FlatDbaseJoinInfo {
    bool LockIndexJustOnce = false;
    bool RightPartOfJoin = false;
    bool DbaseJoinsAreNeeded = false;
};

// The aggregate functions.
enum FlatAggType : U16 {
    AGG_COUNT = 0,
    AGG_SUM = 1,
    AGG_AVG = 2,
    AGG_MIN = 3,
    AGG_MAX = 4,
};

// The engine's messages, by the number their text has in the message table.
enum FlatMessage : U16 {
    FLATMSG_STATEMENT_NOT_SUPPORTED = 3800,
    FLATMSG_UNEXPECTED_WORD = 3803,  // the word follows
    FLATMSG_CLAUSE_TWICE = 3804,
    FLATMSG_BAD_DATABASE_PATH = 3813,  // the path follows
    FLATMSG_CREATE_TABLE_NOT_SUPPORTED = 3819,
    // CREATE TABLE and DROP TABLE; where a name, a number or a path
    // follows, the message table's comment says which.
    FLATMSG_CREATE_TABLE_NAME_EXPECTED = 3820,
    FLATMSG_COLUMNS_OPEN_PAREN_EXPECTED = 3821,
    FLATMSG_UNKNOWN_NATIVE_TYPE = 3825,  // the native type name follows
    FLATMSG_TOO_MANY_COLUMNS = 3826,  // the limit follows
    FLATMSG_NAME_TOO_LONG = 3827,
    FLATMSG_INDEX_COLUMN_EXPECTED = 3830,
    FLATMSG_INDEX_OPEN_PAREN_EXPECTED = 3833,
    FLATMSG_CREATE_INDEX_IN_TRANSACTION = 3836,
    FLATMSG_CREATE_INDEX_NOT_SUPPORTED = 3839,
    // INSERT.
    FLATMSG_INSERT_INTO_EXPECTED = 3840,
    FLATMSG_INSERT_TABLE_EXPECTED = 3841,
    FLATMSG_INSERT_COLUMN_LIST = 3842,
    FLATMSG_INSERT_SELECT_OR_VALUES_EXPECTED = 3843,
    FLATMSG_INSERT_VALUES_PAREN_EXPECTED = 3844,
    FLATMSG_INSERT_VALUES_NOT_CLOSED = 3845,
    FLATMSG_INSERT_VALUE_COUNT = 3846,
    FLATMSG_INSERT_TYPE_MISMATCH = 3849,
    // UPDATE and DELETE; where a column name follows, it is the
    // assignment's.
    FLATMSG_UPDATE_TABLE_EXPECTED = 3850,
    FLATMSG_UPDATE_SET_EXPECTED = 3851,
    FLATMSG_UPDATE_COLUMN_EXPECTED = 3852,
    FLATMSG_UPDATE_EQUALS_EXPECTED = 3853,
    FLATMSG_UPDATE_VALUE_UNBALANCED = 3854,
    FLATMSG_UPDATE_COLUMN_COUNT = 3855,
    FLATMSG_TARGET_NOT_COLUMN = 3856,
    FLATMSG_UPDATE_TYPE_MISMATCH = 3857,
    FLATMSG_EMPTY_FOR_UPDATE_OF = 3858,
    FLATMSG_NOT_ALLOWED_HERE = 3859,  // GROUP BY or UNION
    FLATMSG_DELETE_FROM_EXPECTED = 3860,
    FLATMSG_DELETE_TABLE_EXPECTED = 3861,
    FLATMSG_CURRENT_OF_NOT_ALLOWED = 3862,
    // WHERE CURRENT OF cannot name the row of the cursor's tree.
    FLATMSG_CURRENT_OF_NOT_POSSIBLE = 3863,
    FLATMSG_TABLE_READ_ONLY = 3865,
    FLATMSG_DROP_TABLE_NAME_EXPECTED = 3870,
    FLATMSG_DROP_TABLE_NOT_SUPPORTED = 3871,
    FLATMSG_DROP_INDEX_NOT_SUPPORTED = 3882,
    // ALTER TABLE; where names follow, the message table's comment says
    // which.
    FLATMSG_ALTER_ADD_OR_DROP_EXPECTED = 3890,
    FLATMSG_DROP_COLUMN_IN_INDEX = 3891,
    FLATMSG_ADD_COLUMN_EXISTS = 3892,
    FLATMSG_REBUILT_TABLE_NOT_RENAMED = 3893,
    FLATMSG_DROP_ONLY_COLUMN = 3894,
    FLATMSG_ADD_COLUMN_NOT_NULL = 3895,
    FLATMSG_ALTER_TABLE_NOT_SUPPORTED = 3896,
    FLATMSG_ALTER_STATEMENT_TOO_LONG = 3897,
    FLATMSG_SYNTAX = 3900,
    FLATMSG_CONDITION_NOT_LOGICAL = 3901,
    FLATMSG_UNKNOWN_CLAUSE = 3902,
    FLATMSG_COLUMN_NOT_FOUND = 3903,  // the column name follows
    FLATMSG_EMPTY_CLAUSE = 3905,
    FLATMSG_TABLE_NAME_EXPECTED = 3909,
    // Expressions and date text: the word at fault follows, when there is
    // one.
    FLATMSG_UNKNOWN_FUNCTION = 3920,
    FLATMSG_ARGUMENT_OUT_OF_RANGE = 3921,
    FLATMSG_CLOSE_PAREN_EXPECTED = 3922,
    FLATMSG_PARAMETER_TYPE_UNKNOWN = 3923,
    FLATMSG_TYPE_MISMATCH = 3924,
    FLATMSG_UNKNOWN_OPERATOR = 3925,
    FLATMSG_ARGUMENT_TYPE = 3926,
    FLATMSG_ARGUMENT_COUNT = 3927,
    FLATMSG_ORDER_BY_NUMBER = 3928,  // the item follows
    FLATMSG_AMBIGUOUS_COLUMN = 3929,  // the column name follows
    FLATMSG_MALFORMED_EXPRESSION = 3930,
    FLATMSG_OPERAND_EXPECTED = 3931,
    FLATMSG_MALFORMED_BETWEEN = 3932,
    FLATMSG_IIF_TYPE_MISMATCH = 3933,
    FLATMSG_OPEN_PAREN_EXPECTED = 3934,
    FLATMSG_EXPRESSION_TOO_COMPLEX = 3935,
    FLATMSG_AGGREGATE_NOT_ALLOWED = 3936,
    FLATMSG_GROUP_BY_NUMBER = 3937,
    FLATMSG_MINUTE_OUT_OF_RANGE = 3938,
    FLATMSG_SECOND_OUT_OF_RANGE = 3939,
    FLATMSG_MALFORMED_DATE = 3940,
    FLATMSG_MONTH_OUT_OF_RANGE = 3941,
    FLATMSG_DAY_OUT_OF_RANGE = 3942,
    FLATMSG_HOUR_OUT_OF_RANGE = 3943,
    // A compiled expression over its size limits: a limit of the statement
    // (42000, as 4080), wherever it is met.
    FLATMSG_EXPRESSION_TOO_LARGE = 3946,
    FLATMSG_TOO_MANY_DECIMALS = 3949,
    FLATMSG_SORT_RECORD_TOO_LONG = 3951,
    FLATMSG_CHARACTER_CODE_OUT_OF_RANGE = 3952,
    FLATMSG_EMPTY_GROUP_BY_ITEM = 3970,
    FLATMSG_NOT_A_GROUP_EXPRESSION = 3971,
    FLATMSG_HAVING_WITHOUT_GROUP_BY = 3975,
    FLATMSG_COUNT_DISTINCT_STAR = 3976,
    FLATMSG_GROUPED_ROWS_READ_ONLY = 3977,
    FLATMSG_OUTER_JOIN_AGGREGATE = 3978,
    FLATMSG_UNION_COLUMN_COUNT = 3979,
    FLATMSG_UNION_TYPE_MISMATCH = 3980,  // the column number follows
    FLATMSG_ORDER_BY_BEFORE_UNION = 3981,
    FLATMSG_COLUMN_REFERENCE_NOT_ALLOWED = 3982,
    FLATMSG_FOR_UPDATE_BEFORE_UNION = 3983,
    FLATMSG_EMPTY_ORDER_BY_ITEM = 3991,
    FLATMSG_ONE_COLUMN = 3995,
    FLATMSG_SUBQUERY_ROWS = 3996,
    FLATMSG_ORDER_OR_UPDATE_NOT_ALLOWED = 3997,
    FLATMSG_PARAMETER_TYPE_NOT_DERIVED = 4001,
    // The application's type of a parameter is not of the kind the
    // statement uses it as; the parameter's number follows.
    FLATMSG_PARAMETER_TYPE_MISMATCH = 4002,
    FLATMSG_TABLE_EXISTS = 4010,  // the table's path follows
    FLATMSG_CURSOR_NOT_FOUND = 4013,  // the name follows
    FLATMSG_WRONG_EXTENSION = 4017,  // the name follows
    FLATMSG_CANCELLED = 4018,
    FLATMSG_CREATE_TABLE_FILE_OPEN = 4019,  // the table's path follows
    FLATMSG_UNKNOWN_DATA_TYPE = 4022,
    FLATMSG_TYPE_PARAMS_EXPECTED = 4023,
    FLATMSG_LENGTH_ZERO = 4024,
    FLATMSG_LENGTH_TOO_LARGE = 4025,
    FLATMSG_SCALE_SEPARATOR_EXPECTED = 4026,
    FLATMSG_SCALE_NOT_NUMBER = 4027,
    FLATMSG_SCALE_TOO_LARGE = 4028,
    FLATMSG_TYPE_PARAMS_CLOSE_EXPECTED = 4029,
    FLATMSG_LIST_SEPARATOR_EXPECTED = 4030,  // the items read so far follow
    FLATMSG_ON_EXPECTED = 4031,
    FLATMSG_DROP_INDEX_NAME_EXPECTED = 4032,
    FLATMSG_DROP_TABLE_OPEN = 4035,
    FLATMSG_TABLE_NOT_FOUND = 4036,  // the table's path follows
    // The table's path follows.
    FLATMSG_CREATE_INDEX_TABLE_OPEN = 4037,
    FLATMSG_DROP_INDEX_TABLE_OPEN = 4038,
    FLATMSG_NOT_NULL_IGNORED = 4040,
    FLATMSG_DUPLICATE_KEY = 4042,  // the index follows
    FLATMSG_DUPLICATE_COLUMN = 4043,
    FLATMSG_PARAMETER_ZERO_BYTE = 4045,
    FLATMSG_INDEX_CONDITION_NOT_LOGICAL = 4047,  // the index follows
    FLATMSG_TABLE_IN_USE = 4049,  // the table follows
    FLATMSG_NULL_NOT_ALLOWED = 4050,  // the column follows
    FLATMSG_DEFAULT_NOT_SUPPORTED = 4051,
    FLATMSG_CHANGED_RECORD_GONE = 4052,
    FLATMSG_COLUMN_NOT_CHANGEABLE = 4053,  // the column follows
    // Parts of a query the engine cannot run yet: the clause or function
    // follows.
    FLATMSG_FEATURE_NOT_YET = 4061,
    // Limits that keep any statement's compile and run within the stack:
    // 4080 to 4089.
    FLATMSG_STATEMENT_TOO_COMPLEX = 4080,
    FLATMSG_ESCAPE_NOT_SUPPORTED = 6022,
};
