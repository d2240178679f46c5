/*
 * Renders expressions and index ranges as indented text for a query plan. Output is only ever
 * appended to the plan's Text, so the order of the calls is the order of the lines.
 * dumpIndexRanges works down from a range to its index, key fields and bounds, and each limit ends
 * in dumpExpression, which prints a compiled stream node by node in prefix order. The caller's
 * indent is passed down and grows by 3 with each nested block.
 */
#include "flatoptplan.h"

#include "flatndx.h"
#include "flatobjs.h"
#include "flatptab.h"
#include "flatrang.h"
#include "flatselectexpr.h"
#include "flatshar.h"

#include <cstdio>
#include <cstring>

void writeString(FlatOptPlan* plan, const char* text) { plan->Text->append(text); }

void writeChar(FlatOptPlan* plan, char byte, U32 count) { plan->Text->append(count, byte); }

void writeLine(FlatOptPlan* plan, U16 indent, const char* text) {
    writeIndent(plan, indent);
    writeString(plan, text);
    writeEndLine(plan);
}

void writeNodeEnd(FlatOptPlan* plan) {
    writeChar(plan, '-', 40);
    writeEndLine(plan);
}

namespace {

// A number constant in at most 8 characters: as many significant digits
// as fit, so that the text still names the number (never its first digits
// alone). Formatting here cannot fail or leave a diagnostic behind.
void writeNumber(FlatOptPlan* plan, const U8* payload) {
    // Digits are dropped until the text fits: 1234567.891 gives 1234567.9 (9 characters) with 8
    // digits, then 1234568 with 7. One digit with sign and exponent, such as -1e-300, takes 7
    // characters, so a finite number fits at the latest there.
    constexpr int MAX_CHARS = 8;
    F64 value = 0;
    // Copied bytewise because the payload can lie at an unaligned address inside the stream.
    std::memcpy(&value, payload, sizeof value);
    char text[32] = {};
    for (int digits = MAX_CHARS; digits > 0; --digits)
        if (std::snprintf(text, sizeof text, "%.*g", digits, value) <= MAX_CHARS)
            break;
    writeString(plan, text);
}

// A string constant is cut to what a 30-byte buffer holds.
void writeCharConstant(FlatOptPlan* plan, const U8* payload) {
    char text[30] = {};
    // strncpy adds no terminator when it fills its count; the zeroed last byte ends a text of 29
    // characters or more.
    std::strncpy(text, reinterpret_cast<const char*>(payload), sizeof text - 1);
    writeString(plan, text);
}

// Reads the node's owner as a FlatResultSet, so only a query's expressions may come here; a
// FlatIndexExpr stream holds a shared descriptor in that slot. Index keys are therefore printed
// from their text, in dumpKeyFields.
void writeFieldReference(FlatOptPlan* plan, const U8* node) {
    const auto* owner = static_cast<const FlatResultSet*>(getGetFieldResultSet(node));
    const U16 number = getGetFieldColumn(node);
    const FlatResultSetColumn* column = owner ? owner->getColumn(number) : nullptr;
    const U8* name = column ? column->getColumnName() : nullptr;
    // A missing owner, column or name falls back to the number, as in COL#3, so the reference
    // still shows in the plan.
    if (!name || !name[0]) {
        char text[16];
        std::snprintf(text, sizeof text, "COL#%u", unsigned(number));
        writeString(plan, text);
        return;
    }
    // column cannot be null here, as a name was found through it.
    const U8* table = column->getColumnTableName();
    if (table && table[0]) {
        writeString(plan, table);
        writeString(plan, ".");
    }
    writeString(plan, name);
}

// The words of an operator entry; a multi-word entry's words with blanks
// between them.
void writeOperatorWords(FlatOptPlan* plan, const OpParseEntry& entry) {
    const char* word = reinterpret_cast<const char*>(entry.str);
    if (!(entry.prec & FLAT_PREC_MULTI_WORD)) {
        writeString(plan, word);
        return;
    }
    // The words lie one after the other, each ended by a zero byte, and an empty word ends the
    // list: NOT, LIKE and an empty word print as NOT LIKE.
    for (bool first = true; *word; word += std::strlen(word) + 1, first = false) {
        if (!first)
            writeString(plan, " ");
        writeString(plan, word);
    }
}

// An operator's text: its operator entry, else its function name, else its
// opcode name.
void writeOperatorName(FlatOptPlan* plan, FlatOp op) {
    // Where several entries share an opcode, the first one in the table gives the text.
    for (U16 i = 0; i < FLAT_NUM_OPERATOR_ENTRIES; ++i) {
        if (FlatOperatorTable[i].op == U8(op)) {
            writeOperatorWords(plan, FlatOperatorTable[i]);
            return;
        }
    }
    for (U16 i = 0; i < FLAT_NUM_FUNCTION_ENTRIES; ++i) {
        if (FlatFunctionTable[i].op == U8(op)) {
            writeString(plan, FlatFunctionTable[i].str);
            return;
        }
    }
    // The range test keeps an opcode beyond the name table from indexing past its end.
    writeString(plan, U8(op) < FLAT_NUM_OPCODES ? FlatOpcodeNames[U8(op)] : "?");
}

void writeNode(FlatOptPlan* plan, const U8* node) {
    switch (expGetOperator(node)) {
    case FlatOp::FLT_CONST:
        writeNumber(plan, node + 3);
        break;
    case FlatOp::CHR_CONST:
        writeCharConstant(plan, node + 3);
        break;
    case FlatOp::GET_FIELD:
        writeFieldReference(plan, node);
        break;
    default:
        writeOperatorName(plan, expGetOperator(node));
        break;
    }
    // This blank is the only separator between nodes, so an expression's text ends in one too.
    writeString(plan, " ");
}

const char* limitOperatorText(FlatOp op) {
    switch (op) {
    case FlatOp::GT:
        return "> ";
    case FlatOp::GE:
        return ">= ";
    case FlatOp::LT:
        return "< ";
    case FlatOp::LE:
        return "<= ";
    case FlatOp::EQ:
        return "= ";
    case FlatOp::LIKE:
        return "LIKE ";
    case FlatOp::ISNULL:
        return "IS NULL ";
    default:
        return "";
    }
}

void dumpLimit(FlatOptPlan* plan, const char* label, const FlatIndexLimit* limit, U16 indent) {
    writeIndent(plan, indent);
    writeString(plan, label);
    // An open end of the range has no operator or expression to show.
    if (!limit->getLimitFlag()) {
        writeString(plan, "None");
        writeEndLine(plan);
        return;
    }
    writeString(plan, "Operator: ");
    writeString(plan, limitOperatorText(limit->getOperator()));
    writeEndLine(plan);
    writeLine(plan, indent, "OpStream: ");
    // The limit is itself the expression of its bound value. Without a compiled stream nothing
    // follows the OpStream line.
    dumpExpression(plan, limit, U16(indent + 3));
}

const char* indexTypeText(U16 type) {
    switch (type) {
    case FLAT_INDEX_CLUSTERED:
        return "Clustered  ";
    case FLAT_INDEX_HASHED:
        return "Hashed  ";
    default:
        return "Other  ";
    }
}

void writeFlag(FlatOptPlan* plan, const char* label, bool on) {
    writeString(plan, label);
    writeString(plan, on ? "1  " : "0  ");
}

void dumpFileIndex(FlatOptPlan* plan, const FlatFileIndex* index, U16 indent) {
    writeIndent(plan, indent);
    if (index->isRowId()) {
        writeString(plan, "ROWID");
    } else {
        writeString(plan, "IndexName: ");
        // An index without a name prints an empty one, so that writeString is not handed a null
        // pointer.
        writeString(plan, index->getIndexName() ? index->getIndexName() : reinterpret_cast<const U8*>(""));
    }
    writeEndLine(plan);
    writeIndent(plan, indent);
    writeString(plan, "Type: ");
    writeString(plan, indexTypeText(index->getType()));
    writeFlag(plan, "Primary Key:", index->isPrimaryKey());
    writeFlag(plan, "Unique:", index->isAnsiUnique());
    writeFlag(plan, "Rowid:", index->isRowId());
    writeEndLine(plan);
    // The second line end leaves a blank line after the index's description.
    writeEndLine(plan);
}

void dumpKeyFields(FlatOptPlan* plan, const FlatFileIndex* index, U16 indent) {
    const U8* table = index->getOwner() ? index->getOwner()->getTableName() : nullptr;
    for (U16 k = 0; k < index->getKeyFieldsCnt(); ++k) {
        const FlatFileIndexKey* key = index->getFlatFileIndexKey(k);
        writeIndent(plan, indent);
        if (table) {
            writeString(plan, table);
            writeString(plan, ".");
        }
        // A key without text still gets its own line, which keeps the lines in step with the key
        // positions.
        if (key && key->getIndexExprText())
            writeString(plan, key->getIndexExprText());
        writeEndLine(plan);
    }
}

void dumpRange(FlatOptPlan* plan, const FlatIndexRange* range, U16 indent, bool withIndexes) {
    writeLine(plan, indent, "IndexDesc:");
    // Null when the range has no index or one of another class; the index and key details are then
    // left out, but the bounds are still printed.
    const auto* fileIndex = dynamic_cast<const FlatFileIndex*>(range->getFileIndex());
    if (withIndexes && fileIndex) {
        dumpFileIndex(plan, fileIndex, U16(indent + 3));
        writeLine(plan, indent, "KeyFields:");
        dumpKeyFields(plan, fileIndex, U16(indent + 3));
    }
    writeLine(plan, indent, "Bounds:");
    for (U16 n = 0; n < range->getNumBounds(); ++n) {
        const FlatIndexBoundsEntry* bounds = range->getBounds(n);
        dumpLimit(plan, "Lower IndexLimit: ", bounds->getLower(), U16(indent + 3));
        dumpLimit(plan, "Upper IndexLimit: ", bounds->getUpper(), U16(indent + 3));
    }
}

}  // namespace

