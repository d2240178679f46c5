// TextCreateDesc: CREATE TABLE on a text connection. Executing writes the
// table file with its header line (the column names) in the dialect the
// connection and the directory's settings file give (a delimiter left to
// detection is ","), and the column type file beside it with each
// column's type: STRING (and VARCHAR, CHAR, ...) as String or String(n),
// INTEGER as Integer, BIGINT as Integer(20), REAL (and DOUBLE, NUMERIC,
// ...) as Real or Real(p.s), DATE as Date, DATETIME (TIMESTAMP) as
// DateTime, BOOLEAN as Boolean.
//
// Guarantees: a read-only connection creates nothing (TEXTMSG_READ_ONLY);
// when either file cannot be written, neither is left behind.
#pragma once

#include "flatcreatedesc.h"

class TextCreateDesc : public FlatCreateDesc {
public:
    using FlatCreateDesc::FlatCreateDesc;

    UtStatus execute() override;
};
