// FlatOptPlan: the text sink of the plan dump, and the writers of the
// pieces every node's dump shares (expressions, index ranges).
//
// The text grows in memory; whoever hands it to an application cuts it to
// the application's buffer. Writing never fails and never reports: a dump
// reads the tree and changes nothing.
#pragma once

#include "flat.h"
#include "utobject.h"

#include <string>

class FlatIndexRangeDesc;
class FlatSelectExpr;

class FlatOptPlan : public UtObject {
public:
    explicit FlatOptPlan(std::string* text) : Text(text) {}

    const std::string& getText() const { return *Text; }

private:
    friend void writeString(FlatOptPlan* plan, const char* text);
    friend void writeChar(FlatOptPlan* plan, char byte, U32 count);

    std::string* Text;
};

void writeString(FlatOptPlan* plan, const char* text);
inline void writeString(FlatOptPlan* plan, const U8* text) {
    writeString(plan, reinterpret_cast<const char*>(text));
}
void writeChar(FlatOptPlan* plan, char byte, U32 count);
inline void writeIndent(FlatOptPlan* plan, U16 indent) { writeChar(plan, ' ', indent); }
inline void writeEndLine(FlatOptPlan* plan) { writeString(plan, "\n"); }
// text on a line of its own at indent.
void writeLine(FlatOptPlan* plan, U16 indent, const char* text);
// The line that closes a node's own part, before its children.
void writeNodeEnd(FlatOptPlan* plan);

// One line at indent: the operators of the compiled stream in stored
// (prefix) order, each followed by a blank; nothing when it is not compiled.
void dumpExpression(FlatOptPlan* plan, const FlatSelectExpr* expr, U16 indent);
// The same line, ended by 3 blanks and "Desc " or "Asc ".
void dumpOrderedExpression(FlatOptPlan* plan, const FlatSelectExpr* expr, bool descending,
                           U16 indent);
// The ranges of desc; withIndexes adds each range's index description.
void dumpIndexRanges(FlatOptPlan* plan, const FlatIndexRangeDesc* desc, U16 indent,
                     bool withIndexes);

// Children stand this much deeper than their parent.
inline constexpr U16 FLAT_PLAN_CHILD_INDENT = 5;
