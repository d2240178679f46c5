// ResultPrinter writes the rows of a result set in one of the output modes:
// an aligned table (columns as wide as their widest value in terminal
// cells, UTF-8 counted by character width, long values cut with "..."),
// CSV (RFC 4180 quoting) or TSV. The table is written once the last row is
// in; CSV and TSV rows are written as they arrive.
#pragma once

#include "odbcsession.h"

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

enum class OutputMode { Table, Csv, Tsv };

class ResultPrinter : public OdbcRowSink {
public:
    ResultPrinter(std::ostream& out, OutputMode mode);

    void begin(const std::vector<std::string>& columns) override;
    void row(const OdbcRow& values) override;
    // Writes what is still held; answers the number of rows.
    size_t finish();

    // Terminal cells that UTF-8 text takes.
    static size_t getDisplayWidth(const std::string& text);

private:
    void writeSeparated(const std::vector<std::string>& fields, char separator);
    void writeTable();
    void writeTableLine(const std::vector<std::string>& cells, const std::vector<size_t>& widths);

    std::ostream& Out;
    OutputMode Mode;
    std::vector<std::string> Columns;
    std::vector<std::vector<std::string>> HeldRows;
    size_t RowCount = 0;
};
