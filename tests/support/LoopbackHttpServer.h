#pragma once

// A small HTTP server on the loopback interface for the picture fetches of
// the HTML windows: it answers GET by path from a table of bodies, 404 for
// anything else, and never answers paths that are marked as hanging. It runs
// on the caller's event loop, which the fetch spins while it waits. Link
// the test with Qt6::Network.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>

namespace kav::test {

class LoopbackHttpServer : public QTcpServer
{
public:
    LoopbackHttpServer()
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path);
    }

    void setBody(const QString &path, const QByteArray &body, const QByteArray &type = "image/png")
    {
        m_bodies.insert(path, {body, type});
    }
    void setHanging(const QString &path) { m_hanging.insert(path); }

    int requests = 0;
    QByteArray lastUserAgent;

private:
    void serve(QTcpSocket *socket)
    {
        QByteArray &pending = m_pending[socket];
        pending += socket->readAll();
        const int end = pending.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = pending.left(end).split('\n');
        m_pending.remove(socket);
        ++requests;
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        const QString path = QString::fromLatin1(requestLine.value(1));
        for (const QByteArray &line : lines)
            if (line.toLower().startsWith("user-agent:"))
                lastUserAgent = line.mid(11).trimmed();
        if (m_hanging.contains(path))
            return;
        QByteArray response;
        if (m_bodies.contains(path)) {
            const auto &[body, type] = m_bodies.value(path);
            response = "HTTP/1.1 200 OK\r\nContent-Type: " + type +
                       "\r\nContent-Length: " + QByteArray::number(body.size()) +
                       "\r\nConnection: close\r\n\r\n" + body;
        } else {
            response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        }
        socket->write(response);
        socket->disconnectFromHost();
    }

    QHash<QString, QPair<QByteArray, QByteArray>> m_bodies;
    QSet<QString> m_hanging;
    QHash<QTcpSocket *, QByteArray> m_pending;
};

} // namespace kav::test
