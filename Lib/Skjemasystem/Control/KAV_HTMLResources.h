#pragma once

// What the HTML windows share about the resources of a page: the names of
// the pictures a document refers to, and the fetch of one by HTTP GET with a
// time-out. The print preview and the HTML object view both use them, each
// with its own word in the failure message.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QTextDocument;

namespace kav {

// The picture names of the document (image fragments), each once, in
// document order, as written in the page (not resolved).
QStringList KavDocumentImageNames(const QTextDocument &Doc);

// The body of a GET of Url on Manager, waiting at most TimeoutMs; the event
// loop runs meanwhile, user input excluded. A failure (an error answer such
// as 404, no connection, or no answer in time) raises EKavError
// "Problemer med å hente ressursen: " + Url + " via " + Via, a blank line and
// the reason.
QByteArray KavHttpGet(QNetworkAccessManager &Manager, const QUrl &Url, int TimeoutMs,
                      const QString &Via);

} // namespace kav
