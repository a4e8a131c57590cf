/*
 * Resolves ten libcurl entry points with dlopen and dlsym on first use and forwards calls through
 * the resulting table. load() runs loadOnce() under a once flag; easyInit() and slistAppend() go
 * through load() themselves, while the other forwarders use the table directly and so need a
 * successful load first. The table, the loaded flag and the error text are written during that one
 * run and only read afterwards.
 */
#include "game/CurlLibrary.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace {

struct Functions {
    CURLcode (*globalInit)(long) = nullptr;
    CURL* (*easyInit)() = nullptr;
    Curl::Detail::SetOption setOption = nullptr;
    Curl::Detail::GetInfo getInfo = nullptr;
    CURLcode (*perform)(CURL*) = nullptr;
    void (*cleanup)(CURL*) = nullptr;
    void (*reset)(CURL*) = nullptr;
    const char* (*strerror)(CURLcode) = nullptr;
    curl_slist* (*slistAppend)(curl_slist*, const char*) = nullptr;
    void (*slistFreeAll)(curl_slist*) = nullptr;
};

Functions g_functions;
// Set last, after all symbols are found and the global set-up has succeeded, so a partly filled
// table never counts as loaded.
bool g_loaded = false;
QString g_error;
QByteArray g_libraryFile = TALLO_CURL_LIBRARY;
std::atomic<bool> g_tried = false;
std::once_flag g_once;

// F comes from the table slot and supplies the cast. A missing symbol leaves null in the slot and
// its name in g_error.
template <typename F> bool find(void* library, const char* name, F* function)
{
    *function = reinterpret_cast<F>(dlsym(library, name));
    if (!*function)
        g_error = QStringLiteral("libcurl has no %1").arg(QLatin1String(name));
    return *function != nullptr;
}

void loadOnce()
{
    // Raised before dlopen, so a failed load closes setLibraryFile() as well.
    g_tried = true;
    // Never unloaded.
    void* library = dlopen(g_libraryFile.constData(), RTLD_LAZY | RTLD_LOCAL);
    if (!library) {
        g_error = QStringLiteral("cannot load libcurl: %1").arg(QString::fromLocal8Bit(dlerror()));
        return;
    }
    Functions& f = g_functions;
    // The chain stops at the first missing symbol, which is therefore the one g_error names.
    if (!find(library, "curl_global_init", &f.globalInit) || !find(library, "curl_easy_init", &f.easyInit) ||
        !find(library, "curl_easy_setopt", &f.setOption) || !find(library, "curl_easy_getinfo", &f.getInfo) ||
        !find(library, "curl_easy_perform", &f.perform) || !find(library, "curl_easy_cleanup", &f.cleanup) ||
        !find(library, "curl_easy_reset", &f.reset) || !find(library, "curl_easy_strerror", &f.strerror) ||
        !find(library, "curl_slist_append", &f.slistAppend) || !find(library, "curl_slist_free_all", &f.slistFreeAll))
        return;
    // Every service the program speaks to is plain HTTP, yet no flag here spares the TLS set-up: curl
    // 7.88 ignores CURL_GLOBAL_SSL (since 7.57) and initialises OpenSSL anyway, and so does libssh2,
    // which curl initialises too. Together they touch about 1.7 MB of libcrypto, whatever is passed.
    if (f.globalInit(CURL_GLOBAL_NOTHING) != CURLE_OK) {
        g_error = QStringLiteral("libcurl could not be set up");
        return;
    }
    g_loaded = true;
}

} // namespace

namespace Curl {

bool load()
{
    // A failure is final too: loadOnce() returns normally, so the flag counts as done and later
    // calls give false without trying again.
    std::call_once(g_once, loadOnce);
    return g_loaded;
}

QString loadError()
{
    return load() ? QString() : g_error;
}

bool setLibraryFile(const QByteArray& file)
{
    if (g_tried)
        return false;
    g_libraryFile = file;
    return true;
}

CURL* easyInit()
{
    return load() ? g_functions.easyInit() : nullptr;
}

CURLcode perform(CURL* curl)
{
    return g_functions.perform(curl);
}

void cleanup(CURL* curl)
{
    // Null returns before the table is touched, so cleaning up after a failed easyInit() works
    // without the library.
    if (curl)
        g_functions.cleanup(curl);
}

void reset(CURL* curl)
{
    g_functions.reset(curl);
}

const char* strerror(CURLcode code)
{
    return g_functions.strerror(code);
}

curl_slist* slistAppend(curl_slist* list, const char* line)
{
    return load() ? g_functions.slistAppend(list, line) : nullptr;
}

void slistFreeAll(curl_slist* list)
{
    if (list)
        g_functions.slistFreeAll(list);
}

namespace Detail {

SetOption setOption()
{
    return g_functions.setOption;
}

GetInfo getInfo()
{
    return g_functions.getInfo;
}

} // namespace Detail

} // namespace Curl
