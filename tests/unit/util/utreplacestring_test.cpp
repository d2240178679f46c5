/*
 * Tests UtReplaceString, a buffer whose text is a finished result followed by pending bytes, with
 * the insertion point between them. Adding bytes extends the result, discarding drops pending
 * bytes, and increasing the insertion point moves pending bytes into the result unchanged. A limit
 * narrows the pending part for a while, so that a rewrite cannot touch what follows. The helpers
 * replay the expansion of date escapes on top of these steps, and the last test compares random
 * steps with two plain strings.
 */
#include "utreplacestring.h"

#include "takediagnostic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

// Returns result and pending bytes together and checks the terminator on the way. The string is
// built from the length, so a zero byte inside the text would not cut it short.
std::string textOf(UtReplaceString& buffer)
{
    const U8* text = buffer.getText();
    EXPECT_EQ(text[buffer.getLength()], '\0');
    return std::string(reinterpret_cast<const char*>(text), buffer.getLength());
}

UtStatus assign(UtReplaceString& buffer, const std::string& text)
{
    return buffer.assign(reinterpret_cast<const U8*>(text.data()), static_cast<U32>(text.size()));
}

UtStatus add(UtReplaceString& buffer, const char* text)
{
    return buffer.addBytes(reinterpret_cast<const U8*>(text), static_cast<U32>(std::strlen(text)));
}

// The rewrite of a date or timestamp escape's contents (yyyy-mm-dd...) into
// {mm/dd/yyyy...}, done the way the escape expansion does it.
UtStatus rewriteDate(UtReplaceString* buffer, bool timestamp)
{
    // One length byte and four digits, the form that asPascalStr writes.
    U8 year[5];
    // The chain stops at the first nonzero status. With 1999-12-31 pending, the year is copied and
    // dropped, which leaves -12-31; '{' takes the place of the first dash, 12 is kept, '/'
    // replaces the second dash and 31 is kept. Then '/' and the saved year follow, giving
    // {12/31/1999. The year must be copied before it is discarded.
    if (buffer->asPascalStr(4, year, sizeof year) || buffer->discardBytes(4) ||
        buffer->replaceByte('{') || buffer->increaseInsertionPoint(2) ||
        buffer->replaceByte('/') || buffer->increaseInsertionPoint(2) ||
        buffer->addByte('/') || buffer->addBytes(year + 1, year[0]))
        return UTFAILURE;
    // Keeps the nine characters of " 05:06:07"; a fraction such as .890 stays pending for the
    // caller to drop.
    if (timestamp && buffer->increaseInsertionPoint(9))
        return UTFAILURE;
    return buffer->addByte('}');
}

// What the caller of such a rewrite does around it: keeps the text up to the
// escape, drops its opening ("{d '"), confines the rewrite to the contents,
// drops what the rewrite left of them and the closing "'}".
UtStatus expandEscapes(UtReplaceString* buffer)
{
    // The search covers pending bytes only, so the '{' that a rewrite puts into the result is not
    // taken for another escape and the loop ends.
    for (;;) {
        const U8* pending = buffer->getPending();
        const void* brace = std::memchr(pending, '{', buffer->getPendingLength());
        if (!brace)
            return UTSUCCESS;
        U32 before = static_cast<U32>(static_cast<const U8*>(brace) - pending);
        bool timestamp = pending[before + 1] == 't' && pending[before + 2] == 's';
        // The opening is {ts ' with five characters or {d ' with four.
        U32 opening = timestamp ? 5 : 4;
        const void* close = std::memchr(pending + before + opening, '\'',
                                        buffer->getPendingLength() - before - opening);
        U32 contents = static_cast<U32>(static_cast<const U8*>(close) - pending) - before - opening;
        // The order matters: the limit counts from the first pending byte, so the text before the
        // escape and the opening must be out of the way first. For 1999-12-31 it is 10.
        if (buffer->increaseInsertionPoint(before) || buffer->discardBytes(opening) ||
            buffer->setLimit(contents))
            return UTFAILURE;
        UtStatus status = rewriteDate(buffer, timestamp);
        // With the limit in force the pending length covers the contents alone, so this cannot
        // drop the closing quote.
        if (status == UTSUCCESS)
            status = buffer->discardBytes(buffer->getPendingLength());
        // Lifted on failure as well, and before the next discard, because the two closing
        // characters lie beyond the limit.
        buffer->clearLimit();
        if (status != UTSUCCESS || buffer->discardBytes(2))
            return UTFAILURE;
    }
}

}  // namespace

TEST(UtReplaceString, RewritesEscapesAndKeepsTheTextAround)
{
    struct Case {
        const char* text;
        const char* expanded;
    };
    const Case cases[] = {
        {"{d '1999-12-31'}", "{12/31/1999}"},
        {"SELECT * FROM t WHERE d = {d '1999-12-31'} AND x = 1",
         "SELECT * FROM t WHERE d = {12/31/1999} AND x = 1"},
        {"VALUES ({d '2000-01-02'}, {ts '2001-03-04 05:06:07.890'}, 'z')",
         "VALUES ({01/02/2000}, {03/04/2001 05:06:07}, 'z')"},
    };
    for (const Case& c : cases) {
        UtReplaceString buffer;
        ASSERT_EQ(assign(buffer, c.text), UTSUCCESS);
        ASSERT_EQ(expandEscapes(&buffer), UTSUCCESS) << c.text << ": " << takeDiagnostic();
        EXPECT_EQ(textOf(buffer), c.expanded);
        // What follows the last escape stays pending: nothing in the first case, the 10 characters
        // of " AND x = 1" in the second.
        EXPECT_EQ(buffer.getInsertionPoint(), std::strlen(c.expanded) - buffer.getPendingLength());
    }
}

