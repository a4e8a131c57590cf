#pragma once

#include <QString>

// Who makes Tallo and where to reach them: shown in the About box and opened by "访问网站".
// Kept in one place so a packager can change them without touching any window.
struct MakerInfo {
    QString SoftAuthor;
    QString SoftEmail;
    QString SoftWebSite;

    static MakerInfo defaults()
    {
        return {QStringLiteral("Tallo 开发组"), QStringLiteral("tallo@example.org"),
                QStringLiteral("http://tallo.example.org/")};
    }
};
