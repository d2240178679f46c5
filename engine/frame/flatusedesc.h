// FlatUseDesc: USE database. Parsing keeps the database's name without its
// quoting; executing makes it the connection's database.
#pragma once

#include "flatdesc.h"

class FlatUseDesc : public FlatDescriptor {
public:
    using FlatDescriptor::FlatDescriptor;
    ~FlatUseDesc() override;

    const U8* getDatabase() const { return Database; }

    UtStatus parse(const U8* text) override;
    UtStatus execute() override;

private:
    U8* Database = nullptr;
};
