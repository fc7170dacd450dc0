/*
 * Finds the pictures a rich-text document refers to and fetches a resource by a blocking HTTP GET.
 * KavDocumentImageNames walks every block and its fragments and keeps each image name once, in the
 * order first met. KavHttpGet sends the request and runs a local event loop until the reply
 * finishes or a single-shot timer fires. It then turns a time-out or a network error into one
 * EKavError; otherwise it returns the body.
 */
#include "Lib/Skjemasystem/Control/KAV_HTMLResources.h"

#include "Platform/KavExceptions.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QTimer>

namespace kav {

QStringList KavDocumentImageNames(const QTextDocument &Doc)
{
    // Blocks in document order include those inside tables and frames.
    QStringList names;
    // Names already taken; for image names "a", "b", "a" the result is ["a", "b"].
    QSet<QString> seen;
    for (QTextBlock block = Doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Text runs and invalid fragments carry no picture name and are passed over.
            if (!fragment.isValid() || !fragment.charFormat().isImageFormat())
                continue;
            const QString name = fragment.charFormat().toImageFormat().name();
            // Images without a name are left out.
            if (!name.isEmpty() && !seen.contains(name)) {
                seen.insert(name);
                names.append(name);
            }
        }
    }
    return names;
}

QByteArray KavHttpGet(QNetworkAccessManager &Manager, const QUrl &Url, int TimeoutMs,
                      const QString &Via)
{
    QNetworkRequest request(Url);
    request.setRawHeader("Accept", "text/html, */*");
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("Mozilla/3.0 (compatible; KAV)"));
    QNetworkReply *reply = Manager.get(request);
    // The reply is handed to deleteLater when the function leaves, on return or on throw, after
    // the body has been read.
    const auto dispose = qScopeGuard([reply] { reply->deleteLater(); });

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // On time-out the reply is aborted, so it emits finished as well. timedOut is set first so the
    // time-out, not the abort error, is reported.
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
        loop.quit();
    });
    // A reply that has already finished gets no loop, which would otherwise wait for a finished
    // signal that has already been sent.
    if (!reply->isFinished()) {
        timer.start(TimeoutMs);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }

    QString failure;
    // The time-out is tested before reply->error(), because the abort also leaves an error on the
    // reply.
    if (timedOut)
        failure = QStringLiteral("Tidsavbrudd: ingen svar innen %1 ms").arg(TimeoutMs);
    else if (reply->error() != QNetworkReply::NoError)
        failure = reply->errorString();
    if (!failure.isEmpty())
        throw EKavError(QStringLiteral("Problemer med å hente ressursen: ") + Url.toString() +
                        QStringLiteral(" via ") + Via + QStringLiteral("\n\n") + failure);
    return reply->readAll();
}

} // namespace kav
