/*
 * Checks that the message numbers listed here resolve to real, distinct texts. UtResourceString
 * answers an unknown number with a generic "Message N", so a missing text is found by comparing
 * with that form. A newly reported number has to be added to the list by hand to be covered.
 */
#include "utresourcestring.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Every message number that the engine and the ODBC layer report.
constexpr U16 REPORTED_NUMBERS[] = {
    3800, 3803, 3804, 3813, 3819, 3820, 3821, 3825, 3826, 3827, 3830, 3833,
    3836, 3839, 3840, 3841, 3842, 3843, 3844, 3845, 3846, 3849, 3850, 3851,
    3852, 3853, 3854, 3855, 3856, 3857, 3858, 3859, 3860, 3861, 3862, 3863,
    3865, 3870, 3871, 3882, 3890, 3891, 3892, 3893, 3894, 3895, 3896, 3897, 3900,
    3901, 3902, 3903, 3905, 3909, 3920, 3921, 3922, 3923, 3924, 3925, 3926,
    3927, 3928, 3929, 3930, 3931, 3932, 3933, 3934, 3936, 3937, 3938, 3939,
    3940, 3941, 3942, 3943, 3946, 3949, 3951, 3952, 3970, 3971, 3975, 3976,
    3977, 3978, 3979, 3980, 3981, 3982, 3983, 3991, 3995, 3996, 3997, 4001,
    4002, 4010, 4013, 4017, 4018, 4019, 4022, 4023, 4024, 4025, 4026, 4027,
    4028, 4029, 4030, 4031, 4032, 4035, 4036, 4037, 4038, 4040, 4042, 4043,
    4045, 4047, 4049, 4050, 4051, 6022,
};

// For 3803, both an empty text and "Message 3803" count as having none.
bool hasOwnText(U16 number)
{
    std::string text = UtResourceString::lookup(number);
    return !text.empty() && text != "Message " + std::to_string(number);
}

}  // namespace

TEST(UtMessages, EachAreaHasItsTexts)
{
    struct Case {
        const char* area;
        U16 number;
    };
    // One number stands for each area, so that a failure names the area whose texts are absent.
    const Case cases[] = {
        {"statement parsing", 3803}, {"data modification", 3846}, {"expressions", 3921},
        {"execution", 3977},         {"storage", 4017},            {"DDL", 4022},
        {"transactions", 4042},      {"ODBC layer", 6022},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(hasOwnText(c.number)) << c.area << " message " << c.number;
}

TEST(UtMessages, EveryReportedNumberHasItsOwnText)
{
    std::set<std::string> seen;
    // insert() yields false in second for a text already seen. A number entered twice in the list
    // fails in the same way, so the list must be free of duplicates.
    for (U16 number : REPORTED_NUMBERS) {
        EXPECT_TRUE(hasOwnText(number)) << "message " << number;
        // Two numbers sharing one text would hide which failure occurred.
        EXPECT_TRUE(seen.insert(UtResourceString::lookup(number)).second) << "message " << number;
    }
}
