#pragma once

// The requests of the HTML object view, without widgets: the internal URL
// scheme and the pictures of a page.
//
// Pages come only from the scheme "internal", served by the presentation
// package of a collection schema (routine R of package P in schema S is the
// function S.P__R, reached by a server call):
//   internal://database/objectviewer.cgi?tabid=112&primarykey=4711
//     the table's schema's kav_objectpresentation__ashtml(table name, key,
//     client word), then __firstbuffer and __nextbuffer until an empty piece;
//   internal://database/display.cgi?schema=S.kav_objectpresentation&exec=R('a', 1)
//     the routine R of that package with the literal arguments, then the same
//     pieces. Only a schema of the metadata, its presentation package, a
//     routine name and literal arguments (whole or decimal numbers, quoted
//     texts) are accepted, every argument bound.
// Pictures come from internal://database/images.cgi (kav_lobconvert's
// retrievelob with every item bound, then readlob in slices of 10,000
// bytes) or by an http(s) GET with a time-out. Every call binds its
// arguments and goes as a read, so viewing leaves nothing pending. Items are
// percent-decoded (QUrlQuery); nothing is read from local files.
//
// An address that names nothing to show (an unknown or non-numeric tabid, a
// display.cgi outside the rules) answers an error page naming it; an unknown
// script raises "Kan ikke håndtere skript [%s], protokoll [%s]"; errors of the
// server calls pass on.

#include "Lib/DBServices/KAV_DBServices.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

class QNetworkAccessManager;

namespace kav {

class TKAV_MetaController;

// A URL cut as the requests read it.
struct TKavHTMLRequestUrl
{
    QString Scheme;     // lower case; empty when there is none
    QString Host;       // lower case
    QString ScriptName; // the path without its leading "/"
    QUrlQuery Query;

    static TKavHTMLRequestUrl Parse(const QUrl &Url);
    // The item's value, fully decoded; empty when it is missing.
    QString Item(const QString &Name) const;
    bool HasItem(const QString &Name) const { return Query.hasQueryItem(Name); }
};

// The page address of an object (its key encoded).
QUrl KavObjectViewerUrl(int TableID, const QString &PrimaryKey);

// A page and its pictures, ready to be shown: the pictures as the page names
// them (the names as written), with their bytes.
struct TKavHTMLPage
{
    QUrl Url;
    QString HTML;
    QHash<QString, QByteArray> Images;
    // The pictures that could not be fetched, one message each.
    QStringList ImageFailures;
    // True when HTML is an error page of the client's own.
    bool Refused = false;
};

class TKavHTMLRequests
{
public:
    TKavHTMLRequests();
    ~TKavHTMLRequests();
    TKavHTMLRequests(const TKavHTMLRequests &) = delete;
    TKavHTMLRequests &operator=(const TKavHTMLRequests &) = delete;

    void SetDBServices(IKavDBServicesPtr Services) { m_services = std::move(Services); }
    const IKavDBServicesPtr &DBServices() const { return m_services; }
    // Resolves table ids and knows the collection schemas; not owned.
    void SetMetaController(TKAV_MetaController *MetaController)
    {
        m_metaController = MetaController;
    }

    // The page at Url, then its pictures (names resolved against Url): a
    // picture that fails is left out and its message kept.
    TKavHTMLPage Load(const QUrl &Url);

    // The HTML of the page at Url; an address of another scheme answers a
    // null string. A frameset becomes a page of links to its frames.
    QString PageRequest(const QUrl &Url, bool *Refused = nullptr);
    // The bytes of the picture at Url (absolute); other schemes answer
    // nothing. Bad items and failed fetches raise.
    QByteArray ImageRequest(const QUrl &Url);

    // An error page of the client's own, the message escaped.
    static QString ErrorPage(const QString &Message);
    // The page with each frameset turned into a list of links to its frames;
    // any other page as it is.
    static QString FramesetAsLinks(const QString &HTML);

    // How long one http picture may take.
    static int HttpTimeoutMs();
    static void SetHttpTimeoutMs(int Ms);

    // The word the presentation packages know this client by.
    static QString ClientKind() { return QStringLiteral("KAVQT"); }
    // The largest page taken from a package, in characters.
    static constexpr qsizetype MaxPageChars = 16 * 1024 * 1024;

private:
    QString objectViewerPage(const TKavHTMLRequestUrl &Url, bool &Refused);
    QString displayPage(const TKavHTMLRequestUrl &Url, bool &Refused);
    QString presentation(const QString &Schema, const QString &Routine, const QVariantList &Args);
    QByteArray internalImage(const TKavHTMLRequestUrl &Url);
    bool knownSchema(const QString &Schema) const;

    IKavDBServicesPtr m_services;
    TKAV_MetaController *m_metaController = nullptr;
    std::unique_ptr<QNetworkAccessManager> m_http;
};

} // namespace kav
