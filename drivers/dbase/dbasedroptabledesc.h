// DbaseDropTableDesc: DROP TABLE on a dBASE connection. Executing removes
// the table file, then the files that belong to it: its memo file (.dbt or
// .fpt), the .ndx index files its .inf file lists, the .inf file (and with
// it the columns' defaults and NOT NULL) and its .cpg file, each found
// whatever the case of its name. An entry of the .inf file that names no
// .ndx file is not the table's index and is left alone.
//
// Guarantees: a read-only connection removes nothing (DBASEMSG_READ_ONLY);
// when the table file cannot be removed nothing is; a table
// that a statement of the connection opened since the prepare is refused
// (4035) and kept. A companion file that cannot be removed fails the
// statement with DBASEMSG_FILE_REMOVE naming it, after the others have been
// removed: the table is gone, and that file is left behind.
#pragma once

#include "flatdroptabledesc.h"

class DbaseDropTableDesc : public FlatDropTableDesc {
public:
    using FlatDropTableDesc::FlatDropTableDesc;

    UtStatus execute() override;
};
