#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <string>
#include <vector>

// A small update server on loopback whose answers each test sets path by path.
struct TestReply {
    int status = 200;
    QByteArray body;
    std::string contentType = "application/octet-stream";
    std::string encoding;       // sent as Content-Encoding when set
    qint64 declaredLength = -1; // a Content-Length above the body's size: the connection drops after the body
    bool chunked = false;       // no Content-Length at all
};

class UpdateTestServer {
public:
    UpdateTestServer();
    ~UpdateTestServer();

    QString host() const; // "127.0.0.1:PORT"
    void set(const std::string& path, TestReply reply);
    void setFallback(TestReply reply); // for every path not set

    struct Seen {
        std::string method;
        std::string path;
        std::map<std::string, std::string> headers; // names in lower case
    };
    std::vector<Seen> requests() const;

    // "host:port" where nothing listens.
    static QString unreachableHost();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
