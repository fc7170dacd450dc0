#pragma once

// Helpers of the tree tests: node types made in memory, a graphic-symbol
// provider when no model made one, and a handler that records the events it
// is given.

#include "Lib/Skjemasystem/Model/KAV_GraphicSymbols.h"
#include "Lib/Skjemasystem/Model/KAV_GraphicSymbols_Imp.h"
#include "Lib/Skjemasystem/Tree/KAV_TreeviewMemory.h"
#include "Lib/Skjemasystem/Tree/KAV_Treeview_Imp.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace kav::test {

// A provider for trees made without a model (a model makes its own).
inline void ensureGraphicSymbolProvider()
{
    if (!KavGetGraphicSymbolProvider())
        KavSetGraphicSymbolProvider(std::make_shared<TKavGraphicSymbolProvider>());
}

inline std::shared_ptr<TKavTreeNodeType> nodeType(const QString &Name, int ID = -1)
{
    return std::make_shared<TKavTreeNodeType>(ID, Name, nullptr);
}

// Records every event as one line; an action may run inside a given event.
class RecordingHandler : public TKavTreeviewEventHandlerBase
{
public:
    explicit RecordingHandler(QString Name = QStringLiteral("h")) : m_name(std::move(Name)) {}

    void OnClick(const IKavTreeviewPtr &, QObject *) override { log(QStringLiteral("click")); }
    void OnChangeNode(const IKavTreeviewPtr &, QObject *,
                      const IKavTreeview_ChangeNodeEventArgsPtr &Args) override
    {
        const auto caption = [](const IKavTreeNodePtr &n) {
            return n ? n->GetID() : QStringLiteral("-");
        };
        log(QStringLiteral("change %1>%2")
                .arg(caption(Args->GetOldNode()), caption(Args->GetNewNode())));
        if (onChange)
            onChange();
    }
    void OnDragOver(const IKavTreeviewPtr &, QObject *,
                    const IKavTreeview_DragOverEventArgsPtr &Args) override
    {
        log(QStringLiteral("over"));
        Args->SetAccept(accept);
    }
    void OnNodeAdded(const IKavTreeviewPtr &, QObject *,
                     const IKavTreeview_NodeAddedEventArgsPtr &Args) override
    {
        log(QStringLiteral("added ") + Args->GetNode()->GetCaption());
    }

    QStringList *events = nullptr; // shared by several handlers, else own
    QStringList own;
    bool accept = true;
    std::function<void()> onChange;

private:
    void log(const QString &what)
    {
        (events ? *events : own).append(m_name + QLatin1Char(' ') + what);
    }
    QString m_name;
};

} // namespace kav::test
