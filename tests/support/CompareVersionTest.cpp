#include "CompareVersion.h"

#include <gtest/gtest.h>

namespace {

TEST(CompareVersion, PartByPartAsIntegers)
{
    const struct {
        const char* version;
        const char* other;
        int expected;
    } cases[] = {
        {"3.10", "3.9", -1},
        {"3.9", "3.10", 1},
        {"2", "2.1", 1},
        {"2.1", "2", -1},
        {"3.0", "3.0.1", 1}, // a missing part counts as 0
        {"3.0.1", "3.0", -1},
        {"2", "2.0.0", 0},
        {"1.0b", "1.0", 0}, // a part reads its leading digits
        {"1.0b2", "1.0", 0},
        {"1.2.3", "1.2.3", 0},
        {"", "", 0},
        {"", "0.1", 1},
        {"1. 5", "1.5", 0}, // leading blanks skipped
        {"1.-1", "1.0", 1}, // a sign is read
        {"1.x", "1.0", 0},
        {"10", "9", -1},
        {"99999999999999999999999", "1", -1}, // too long for an integer: saturates, no overflow
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompareVersion::compareVersion(QString::fromLatin1(c.version), QString::fromLatin1(c.other)),
                  c.expected)
            << c.version << " vs " << c.other;
        // The answer turns round with the arguments.
        EXPECT_EQ(CompareVersion::compareVersion(QString::fromLatin1(c.other), QString::fromLatin1(c.version)),
                  -c.expected)
            << c.other << " vs " << c.version;
    }
}

} // namespace
