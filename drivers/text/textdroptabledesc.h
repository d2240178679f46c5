// TextDropTableDesc: DROP TABLE on a text connection removes the table file
// and its column type file.
//
// Guarantees: a read-only connection removes nothing (TEXTMSG_READ_ONLY); a
// file that cannot be removed fails naming it (TEXTMSG_FILE_REMOVE).
#pragma once

#include "flatdroptabledesc.h"

class TextDropTableDesc : public FlatDropTableDesc {
public:
    using FlatDropTableDesc::FlatDropTableDesc;

    UtStatus execute() override;
};
