#include "signin/SignInRequests.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <utility>
#include <vector>

struct SignInRequests::Job {
    enum class Kind { Check, SignIn };
    Kind kind = Kind::Check;
    QString account;
    QString passwordField;
    QString pictureCode;
    std::shared_ptr<QQLogin> login;

    QQLogin::CheckResult check;
    QByteArray picture;
    QQLogin::SignInResult signIn;
    QString cookies;

    // On the request's thread; what it fills is read on the asking thread after the thread's end.
    void run()
    {
        QQLogin& qq = *login;
        if (kind == Kind::Check) {
            check = qq.CheckAccount(account);
            if (check.answered && check.needsPicture)
                picture = qq.LoadPictureCode(account, check.pictureType);
        } else {
            signIn = qq.SignIn(account, passwordField, pictureCode);
        }
        cookies = qq.LoginCookies;
    }
};

namespace {

int pendingThreads = 0; // request threads not yet wound up on the application's thread

// Every request thread not yet deleted, with the sign-in it runs on; touched on the application's
// thread only. As the application ends, what is left is given up and waited for (a second at most,
// as a given-up request ends), so no request thread outlives the libraries it uses.
struct KeptThread {
    QThread* thread;
    std::shared_ptr<QQLogin> login;
};

std::vector<KeptThread>& keptThreads()
{
    static std::vector<KeptThread> threads;
    return threads;
}

void endKeptThreads()
{
    std::vector<KeptThread> threads = std::exchange(keptThreads(), {});
    for (KeptThread& kept : threads) {
        kept.login->abandon();
        kept.thread->wait();
        delete kept.thread;
    }
}

void keep(QThread* thread, std::shared_ptr<QQLogin> login)
{
    static QCoreApplication* endsWith = nullptr;
    if (endsWith != QCoreApplication::instance()) {
        endsWith = QCoreApplication::instance();
        qAddPostRoutine(endKeptThreads);
    }
    keptThreads().push_back({thread, std::move(login)});
    QObject::connect(thread, &QObject::destroyed, [thread] {
        std::vector<KeptThread>& threads = keptThreads();
        threads.erase(std::remove_if(threads.begin(), threads.end(),
                                     [thread](const KeptThread& kept) { return kept.thread == thread; }),
                      threads.end());
    });
}

} // namespace

SignInRequests::SignInRequests(HostSettings hosts, QObject* parent)
    : QObject(parent), m_hosts(std::move(hosts)), m_login(std::make_shared<QQLogin>(m_hosts))
{}

SignInRequests::~SignInRequests()
{
    abandon();
}

void SignInRequests::checkAccount(const QString& account)
{
    if (busy())
        return;
    auto job = std::make_shared<Job>();
    job->kind = Job::Kind::Check;
    job->account = account;
    start(job);
}

void SignInRequests::signIn(const QString& account, const QString& passwordField, const QString& pictureCode)
{
    if (busy())
        return;
    auto job = std::make_shared<Job>();
    job->kind = Job::Kind::SignIn;
    job->account = account;
    job->passwordField = passwordField;
    job->pictureCode = pictureCode;
    start(job);
}

void SignInRequests::start(const std::shared_ptr<Job>& job)
{
    job->login = m_login;
    m_running = job;
    QThread* thread = QThread::create([job] {
        // Nothing may leave the thread (it would end the program): what did not come back is no answer.
        try {
            job->run();
        } catch (...) {
        }
    });
    // Both are queued to this thread, in this order; the first goes with this object when it is
    // destroyed. A thread counts as left until its result has been taken or dropped.
    connect(thread, &QThread::finished, this, [this, job] { finish(job); });
    connect(thread, &QThread::finished, thread, [thread] {
        --pendingThreads;
        thread->deleteLater();
    });
    ++pendingThreads;
    keep(thread, m_login);
    thread->start();
}

void SignInRequests::finish(const std::shared_ptr<Job>& job)
{
    if (job != m_running)
        return; // given up
    m_running.reset();
    m_cookies = job->cookies;
    if (job->kind == Job::Kind::Check)
        emit accountChecked(job->check, job->picture);
    else
        emit signedIn(job->signIn);
}

void SignInRequests::abandon()
{
    if (!m_running)
        return;
    m_running.reset();
    // The request's thread still uses the old sign-in; a later request gets one of its own.
    m_login->abandon();
    m_login = std::make_shared<QQLogin>(m_hosts);
    m_login->LoginCookies = m_cookies;
}

int SignInRequests::threadsLeft()
{
    return pendingThreads;
}
