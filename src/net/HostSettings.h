#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// Where each remote service lives: "host" or "host:port" per setting, read from hosts.xml
// (root "Hosts", one element per setting named exactly as the setting).
class HostSettings {
public:
    static const QStringList& names(); // every setting the program knows, e.g. "QzoneGameHost"

    // Reads a hosts file. Unknown elements are ignored; a setting the file leaves out keeps its
    // built-in value. Returns false (and says why) when the file cannot be read or parsed.
    bool load(const QString& path, QString* error = nullptr);
    bool save(const QString& path, QString* error = nullptr) const;

    QString value(const QString& name) const { return m_values.value(name); }
    void set(const QString& name, const QString& value) { m_values.insert(name, value); }
    // Whether a setting points at this host and port: the host compared without regard to letter
    // case, a setting without a port meaning port 80.
    bool isNamed(const QString& host, int port) const;

    // The real services' addresses.
    static HostSettings defaults();

private:
    QMap<QString, QString> m_values;
};
