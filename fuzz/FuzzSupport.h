#pragma once

#include "GameServices.h"

#include "core/Clock.h"
#include "settings/Settings.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>

// What every fuzz target shares. Each target defines LLVMFuzzerTestOneInput; LLVMFuzzerInitialize
// (FuzzSupport.cpp) makes the application object and the data folder once per process, for libFuzzer
// and for the replay program alike.
namespace Fuzz {

QByteArray bytes(const uint8_t* data, size_t size);

// The process's own data folder (the program's data root while the target runs): a file-reading
// parser gets its input written to a file here.
QString dataFolder();
// Writes the bytes to the file, making its folders. Aborts when it cannot: a target that could not
// write its input would test nothing.
void writeFile(const QString& path, const QByteArray& bytes);

// A broken promise of the code under test: says which, then aborts, so libFuzzer keeps the input
// and a replay fails.
[[noreturn]] void fail(const char* what, const QString& detail = {});
inline void check(bool condition, const char* what, const QString& detail = {})
{
    if (!condition)
        fail(what, detail);
}

// A game session with its shown state, as the worker has one, on the UI thread (the calling thread), so
// handlers run directly. A fresh one per input keeps the log and the tables from growing across runs.
struct Session : GameServices {
    Session() : GameServices(Clock::system()) {}
};

} // namespace Fuzz
