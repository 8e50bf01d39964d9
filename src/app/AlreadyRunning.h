#pragma once

#include "Alert.h"
#include "SingleInstance.h"

#include <QString>

// What a start says when a live program holds the lock on the same data and can't be reached from
// here (another login, display or computer): where that one runs and the lock file it holds.
namespace AlreadyRunning {

Alert alert(const SingleInstance::Owner& owner, const QString& lockFile);
// What a start says when it could not take a lock at all: the file and why.
Alert lockFailed(const SingleInstance::Failure& failure);

} // namespace AlreadyRunning
