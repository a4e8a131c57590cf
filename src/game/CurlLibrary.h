#pragma once

#include <curl/curl.h>

#include <QString>

#include <type_traits>

// libcurl is loaded when it is first wanted, not with the program: with the libraries it brings
// (TLS, Kerberos, LDAP, SSH and more, some thirty) it takes longer to load than the main window
// takes to build. The desktop start loads it on a thread of its own while the window is being
// built; everywhere else the first request loads it. The functions below stand for curl's own of
// the same name; every one but load() and easyInit() needs the library loaded, which a handle
// from easyInit() proves.
namespace Curl {

// Loads the library (and sets it up) once; any thread may call it, a second caller
// waits for the first. False when it cannot be loaded; loadError() then says why.
bool load();
QString loadError();
// Test hook: load `file` instead of libcurl. False, changing nothing, once a load was tried.
bool setLibraryFile(const QByteArray& file);

// A new handle, or nullptr when the library cannot be loaded or curl cannot make one.
CURL* easyInit();
CURLcode perform(CURL* curl);
void cleanup(CURL* curl);
void reset(CURL* curl);
const char* strerror(CURLcode code);
curl_slist* slistAppend(curl_slist* list, const char* line);
void slistFreeAll(curl_slist* list);

namespace Detail {
using SetOption = CURLcode (*)(CURL*, CURLoption, ...);
using GetInfo = CURLcode (*)(CURL*, CURLINFO, ...);
SetOption setOption();
GetInfo getInfo();
} // namespace Detail

// curl reads an option's value by the option's type: a long, a curl_off_t or a pointer. A value of
// any other type (an int, say) would be read wrongly, so it does not compile.
template <typename T> CURLcode setopt(CURL* curl, CURLoption option, T value)
{
    static_assert(std::is_same_v<T, long> || std::is_same_v<T, curl_off_t> || std::is_pointer_v<T>,
                  "curl options take a long, a curl_off_t or a pointer");
    return Detail::setOption()(curl, option, value);
}

template <typename T> CURLcode getinfo(CURL* curl, CURLINFO info, T* out)
{
    return Detail::getInfo()(curl, info, out);
}

} // namespace Curl
