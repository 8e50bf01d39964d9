#pragma once

#include <QString>

// New identifiers for folder names.
class UUIDGenerator {
public:
    // A random UUID, 36 characters: upper-case hexadecimal digits in groups of 8-4-4-4-12.
    static QString uuid();
    // A string different at every call and across processes: a UUID, the process id and a counter.
    static QString globallyUniqueString();
};
