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

    // The real services' addresses.
    static HostSettings defaults();

private:
    QMap<QString, QString> m_values;
};