TEST(UtReplaceString, RewriteCannotReachPastItsLimit)
{
    UtReplaceString buffer;
    // The contents are 1999-1, six characters, so the day is missing and a rewrite without a limit
    // would run on into the rest of the statement.
    ASSERT_EQ(assign(buffer, "x = {d '1999-1'} AND y = '2'"), UTSUCCESS);
    ASSERT_EQ(buffer.increaseInsertionPoint(4), UTSUCCESS);
    ASSERT_EQ(buffer.discardBytes(4), UTSUCCESS);
    ASSERT_EQ(buffer.setLimit(6), UTSUCCESS);
    // After the year is dropped and '{' has replaced the dash, one character is left where two are
    // needed. The offset 5 is "x = " plus the brace.
    EXPECT_EQ(rewriteDate(&buffer, false), UTFAILURE);
    EXPECT_EQ(takeDiagnostic(), "Rewrite reaches past the text it may change: "
                                "increaseInsertionPoint(2) at offset 5: only 1 pending");
    EXPECT_EQ(buffer.discardBytes(2), UTFAILURE);
    // Taken here so that the check of setLimit below meets its own diagnostic alone.
    takeDiagnostic();
    buffer.clearLimit();
    // The refused steps changed nothing: the 1 is still pending right after the brace.
    EXPECT_EQ(textOf(buffer), "x = {1'} AND y = '2'");

    EXPECT_EQ(buffer.setLimit(buffer.getPendingLength() + 1), UTFAILURE);
    EXPECT_EQ(takeDiagnostic(), "Rewrite reaches past the text it may change: "
                                "setLimit(16) at offset 5: only 15 pending");
}

TEST(UtReplaceString, PascalStringMustFitItsBuffer)
{
    UtReplaceString buffer;
    ASSERT_EQ(assign(buffer, std::string(300, 'a')), UTSUCCESS);
    U8 out[256];
    // Four characters and their length byte need five bytes.
    EXPECT_EQ(buffer.asPascalStr(4, out, 4), UTFAILURE);
    EXPECT_EQ(takeDiagnostic(),
              "Buffer too small: 4 bytes as a length-prefixed string into 4 bytes");
    // 256 neither goes into a one-byte length nor fits 256 bytes along with it; 255 is the largest
    // count that does both.
    EXPECT_EQ(buffer.asPascalStr(256, out, sizeof out), UTFAILURE);
    takeDiagnostic();
    ASSERT_EQ(buffer.asPascalStr(255, out, sizeof out), UTSUCCESS);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[255], 'a');
    EXPECT_EQ(buffer.getPendingLength(), 300u) << "asPascalStr must not consume";
}

// Random rewriting against a plain model: result + pending must always be
// the buffer's text, through growth, gap closing and additions taken from
// the buffer's own pending bytes.
TEST(UtReplaceString, MatchesAModelThroughLongRewrites)
{
    // The fixed seed repeats the same steps in each run, so a failure can be reproduced.
    std::mt19937 random(20240611);
    for (int round = 0; round < 50; round++) {
        std::string pending(random() % 40, 'p');
        for (char& c : pending)
            c = static_cast<char>('a' + random() % 26);
        std::string result;
        UtReplaceString buffer;
        ASSERT_EQ(assign(buffer, pending), UTSUCCESS);
        for (int step = 0; step < 200; step++) {
            // One count in three goes up to 199 and the others stay below 4, which mixes small
            // edits with additions far longer than the starting text of at most 39 bytes.
            U32 count = random() % 3 == 0 ? random() % 200 : random() % 4;
            U32 available = static_cast<U32>(pending.size());
            switch (random() % 6) {
            case 0: {
                std::string bytes(count, static_cast<char>('A' + step % 26));
                ASSERT_EQ(add(buffer, bytes.c_str()), UTSUCCESS);
                result += bytes;
                break;
            }
            case 1: {
                count = count < available ? count : available;
                // The source lies in the buffer's own storage, which may have to grow or shift
                // during the call. The bytes are copied and not consumed, so the model's pending
                // string stays as it is.
                ASSERT_EQ(buffer.addBytes(buffer.getPending(), count), UTSUCCESS);
                result += pending.substr(0, count);
                break;
            }
            case 2:
                if (!available)
                    break;
                ASSERT_EQ(buffer.replaceByte('#'), UTSUCCESS);
                result += '#';
                pending.erase(0, 1);
                break;
            case 3:
                count = count < available ? count : available;
                ASSERT_EQ(buffer.discardBytes(count), UTSUCCESS);
                pending.erase(0, count);
                break;
            case 4:
                count = count < available ? count : available;
                ASSERT_EQ(buffer.increaseInsertionPoint(count), UTSUCCESS);
                result += pending.substr(0, count);
                pending.erase(0, count);
                break;
            case 5:
                // Reading the whole text is itself a random step, so later steps run both with and
                // without such a read before them.
                ASSERT_EQ(textOf(buffer), result + pending);
                break;
            }
            ASSERT_EQ(buffer.getInsertionPoint(), result.size());
            ASSERT_EQ(buffer.getPendingLength(), pending.size());
            const char* bytes = reinterpret_cast<const char*>(buffer.getPending());
            ASSERT_EQ(std::string(bytes, pending.size()), pending);
        }
        ASSERT_EQ(textOf(buffer), result + pending);
    }
}
