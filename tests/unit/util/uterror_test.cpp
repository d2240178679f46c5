/*
 * Tests the per-thread list of diagnostics behind UtErrorKeeper and the message texts from
 * UtResourceString. The keeper's list is state shared by the tests that run in one thread, so each
 * keeper test clears it first and again at its end. A test adds diagnostics through utFail or
 * addError and then reads number, text and details back through the list pointer.
 */
#include "uterror.h"
#include "utresourcestring.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

TEST(UtErrorKeeper, KeepsDiagnosticsInOrderPerThread)
{
    UtErrorKeeper::clearAll();
    // utFail records the diagnostic and gives back UTFAILURE in one call.
    EXPECT_EQ(utFail(UTMSG_PATH_NOT_FOUND, "/no/such/dir"), UTFAILURE);
    UtErrorKeeper::addError(UtErrorKeeper::allocError(7, "second", ERRORTYPE_WARNING, 51, 0));

    UtErrorList* list = UtErrorKeeper::getErrorList();
    ASSERT_EQ(list->getCount(), 2u);
    EXPECT_EQ(list->at(0)->getNumber(), UTMSG_PATH_NOT_FOUND);
    EXPECT_STREQ(list->at(0)->getText(), "Path does not exist: /no/such/dir");
    EXPECT_TRUE(list->at(1)->isWarning());
    EXPECT_EQ(list->at(1)->getDetail1(), 51u);
    EXPECT_TRUE(list->hasErrors());

    // Another thread starts with an empty list of its own.
    U32 otherCount = 99;
    // The join ends the same statement, so otherCount is written before it is read; 99 would
    // remain if the thread had not stored a count.
    std::thread([&] { otherCount = UtErrorKeeper::getErrorList()->getCount(); }).join();
    EXPECT_EQ(otherCount, 0u);

    // This removes the newest entry, the warning, so the path diagnostic becomes the last one and
    // takes the appended text.
    UtErrorKeeper::clearLastError();
    ASSERT_EQ(list->getCount(), 1u);
    EXPECT_EQ(list->getLast()->appendText(" [table T]"), UTSUCCESS);
    EXPECT_STREQ(list->getLast()->getText(), "Path does not exist: /no/such/dir [table T]");
    UtErrorKeeper::clearAll();
    EXPECT_EQ(list->getCount(), 0u);
}

TEST(UtErrorKeeper, LostAllocationStillRecordsAFailure)
{
    UtErrorKeeper::clearAll();
    EXPECT_EQ(UtErrorKeeper::addError(nullptr), UTFAILURE);
    EXPECT_EQ(UtErrorKeeper::addError(nullptr), UTFAILURE);  // not repeated
    UtErrorList* list = UtErrorKeeper::getErrorList();
    // Two null errors leave one entry, because the second finds the same failure already recorded.
    ASSERT_EQ(list->getCount(), 1u);
    EXPECT_EQ(list->at(0)->getNumber(), UTMSG_NO_MEMORY);
    EXPECT_STREQ(list->at(0)->getText(), "Out of memory");
    UtErrorKeeper::clearAll();
}

TEST(UtErrorKeeper, BuiltInOutOfMemoryForgetsWhatItsLastUseAddedToIt)
{
    // The layers above append names and keep a state index in the latest
    // diagnostic, whichever it is.
    UtErrorKeeper::clearAll();
    UtErrorKeeper::addError(nullptr);
    UtError* error = UtErrorKeeper::getErrorList()->getLast();
    ASSERT_EQ(error->appendText(": EMPLOYEE"), UTSUCCESS);
    error->setDetail1(17);
    UtErrorKeeper::clearAll();

    // Text or details left from the first use would show here as "Out of memory: EMPLOYEE" and 17.
    UtErrorKeeper::addError(nullptr);
    error = UtErrorKeeper::getErrorList()->getLast();
    EXPECT_STREQ(error->getText(), "Out of memory");
    EXPECT_EQ(error->getDetail1(), 0u);
    EXPECT_EQ(error->getDetail2(), 0u);
    UtErrorKeeper::clearAll();
}

TEST(UtErrorKeeper, FullListKeepsTheFirstDiagnostics)
{
    UtErrorKeeper::clearAll();
    // Ten more than the list holds. The running number is part of the text, so finding 0 at the
    // front proves that the late ones were dropped and not the early ones.
    for (U32 i = 0; i < UtErrorList::MAX_ERRORS + 10; i++)
        utFail(UTMSG_FILE_READ, std::to_string(i).c_str());
    UtErrorList* list = UtErrorKeeper::getErrorList();
    ASSERT_EQ(list->getCount(), UtErrorList::MAX_ERRORS);
    EXPECT_STREQ(list->at(0)->getText(), "Cannot read file: 0");
    UtErrorKeeper::clearAll();
}

TEST(UtResourceString, UnknownNumberStillHasAText)
{
    EXPECT_STREQ(UtResourceString(UTMSG_NO_MEMORY).getString(), "Out of memory");
    EXPECT_STREQ(UtResourceString(65000).getString(), "Message 65000");
    // The 13 characters of "Out of memory", without the terminator.
    EXPECT_EQ(UtResourceString(UTMSG_NO_MEMORY).getLength(), 13);

    // Each object keeps its own text, through later lookups and copies.
    UtResourceString first(65001);
    // The first text is read only after this and another lookup, so a buffer shared between
    // lookups would show 65002 or 65003 instead.
    UtResourceString second(65002);
    UtResourceString copy = first;
    UtResourceString::lookup(65003);
    EXPECT_STREQ(first.getString(), "Message 65001");
    EXPECT_STREQ(second.getString(), "Message 65002");
    EXPECT_STREQ(copy.getString(), "Message 65001");
}
