// hosts.xml as a user may have edited it. Every value that gets in ends up in URLs and header lines,
// so whatever the file holds, a loaded setting is a host or host:port and nothing else; a refused
// file changes no setting; and what is saved reads back the same.
#include "FuzzSupport.h"

#include "net/HostSettings.h"

#include <QRegularExpression>

namespace {

bool sameValues(const HostSettings& a, const HostSettings& b)
{
    for (const QString& name : HostSettings::names()) {
        if (a.value(name) != b.value(name))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QRegularExpression hostOrHostPort(QStringLiteral("\\A[A-Za-z0-9._-]+(:[0-9]{1,5})?\\z"));
    const QString path = Fuzz::dataFolder() + QStringLiteral("/hosts.xml");
    Fuzz::writeFile(path, Fuzz::bytes(data, size));

    HostSettings hosts = HostSettings::defaults();
    QString error;
    if (!hosts.load(path, &error)) {
        Fuzz::check(!error.isEmpty(), "a refused hosts file without a reason");
        Fuzz::check(sameValues(hosts, HostSettings::defaults()), "a refused hosts file changed a setting");
        return 0;
    }
    for (const QString& name : HostSettings::names()) {
        const QString value = hosts.value(name);
        Fuzz::check(hostOrHostPort.match(value).hasMatch(), "a loaded setting is no host or host:port",
                    name + QStringLiteral("=") + value);
    }

    const QString copy = Fuzz::dataFolder() + QStringLiteral("/hosts-saved.xml");
    Fuzz::check(hosts.save(copy, &error), "a loaded hosts file cannot be saved", error);
    HostSettings reread;
    Fuzz::check(reread.load(copy, &error), "a saved hosts file does not load", error);
    Fuzz::check(sameValues(hosts, reread), "a saved hosts file reads back different");
    return 0;
}
