/*
 * Keeps one client per session through a local socket. claim first tries to connect as a client,
 * and only when nothing answers does it become the server that turns later show requests into a
 * signal.
 */
#include "shell/single_instance.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace camvoro::shell {

namespace {
constexpr int kWaitMs = 1000;
constexpr char kShowRequest[] = "show\n";
}  // namespace

SingleInstance::SingleInstance(QString name, QObject *parent)
    : QObject(parent), name_(std::move(name)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim() {
    {
        QLocalSocket probe;
        probe.connectToServer(name_);
        // An answer means another instance is listening: it is sent the show request, and this
        // process must not go on starting.
        if (probe.waitForConnected(kWaitMs)) {
            probe.write(kShowRequest);
            probe.waitForBytesWritten(kWaitMs);
            probe.disconnectFromServer();
            return false;
        }
    }
    // Nobody answers: a listener left behind by a program that died is removed first.
    QLocalServer::removeServer(name_);
    server_ = new QLocalServer(this);
    // UserAccessOption restricts the socket to the same user.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_)) return true;  // run anyway; only the bring-to-front is lost
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::on_connection);
    return true;
}

void SingleInstance::on_connection() {
    while (QLocalSocket *s = server_->nextPendingConnection()) {
        connect(s, &QLocalSocket::readyRead, this, [this, s] {
            // Each connection is answered once: data starting with "show" emits the signal, then
            // the socket disconnects and deletes itself.
            if (s->readAll().startsWith("show")) emit show_requested();
            s->disconnectFromServer();
        });
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
    }
}

}  // namespace camvoro::shell