namespace {

// Needs a compiled expression, which both callers test for. The line is left open so that
// dumpOrderedExpression can add the direction to it.
void writeExpression(FlatOptPlan* plan, const FlatSelectExpr* expr, U16 indent) {
    writeIndent(plan, indent);
    const U8* node = expr->getCompiledExpr();
    // Prefix form lies contiguous: each node's operands follow its payload.
    for (const U8* end = node + expGetFullLength(node); node < end; node = expGetNextOp(node))
        writeNode(plan, node);
}

}  // namespace

// Without a compiled expression nothing is written, not even a line end.
void dumpExpression(FlatOptPlan* plan, const FlatSelectExpr* expr, U16 indent) {
    if (!expr->getCompiledExpr())
        return;
    writeExpression(plan, expr, indent);
    writeEndLine(plan);
}

// Unlike dumpExpression, this writes a line in either case, so a sort item without a compiled
// expression still shows its direction.
void dumpOrderedExpression(FlatOptPlan* plan, const FlatSelectExpr* expr, bool descending,
                           U16 indent) {
    if (expr->getCompiledExpr())
        writeExpression(plan, expr, indent);
    else
        writeIndent(plan, indent);
    writeString(plan, descending ? "   Desc " : "   Asc ");
    writeEndLine(plan);
}

void dumpIndexRanges(FlatOptPlan* plan, const FlatIndexRangeDesc* desc, U16 indent,
                     bool withIndexes) {
    writeLine(plan, indent, "IndexRangeDesc:");
    for (U16 n = 0; n < desc->getNumIndexRanges(); ++n) {
        // Large enough for any U32: "Range 4294967295:" takes 17 characters and the terminator.
        char label[24];
        std::snprintf(label, sizeof label, "Range %u:", unsigned(n + 1));
        writeLine(plan, U16(indent + 3), label);
        // With indent 2 the label stands at 5, the range's headings at 8, its limits at 11 and
        // their expressions at 14.
        dumpRange(plan, desc->getIndexRange(n), U16(indent + 6), withIndexes);
    }
}
